#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "common/bytes.h"
#include "import/import_types.h"

namespace brevane::import {

// A file's content: text, or the raw bytes of the file.
using ImportContent = std::variant<std::string, Bytes>;

// Reads one file of the source "1pux", "bitwarden-csv", "lastpass-csv" or "generic-csv".
// "1pux" needs the raw bytes; bytes given to a CSV source are decoded as UTF-8.
ImportParse parseImport(std::string_view source, const ImportContent& content);

}  // namespace brevane::import
