#pragma once
// SHA-1 (FIPS 180-4), which libsodium lacks; needed only for HMAC-SHA1 one-time codes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace brevane::crypto {

inline constexpr std::size_t kSha1DigestBytes = 20;
inline constexpr std::size_t kSha1BlockBytes = 64;

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(const std::uint8_t* data, std::size_t size);
  // Pads, appends the 64-bit big-endian bit length and writes the digest; the object is
  // wiped afterwards and must not be updated again.
  void final(std::uint8_t out[kSha1DigestBytes]);

 private:
  void compress(const std::uint8_t block[kSha1BlockBytes]);

  std::array<std::uint32_t, 5> h_;
  std::array<std::uint8_t, kSha1BlockBytes> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
};

std::array<std::uint8_t, kSha1DigestBytes> sha1(const std::uint8_t* data, std::size_t size);

}  // namespace brevane::crypto
