// The CSV reader and the three CSV sources on arbitrary text: they never fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/csv.h"
#include "import/csv_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = brevane::import::parseCsv(text);
  for (const auto& record : table.records) {
    if (record.entries().size() < table.headers.size()) __builtin_trap();
  }
  brevane::import::parseBitwardenCsv(text);
  brevane::import::parseLastPassCsv(text);
  brevane::import::parseGenericCsv(text);
  return 0;
}
