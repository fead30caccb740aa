// decodeBase32 on arbitrary text: bytes or brevane::Error; whatever decodes re-encodes to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "crypto/base32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto bytes = brevane::crypto::decodeBase32(text);
    if (bytes.size() > size) __builtin_trap();
    auto again = brevane::crypto::decodeBase32(brevane::crypto::encodeBase32(bytes));
    if (!(again == bytes)) __builtin_trap();
  } catch (const brevane::Error&) {
  }
  return 0;
}
