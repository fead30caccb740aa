#pragma once
// The "1pux" source: 1Password's unencrypted export archive.
#include <cstdint>

#include "common/js_format.h"
#include "import/import_types.h"

namespace brevane::import {

// Reads the archive's "export.data" (else "export.data.json") and converts every vault and
// item that is not trashed. Fails with the ZIP reader's message, "Not a valid 1PUX export:
// export.data is missing." or "Could not parse export.data as JSON.".
ImportParse parse1pux(const std::uint8_t* data, std::size_t size);

// The conversion of an export already read as JSON.
ImportParse convertPuxExport(const Json& exportData);

// The texts of typed values, exposed for tests.
std::string puxMonthYearText(const Json& value);
std::string puxAddressText(const Json& value);

}  // namespace brevane::import
