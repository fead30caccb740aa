/*
 * Reads a ZIP archive held in memory. The constructor finds the end record by scanning backwards,
 * follows ZIP64 records when present, and parses every central directory entry into entries_. No
 * entry data is touched at this stage. read() looks an entry up by name, and extract() then finds
 * its data through the local header and copies or inflates it with zlib. Every read goes through
 * the bounds-checked Reader, so a malformed or truncated archive throws "invalid zip data" instead
 * of reading past the buffer.
 */
#include "import/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "common/error.h"

namespace brevane::import {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

[[noreturn]] void invalid() {
  throw Error("invalid zip data");
}

// Little-endian reads, each bounds-checked against the whole archive.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The check is written as at > size_ and then bytes > size_ - at, so that at + bytes is never
  // computed and cannot wrap. Bytes are assembled from the last one down: 50 4b 03 04 gives
  // 0x04034b50.
  std::uint64_t read(std::uint64_t at, int bytes) const {
    if (at > size_ || static_cast<std::uint64_t>(bytes) > size_ - at) invalid();
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data_[at + i];
    return value;
  }
  std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(read(at, 2)); }
  std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(read(at, 4)); }
  std::uint64_t u64(std::uint64_t at) const { return read(at, 8); }
  void require(std::uint64_t at, std::uint64_t length) const {
    if (at > size_ || length > size_ - at) invalid();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

ZipArchive::ZipArchive(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
  const Reader in(data, size);
  // The end record has a fixed size of 22 bytes, so anything smaller (including empty input)
  // cannot be an archive.
  if (size < 22) invalid();
  // The end record sits in the last 22 bytes plus a comment of at most 65535 bytes.
  std::uint64_t end = size - 22;
  // This is the earliest offset the record could start at. In a 100-byte archive the scan runs
  // from offset 78 down to 0.
  const std::uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  // Scanning from the end means the last match is the one taken. A signature-like run inside the
  // comment after the real record would be picked first.
  while (in.u32(end) != kEndOfDirectory) {
    if (end == lowest) invalid();
    --end;
  }
  // In the end record, the total entry count is at offset 10 and the directory offset is at 16.
  std::uint64_t count = in.u16(end + 10);
  std::uint64_t directoryOffset = in.u32(end + 16);
  // The ZIP64 locator sits exactly 20 bytes before the end record, and its offset 8 points to the
  // ZIP64 end record. Inside that record the 64-bit count is at 32 and the directory offset is at
  // 48. Checking end >= 20 first keeps the subtraction from wrapping.
  if (end >= 20 && in.u32(end - 20) == kZip64Locator) {
    const std::uint64_t zip64End = in.u64(end - 20 + 8);
    if (in.u32(zip64End) != kZip64EndOfDirectory) invalid();
    count = in.u64(zip64End + 32);
    directoryOffset = in.u64(zip64End + 48);
  }

  std::uint64_t at = directoryOffset;
  // Each directory entry takes at least 46 bytes: a count beyond that is a lie.
  if (count > size / 46) invalid();
  entries_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    if (in.u32(at) != kDirectoryEntry) invalid();
    Entry entry;
    // Fixed fields of a directory entry: method at 10, compressed size at 20, size at 24, the
    // three lengths at 28 to 32, and the local header offset at 42.
    entry.method = in.u16(at + 10);
    entry.compressedSize = in.u32(at + 20);
    entry.size = in.u32(at + 24);
    const std::uint16_t nameLength = in.u16(at + 28);
    const std::uint16_t extraLength = in.u16(at + 30);
    const std::uint16_t commentLength = in.u16(at + 32);
    entry.localHeaderOffset = in.u32(at + 42);
    // Name, extra and comment are all checked at once, so the name copy and the extra field walk
    // below stay inside the buffer. The sum is at most three times 65535 and cannot overflow.
    in.require(at + 46, std::uint64_t{nameLength} + extraLength + commentLength);
    entry.name.assign(reinterpret_cast<const char*>(data + at + 46), nameLength);

    // ZIP64: the 0xFFFFFFFF fields are given, in order, in the extra field 0x0001.
    std::uint64_t extra = at + 46 + nameLength;
    const std::uint64_t extraEnd = extra + extraLength;
    // The walk takes id/length records in turn. A record whose declared length runs past the extra
    // field stops the walk quietly, without failing.
    while (extra + 4 <= extraEnd) {
      const std::uint16_t id = in.u16(extra), length = in.u16(extra + 2);
      if (extra + 4 + length > extraEnd) break;
      if (id == 0x0001) {
        std::uint64_t field = extra + 4;
        // Only a field holding the 0xFFFFFFFF marker is replaced, each replacement taking the next
        // 8 bytes. If one field is not marked, the later ones move up. A marker with no bytes left
        // for it is invalid.
        const auto take = [&](std::uint64_t& value) {
          if (value != 0xFFFFFFFF) return;
          if (field + 8 > extra + 4 + length) invalid();
          value = in.u64(field);
          field += 8;
        };
        take(entry.size);
        take(entry.compressedSize);
        take(entry.localHeaderOffset);
      }
      extra += 4 + length;
    }
    // The method is checked for every entry here, so one unsupported entry rejects the whole
    // archive even if it is never read.
    if (entry.method != kStored && entry.method != kDeflated)
      throw Error("unknown compression type " + std::to_string(entry.method));
    // The next entry starts after this one's comment.
    at = extraEnd + commentLength;
    entries_.push_back(std::move(entry));
  }
}

