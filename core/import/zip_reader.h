#pragma once
// Reads the entries of a ZIP archive held in memory (stored and deflated entries).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace brevane::import {

class ZipArchive {
 public:
  // Reads the central directory. Fails with "invalid zip data" when the bytes are not a ZIP
  // archive, and with "unknown compression type {n}" when an entry uses another method.
  // The bytes must outlive the archive.
  ZipArchive(const std::uint8_t* data, std::size_t size);

  std::vector<std::string> names() const;
  bool contains(std::string_view name) const;
  // The entry's content, inflated; nothing when there is no such entry.
  std::optional<Bytes> read(std::string_view name) const;

 private:
  struct Entry {
    std::string name;
    std::uint16_t method;
    std::uint64_t compressedSize;
    std::uint64_t size;
    std::uint64_t localHeaderOffset;
  };
  Bytes extract(const Entry& entry) const;

  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<Entry> entries_;
};

}  // namespace brevane::import
