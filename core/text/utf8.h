#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::text {

using Bytes = std::vector<std::uint8_t>;

Bytes utf8Encode(std::string_view text);
// TextDecoder('utf-8') semantics: a leading BOM is dropped and each maximal malformed
// subpart becomes U+FFFD; never fails.
std::string utf8Decode(const std::uint8_t* data, std::size_t size);
inline std::string utf8Decode(const Bytes& bytes) {
  return utf8Decode(bytes.data(), bytes.size());
}

}  // namespace brevane::text
