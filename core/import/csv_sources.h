#pragma once
// The CSV import sources: Bitwarden, LastPass and a generic CSV with common header names.
#include <string_view>

#include "import/import_types.h"

namespace brevane::import {

ImportParse parseBitwardenCsv(std::string_view text);
ImportParse parseLastPassCsv(std::string_view text);
ImportParse parseGenericCsv(std::string_view text);

}  // namespace brevane::import
