/*
 * Writes small ZIP archives in memory. Each entry's content is either deflated or copied as is,
 * and is preceded by a local header. A matching central directory entry, recording where that
 * header starts, is collected on the side. After the last entry the directory is appended,
 * followed by an end record that points back to it. The method number from ZipEntrySpec is written
 * unchanged, so tests can build archives that the reader must reject.
 */
#pragma once
// Writes small ZIP archives in memory for tests, fuzz seeds and benchmarks.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace brevane::import::testing {

struct ZipEntrySpec {
  std::string name;
  std::string content;
  std::uint16_t method = 8;  // 0 stored, 8 deflated, anything else written as stored bytes
};

// Negative window bits give a raw deflate stream without the zlib wrapper, as ZIP entries need.
// deflateBound sizes the output so that a single Z_FINISH call can complete.
inline Bytes deflateRaw(const std::string& data) {
  z_stream s{};
  if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Each local header has a fixed 30-byte part followed by the name. The CRC is taken over the
// uncompressed content, while the size fields give the written length and then the original
// length.
inline Bytes buildZip(const std::vector<ZipEntrySpec>& entries) {
  Bytes out, directory;
  const auto put = [](Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const auto& e : entries) {
    const Bytes data = e.method == 8 ? deflateRaw(e.content) : bytesOf(e.content);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(e.content.data()),
                           static_cast<uInt>(e.content.size()));
    // The directory entry needs this offset to find the local header again when the entry is read.
    const std::uint64_t offset = out.size();
    put(out, 0x04034b50, 4);
    put(out, 20, 2), put(out, 0, 2), put(out, e.method, 2), put(out, 0, 2), put(out, 0x21, 2);
    put(out, crc, 4), put(out, data.size(), 4), put(out, e.content.size(), 4);
    put(out, e.name.size(), 2), put(out, 0, 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), data.begin(), data.end());

    put(directory, 0x02014b50, 4);
    put(directory, 20, 2), put(directory, 20, 2), put(directory, 0, 2);
    put(directory, e.method, 2), put(directory, 0, 2), put(directory, 0x21, 2);
    put(directory, crc, 4), put(directory, data.size(), 4), put(directory, e.content.size(), 4);
    put(directory, e.name.size(), 2), put(directory, 0, 2), put(directory, 0, 2);
    // The last four-byte field is the local header offset, which sits 42 bytes into the 46-byte
    // fixed directory entry.
    put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 4), put(directory, offset, 4);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  const std::uint64_t directoryOffset = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  // The end record carries the entry count twice (on this disk and in total), the directory's size
  // and offset, and an empty comment.
  put(out, 0x06054b50, 4);
  put(out, 0, 2), put(out, 0, 2), put(out, entries.size(), 2), put(out, entries.size(), 2);
  put(out, directory.size(), 4), put(out, directoryOffset, 4), put(out, 0, 2);
  return out;
}

}  // namespace brevane::import::testing