// Names come in directory order, and a name listed twice appears twice.
std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

bool ZipArchive::contains(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& entry) { return entry.name == name; });
}

// The scan runs from the last entry down, so the first match found is the later one.
std::optional<Bytes> ZipArchive::read(std::string_view name) const {
  // A name listed twice: the later entry wins, as when entries are collected into a map.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->name == name) return extract(*it);
  }
  return std::nullopt;
}

// The data starts after the local header's own name and extra lengths (at 26 and 28), which may
// differ from the directory's. The sizes still come from the directory entry.
Bytes ZipArchive::extract(const Entry& entry) const {
  const Reader in(data_, size_);
  const std::uint64_t header = entry.localHeaderOffset;
  if (in.u32(header) != kLocalHeader) invalid();
  const std::uint64_t start = header + 30 + in.u16(header + 26) + in.u16(header + 28);
  in.require(start, entry.compressedSize);
  const std::uint8_t* compressed = data_ + start;

  if (entry.method == kStored) {
    // A stored entry is copied byte for byte, so its two sizes must agree.
    if (entry.compressedSize != entry.size) invalid();
    return Bytes(compressed, compressed + entry.compressedSize);
  }

  // Inflate into a buffer that grows as needed up to one byte past the declared size, so a
  // forged size can neither overflow the buffer nor make it huge up front, and extra output
  // is caught.
  const std::uint64_t limit = entry.size + 1;
  // The buffer starts at the smaller of the limit and 16 MiB and then doubles. A declared size of
  // 100 allocates 101 bytes at once, while 40 MiB starts at 16 MiB and grows through 32 MiB to 40
  // MiB plus one.
  Bytes out(static_cast<std::size_t>(std::min<std::uint64_t>(limit, 1 << 24)));
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) invalid();
  std::uint64_t consumed = 0;
  std::size_t produced = 0;
  int status = Z_OK;
  while (true) {
    if (produced == out.size()) {
      // A buffer that is full at the limit holds size + 1 bytes, and the check after the loop
      // rejects it.
      if (out.size() >= limit) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, out.size() * 2)));
    }
    // zlib's avail fields are uInt, so both input and output are handed over in chunks no larger
    // than its maximum.
    const std::uint64_t inChunk =
        std::min<std::uint64_t>(entry.compressedSize - consumed, std::numeric_limits<uInt>::max());
    stream.next_in = const_cast<Bytef*>(compressed + consumed);
    stream.avail_in = static_cast<uInt>(inChunk);
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(
        std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max()));
    status = inflate(&stream, Z_NO_FLUSH);
    // The part of this chunk that zlib did not take is subtracted, so the next pass resumes at the
    // first byte it left.
    consumed += inChunk - stream.avail_in;
    produced = static_cast<std::size_t>(stream.next_out - out.data());
    if (status == Z_STREAM_END) break;
    // No progress with room left means the input ran out.
    if (status == Z_BUF_ERROR && produced < out.size()) break;
    // Any other status, such as a data error, also ends the loop and is reported after inflateEnd.
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  inflateEnd(&stream);
  // More output than the declared size is rejected even when the stream itself ended cleanly.
  if (produced > entry.size) invalid();
  if (status != Z_STREAM_END) {
    // A stream that ran out of input before its end marker is reported as "unexpected EOF". Other
    // zlib errors become "invalid zip data".
    if (status == Z_OK || status == Z_BUF_ERROR) throw Error("unexpected EOF");
    invalid();
  }
  // A stream that ends early, giving fewer bytes than declared, is invalid too.
  if (produced != entry.size) invalid();
  out.resize(produced);
  return out;
}

}  // namespace brevane::import
