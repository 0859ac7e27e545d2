// Archive reader: open, lookup by name, whole-entry reads of zlib entries, streams over stored
// entries. Everything read from the file is outside input: every size is checked against the
// file before it is used to seek, allocate or read.
#include <cstdlib>
#include <cstring>
#include <new>

#include "res/inflate.h"
#include "res/res.h"

namespace {

constexpr uint8_t kMagic[4] = {'L', 'I', 'B', ':'};
constexpr size_t kHeaderSize = 8;
constexpr size_t kNameField = 13;  // 12 characters and a zero byte
constexpr size_t kNameOffset = 18;
// deflate codes a run of 258 bytes in 2 bits at best, so one packed byte never yields more than
// 1032 bytes; an unpacked size above packed * 1032 cannot be genuine.
constexpr uint64_t kMaxInflateRatio = 1032;

uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

ArchiveEntry decodeEntry(const uint8_t* p) {
  ArchiveEntry e;
  e.packedSize = readLe32(p);
  e.unpackedSize = readLe32(p + 4);
  std::memcpy(e.reserved, p + 8, sizeof e.reserved);
  std::memcpy(e.name, p + kNameOffset, kNameField);
  e.flags = p[31];
  return e;
}

bool isCompressed(const ArchiveEntry& e) {
  return (e.flags & 1) != 0;
}

// Zero-terminated comparison as the C library's string comparison does it, except that the
// entry's side ends after its 13-byte field even when a damaged record holds no zero byte.
bool nameEquals(const ArchiveEntry& e, const char* name) {
  size_t i = 0;
  for (; i < kNameField; ++i) {
    if (uint8_t(e.name[i]) != uint8_t(name[i])) return false;
    if (name[i] == 0) return true;
  }
  return name[i] == 0;
}

bool seekTo(std::FILE* f, uint64_t offset) {
  return fseeko(f, off_t(offset), SEEK_SET) == 0;
}

}  // namespace

std::string archive_entry_name(const ArchiveEntry& entry) {
  size_t n = 0;
  while (n < kNameField && entry.name[n] != 0) ++n;
  return std::string(entry.name, n);
}

// ---------------------------------------------------------------------------------------------
// EntryBuffer: one allocation of guard + content + guard, all zero.

EntryBuffer EntryBuffer::allocate(size_t size) {
  EntryBuffer b;
  if (size > SIZE_MAX - 2 * kEntryGuard) return b;
  auto* block = static_cast<uint8_t*>(std::calloc(1, size + 2 * kEntryGuard));
  if (!block) return b;
  b.block_ = block;
  b.data_ = block + kEntryGuard;
  b.size_ = size;
  return b;
}

