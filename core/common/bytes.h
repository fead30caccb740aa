/*
 * Defines Bytes and SecretBytes. SecretBytes owns key material and zeroes its buffer with
 * sodium_memzero before freeing or replacing it, on destruction, assignment and wipe(). bytesOf
 * and viewOf move between text and bytes without any encoding step.
 */
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace brevane {

using Bytes = std::vector<std::uint8_t>;

// Key material: wiped with sodium_memzero when destroyed or overwritten, so a key does not
// linger in freed memory after the session lets go of it.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : data_(size) {}
  SecretBytes(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}
  explicit SecretBytes(const Bytes& bytes) : data_(bytes) {}
  explicit SecretBytes(Bytes&& bytes) : data_(std::move(bytes)) {}
  // A copy is a second buffer; each copy is wiped on its own when it is destroyed.
  SecretBytes(const SecretBytes&) = default;
  // The source is cleared so that it is empty for certain, leaving its destructor nothing to wipe.
  SecretBytes(SecretBytes&& other) noexcept : data_(std::move(other.data_)) { other.data_.clear(); }
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      // The old key is zeroed before the new bytes replace it.
      wipe();
      data_ = other.data_;
    }
    return *this;
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::move(other.data_);
      other.data_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return data_.data(); }
  const std::uint8_t* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  // No bounds check; i must be below size().
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  const Bytes& bytes() const { return data_; }
  bool operator==(const SecretBytes& other) const {
    // Different sizes compare unequal at once, and two empty values compare equal. sodium_memcmp
    // compares in time that does not depend on the contents.
    return data_.size() == other.data_.size() &&
           (data_.empty() || sodium_memcmp(data_.data(), other.data_.data(), data_.size()) == 0);
  }

  void wipe() {
    if (!data_.empty()) sodium_memzero(data_.data(), data_.size());
    data_.clear();
  }

 private:
  Bytes data_;
};

inline Bytes bytesOf(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
// The view points into b, so it is valid only while b lives unchanged.
inline std::string_view viewOf(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace brevane
