// parseOtpauthUri on arbitrary text: it either returns a configuration or raises
// brevane::Error; a parsed configuration then generates a code or raises, never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "crypto/totp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto config = brevane::crypto::parseOtpauthUri(text);
    try {
      auto code = brevane::crypto::generateTotp(config, std::int64_t{1700000000000});
      if (code.size() != static_cast<std::size_t>(config.digits)) __builtin_trap();
    } catch (const brevane::Error&) {
    }
  } catch (const brevane::Error&) {
  }
  return 0;
}