void EntryBuffer::reset() {
  std::free(block_);
  block_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

EntryBuffer::EntryBuffer(EntryBuffer&& other) noexcept
    : block_(other.block_), data_(other.data_), size_(other.size_) {
  other.block_ = nullptr;
  other.data_ = nullptr;
  other.size_ = 0;
}

EntryBuffer& EntryBuffer::operator=(EntryBuffer&& other) noexcept {
  if (this != &other) {
    reset();
    block_ = other.block_;
    data_ = other.data_;
    size_ = other.size_;
    other.block_ = nullptr;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Archive

int Archive::fail(const char* reason) {
  if (why_ != nullptr) *why_ = reason;
  return 0;
}

int Archive::open(const char* fileName, std::string* why) {
  close();
  why_ = why;  // where fail() writes during this call
  std::FILE* f = std::fopen(fileName, "rb");
  if (!f) return fail("cannot open the file");

  const char* problem = nullptr;
  uint64_t size = 0;
  uint32_t n = 0;
  std::vector<uint8_t> raw;
  if (fseeko(f, 0, SEEK_END) != 0 || ftello(f) < 0) {
    problem = "cannot read the file";
  } else {
    size = uint64_t(ftello(f));
    if (!seekTo(f, 0) || size < kHeaderSize ||
        std::fread(header_, 1, kHeaderSize, f) != kHeaderSize) {
      problem = "file too short for an archive header";
    } else if (std::memcmp(header_, kMagic, sizeof kMagic) != 0) {
      problem = "not an archive (wrong magic)";
    } else {
      n = readLe32(header_ + 4);
      // The directory is the last 32 * N bytes and cannot overlap the header.
      if (uint64_t(n) * kArchiveEntrySize > size - kHeaderSize) {
        problem = "entry count needs a directory larger than the file";
      } else {
        raw.resize(size_t(n) * kArchiveEntrySize);
        if (!seekTo(f, size - raw.size()) ||
            (n > 0 && std::fread(raw.data(), 1, raw.size(), f) != raw.size()))
          problem = "directory cut short";
      }
    }
  }
  if (problem) {
    std::fclose(f);
    std::memset(header_, 0, sizeof header_);
    return fail(problem);
  }

  directory_.resize(n);
  for (uint32_t i = 0; i < n; ++i) directory_[i] = decodeEntry(raw.data() + i * kArchiveEntrySize);
  file_ = f;
  entryCount_ = n;
  fileSize_ = size;
  directoryStart_ = size - uint64_t(n) * kArchiveEntrySize;
  streamRemaining_ = 0;
  openFlag_ = 1;
  return 1;
}

void Archive::close() {
  if (!openFlag_) return;
  std::fclose(file_);
  file_ = nullptr;
  directory_.clear();
  directory_.shrink_to_fit();
  entryCount_ = 0;
  fileSize_ = 0;
  directoryStart_ = 0;
  // A stream left open must not read from the released file.
  streamRemaining_ = 0;
  openFlag_ = 0;
}

const ArchiveEntry* Archive::entry(uint32_t index) const {
  if (!openFlag_ || index >= entryCount_) return nullptr;
  return &directory_[index];
}

const ArchiveEntry* Archive::find(const char* name) const {
  uint64_t offset = 0;
  return lookup(name, &offset);
}

const ArchiveEntry* Archive::lookup(const char* name, uint64_t* offset) const {
  if (!openFlag_ || !name) return nullptr;
  // Entry k's data starts at 8 + the packed sizes of entries 0..k-1 (64-bit: no wrap-around).
  uint64_t at = kHeaderSize;
  for (uint32_t i = 0; i < entryCount_; ++i) {
    const ArchiveEntry& e = directory_[i];
    if (nameEquals(e, name)) {
      *offset = at;
      return &e;
    }
    at += e.packedSize;
  }
  return nullptr;
}

bool Archive::inDataArea(uint64_t offset, uint64_t size) const {
  return offset <= directoryStart_ && size <= directoryStart_ - offset;
}

EntryBuffer Archive::readEntry(const char* name, std::string* why) {
  why_ = why;  // where fail() writes during this call
  uint64_t offset = 0;
  const ArchiveEntry* e = lookup(name, &offset);
  if (!e) {
    fail(openFlag_ ? "no such entry" : "archive not open");
    return {};
  }
  if (!isCompressed(*e)) {
    fail("entry is stored, not compressed");
    return {};
  }
  const uint32_t packed = e->packedSize;
  const uint32_t unpacked = e->unpackedSize;
  if (!inDataArea(offset, packed)) {
    fail("entry data runs past the directory");
    return {};
  }
  if (uint64_t(unpacked) > uint64_t(packed) * kMaxInflateRatio) {
    fail("entry unpacked size impossible for its packed size");
    return {};
  }
  if (!seekTo(file_, offset)) {
    fail("cannot seek to the entry");
    return {};
  }
  std::vector<uint8_t> in;
  try {
    in.resize(packed);
  } catch (const std::bad_alloc&) {
    fail("out of memory");
    return {};
  }
  EntryBuffer out = EntryBuffer::allocate(unpacked);
  if (!out) {
    fail("out of memory");
    return {};
  }
  if (std::fread(in.data(), 1, packed, file_) != packed) {
    fail("entry data cut short");
    return {};
  }
  std::string inflateWhy;
  if (!archiveInflate(out.data(), unpacked, in.data(), packed, &inflateWhy)) {
    fail(inflateWhy == kInflateSizeDiffers ? kInflateSizeDiffers : kInflateDamaged);
    return {};
  }
  return out;
}

uint32_t Archive::openStream(const char* name, std::string* why) {
  why_ = why;  // where fail() writes during this call
  uint64_t offset = 0;
  const ArchiveEntry* e = lookup(name, &offset);
  if (!e) return fail(openFlag_ ? "no such entry" : "archive not open");
  if (isCompressed(*e)) return fail("entry is compressed, not stored");
  // The remaining count is signed 32-bit: a larger entry cannot be streamed.
  if (!inDataArea(offset, e->packedSize) || e->packedSize > uint32_t(INT32_MAX))
    return fail("entry data runs past the directory");
  if (!seekTo(file_, offset)) return fail("cannot seek to the entry");
  streamRemaining_ = int32_t(e->packedSize);
  return e->packedSize;
}

int32_t Archive::readStream(void* buffer, int32_t n) {
  if (streamRemaining_ < n) n = streamRemaining_;
  if (n <= 0 || !file_) return 0;
  streamRemaining_ -= n;
  return int32_t(std::fread(buffer, 1, size_t(n), file_));
}
