#include "crypto/sodium_ready.h"

#include <sodium.h>

#include "common/error.h"

namespace brevane::crypto {

void ready() {
  // sodium_init is idempotent and cheap after the first call (returns 1).
  static const int status = sodium_init();
  if (status < 0) throw Error("libsodium could not be initialised");
}

}  // namespace brevane::crypto
