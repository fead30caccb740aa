// The CSV reader and the three CSV sources on arbitrary text: they never fail.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "import/csv.h"
#include "import/csv_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = brevane::import::parseCsv(text);
  // Every record has a cell under every header (equal headers share one cell).
  const std::set<std::string> headers(table.headers.begin(), table.headers.end());
  for (const auto& record : table.records) {
    for (const auto& header : headers) {
      if (record.find(header) == nullptr) __builtin_trap();
    }
  }
  brevane::import::parseBitwardenCsv(text);
  brevane::import::parseLastPassCsv(text);
  brevane::import::parseGenericCsv(text);
  return 0;
}
