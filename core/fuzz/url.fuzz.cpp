// parseUrl and the URI component coders on arbitrary text: a parsed URL's href parses
// again to itself (the WHATWG parser is idempotent on its own output).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = brevane::text::parseUrl(text)) {
    auto again = brevane::text::parseUrl(url->href);
    if (!again || again->href != url->href) __builtin_trap();
  }
  auto encoded = brevane::text::encodeURIComponent(text);
  if (!brevane::text::decodeURIComponent(encoded)) __builtin_trap();
  brevane::text::parseSearchParams(text);
  brevane::text::formEncode(text);
  return 0;
}
