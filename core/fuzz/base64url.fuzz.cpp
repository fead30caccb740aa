// Lenient and strict base64url decoding: no crash on any text; what decodes re-encodes to a
// text that decodes to the same bytes.
#include <cstdlib>
#include <string_view>

#include "common/error.h"
#include "crypto/base64url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    brevane::Bytes bytes = brevane::crypto::fromBase64Url(text);
    if (brevane::crypto::fromBase64Url(brevane::crypto::toBase64Url(bytes)) != bytes) std::abort();
  } catch (const brevane::Error&) {
  }
  try {
    brevane::crypto::fromBase64UrlStrict(text);
  } catch (const brevane::Error&) {
  }
  return 0;
}
