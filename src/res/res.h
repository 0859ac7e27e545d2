// Resource archives: a flat file of named entries ("LIB:" magic, entry count, entry data back to
// back, directory of 32-byte records at the very end; little-endian). Entries are normally one
// zlib stream each. The reader follows the original lookup rules; the writer serves the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// On-disk directory record, 32 bytes.
#pragma pack(push, 1)
struct ArchiveEntry {
  uint32_t packedSize;    // bytes in the data area
  uint32_t unpackedSize;  // bytes after decompression
  uint8_t reserved[10];   // never read
  char name[13];          // zero-terminated, at most 12 characters
  uint8_t flags;          // bit 0: data is a zlib stream
};
#pragma pack(pop)
static_assert(sizeof(ArchiveEntry) == 32, "directory records are 32 bytes");

// Bytes a directory record occupies in the file.
constexpr size_t kArchiveEntrySize = 32;
// Longest entry name: DOS 8.3, 12 characters and the terminating zero.
constexpr size_t kArchiveNameMax = 12;

// The entry's name: the bytes of the 13-byte name field before its first zero byte, or all 13
// when a damaged record has no zero byte (never read past the field).
std::string archive_entry_name(const ArchiveEntry& entry);

// Bytes of zero-filled guard around every entry buffer, before and after its content, so that
// pictures used as textures tolerate the renderer's reads just outside them.
constexpr size_t kEntryGuard = 65536 + 64;

// An entry's decompressed content, owned. Empty (null data) on failure.
class EntryBuffer {
 public:
  EntryBuffer() = default;
  static EntryBuffer allocate(size_t size);  // zero-filled content and guards; empty on failure
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset();  // frees; the buffer becomes empty

  EntryBuffer(EntryBuffer&& other) noexcept;
  EntryBuffer& operator=(EntryBuffer&& other) noexcept;
  EntryBuffer(const EntryBuffer&) = delete;
  EntryBuffer& operator=(const EntryBuffer&) = delete;
  ~EntryBuffer() { reset(); }

 private:
  uint8_t* block_ = nullptr;  // allocation start (guard before the content)
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A read handle on one archive file. Constructed closed; the destructor closes it.
class Archive {
 public:
  Archive() = default;
  ~Archive() { close(); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // 1 on success, 0 when the file cannot be opened, its magic is wrong, its header or
  // directory is short or its entry count needs a directory larger than the file (then the
  // Archive stays closed). Opening an open Archive closes the earlier file first.
  int open(const char* fileName, std::string* why = nullptr);
  // Harmless on a closed Archive.
  void close();
  bool isOpen() const { return openFlag_ != 0; }

  // Whole decompressed content of a compressed entry; empty when the name is absent, the entry is
  // stored, its data runs past the start of the directory, its unpacked size is beyond what its
  // packed size could inflate to, or its zlib stream is damaged or of the wrong size.
  EntryBuffer readEntry(const char* name, std::string* why = nullptr);
  // Packed size of a stored entry, positioned for readStream; 0 on failure (also for an entry of
  // packed size 0, and for one whose data runs past the start of the directory).
  uint32_t openStream(const char* name, std::string* why = nullptr);
  // Up to n bytes of the entry opened by openStream (n is lowered to what remains); the count the
  // file delivered. 0 once the entry is exhausted, for n <= 0, and on a closed Archive.
  int32_t readStream(void* buffer, int32_t n);

  // Directory access for tools and checks.
  uint32_t count() const { return openFlag_ ? entryCount_ : 0; }
  const ArchiveEntry* entry(uint32_t index) const;
  // The first entry of that name, or null.
  const ArchiveEntry* find(const char* name) const;
  // File offset of the directory (file size - 32 * count); entry data must end at or before it.
  uint64_t directoryStart() const { return openFlag_ ? directoryStart_ : 0; }

 private:
  // Walks the directory; on a hit returns the entry and its data offset.
  const ArchiveEntry* lookup(const char* name, uint64_t* offset) const;
  // True when [offset, offset + size) lies inside the data area (before the directory).
  bool inDataArea(uint64_t offset, uint64_t size) const;
  // Writes the reason to the current call's `why` (when given) and returns 0.
  int fail(const char* reason);

  std::FILE* file_ = nullptr;
  uint8_t header_[8] = {};
  std::vector<ArchiveEntry> directory_;
  uint32_t entryCount_ = 0;
  int32_t streamRemaining_ = 0;
  int32_t openFlag_ = 0;
  uint64_t fileSize_ = 0;
  uint64_t directoryStart_ = 0;  // file size - 32 * entry count
  std::string* why_ = nullptr;  // the running call's `why`; only fail() writes through it
};

// Builds an archive: entries in the order added, directory last. The bytes depend only on the
// entries (zlib at its best level, reserved bytes zero, names zero-padded).
class ArchiveWriter {
 public:
  // compress = true stores one zlib stream made by zlib's compress; false stores the bytes as is.
  // Returns false with a reason when the name is empty, longer than 12 characters or holds a zero
  // byte, when the data does not fit a 32-bit size, or when zlib fails.
  bool add(const std::string& name, const uint8_t* data, size_t size, bool compress,
           std::string* why);
  // Writes the archive; false with a reason on an I/O failure.
  bool write(const char* fileName, std::string* why) const;
  // The whole archive as bytes.
  std::vector<uint8_t> bytes() const;
  size_t count() const { return entries_.size(); }

 private:
  struct Pending {
    ArchiveEntry record;
    std::vector<uint8_t> data;
  };
  std::vector<Pending> entries_;
};
