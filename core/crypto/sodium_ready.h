#pragma once

namespace brevane::crypto {

// Initialises libsodium once for the process; every cryptographic operation calls it first.
// Raises when no secure random source is available.
void ready();

}  // namespace brevane::crypto
