/*
 * Streaming SHA-1. update packs input into 64-byte blocks and runs compress on each full block.
 * final pads the tail, appends the bit length and writes the five state words big-endian. sha1
 * wraps one update and one final for a single buffer. The chaining words h_, the partial block
 * buffer_ and its fill count buffered_ are shared by these steps, and both final and the
 * destructor wipe them.
 */
#include "crypto/sha1.h"

#include <sodium.h>
#include <algorithm>
#include <cstring>

namespace brevane::crypto {

namespace {

// Callers pass n of 1, 5 or 30; n must stay within 1..31, since shifting a 32-bit value by 32 is
// undefined.
std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

}  // namespace

// These are the standard SHA-1 initial chaining values.
Sha1::Sha1() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

Sha1::~Sha1() {
  // The state carries key-derived bytes when used inside HMAC.
  sodium_memzero(h_.data(), sizeof h_);
  sodium_memzero(buffer_.data(), buffer_.size());
}

void Sha1::compress(const std::uint8_t block[kSha1BlockBytes]) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  }
  // Expands the 16 message words to 80, each rotated left by one.
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) ^ (~b & d);  // Ch
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;  // Parity
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) ^ (b & d) ^ (c & d);  // Maj
      k = 0x8F1BBCDC;
    } else {
      // Rounds 60 to 79 reuse the parity function with their own constant.
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Unsigned arithmetic wraps modulo 2^32, which the round function relies on.
    std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  sodium_memzero(w, sizeof w);
}

void Sha1::update(const std::uint8_t* data, std::size_t size) {
  totalBytes_ += size;
  while (size > 0) {
    // For example, with 50 bytes buffered and 30 incoming, 14 complete the block and are
    // compressed, and the remaining 16 start the next block.
    std::size_t take = std::min(size, kSha1BlockBytes - buffered_);
    std::memcpy(buffer_.data() + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    if (buffered_ == kSha1BlockBytes) {
      compress(buffer_.data());
      buffered_ = 0;
    }
  }
}

void Sha1::final(std::uint8_t out[kSha1DigestBytes]) {
  // totalBytes_ * 8 wraps modulo 2^64, and the padding keeps only that many bits of length.
  std::uint64_t bitLength = totalBytes_ * 8;
  buffer_[buffered_++] = 0x80;
  // The 8-byte length needs bytes 56..63. With 56 input bytes buffered, the 0x80 makes 57, so an
  // extra zero-padded block is compressed first; with 55 bytes everything fits in one block.
  if (buffered_ > kSha1BlockBytes - 8) {
    std::memset(buffer_.data() + buffered_, 0, kSha1BlockBytes - buffered_);
    compress(buffer_.data());
    buffered_ = 0;
  }
  std::memset(buffer_.data() + buffered_, 0, kSha1BlockBytes - 8 - buffered_);
  for (int i = 0; i < 8; ++i)
    buffer_[kSha1BlockBytes - 1 - i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
  compress(buffer_.data());
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(h_[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(h_[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(h_[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(h_[i]);
  }
  // After the wipe h_ is all zero, so further updates would not continue the old hash.
  sodium_memzero(h_.data(), sizeof h_);
  sodium_memzero(buffer_.data(), buffer_.size());
  buffered_ = 0;
}

std::array<std::uint8_t, kSha1DigestBytes> sha1(const std::uint8_t* data, std::size_t size) {
  Sha1 hash;
  hash.update(data, size);
  std::array<std::uint8_t, kSha1DigestBytes> out{};
  hash.final(out.data());
  return out;
}

}  // namespace brevane::crypto
