// Envelope reading: any text either fails with an error or gives an envelope that serialises
// and reads back unchanged; opening it never crashes.
#include <cstdlib>
#include <string_view>

#include "common/error.h"
#include "crypto/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    crypto::Envelope env = crypto::deserializeEnvelope(text);
    std::string again = crypto::serializeEnvelope(env);
    if (crypto::serializeEnvelope(crypto::deserializeEnvelope(again)) != again) std::abort();
    static const Bytes key(32, 0x42);
    crypto::openEnvelope(key, env);
  } catch (const Error&) {
  }
  return 0;
}
