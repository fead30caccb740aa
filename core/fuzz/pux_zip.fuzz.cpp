// The 1pux reader on arbitrary bytes: the ZIP layer, then (for inputs that are no archive)
// the same bytes as export.data JSON. Only brevane::Error may come out.
#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "common/js_format.h"
#include "import/pux.h"
#include "import/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const brevane::import::ZipArchive archive(data, size);
    for (const auto& name : archive.names()) archive.read(name);
  } catch (const brevane::Error&) {
  }
  try {
    brevane::import::parse1pux(data, size);
  } catch (const brevane::Error&) {
  }
  brevane::Json json;
  try {
    json = brevane::jsonParse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const brevane::Error&) {
    return 0;
  }
  brevane::import::convertPuxExport(json);  // item failures become warnings
  return 0;
}
