// Archive writer for the tools: "LIB:", the entry count, the entries' data back to back, then the
// directory. All numbers little-endian.
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "res/res.h"

namespace {

// ArchiveWriter keeps every entry in entries_ and writes nothing until asked. add checks the name
// and size, zero-fills a 32-byte record and stores the entry's packed bytes beside it. bytes()
// then lays out the archive: "LIB:", the entry count, all entries' data back to back in the order
// added, and last the directory, one record per entry. write() sends that one buffer to a file.
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Always returns false, so each failing check can return setWhy(...) in a single statement.
bool setWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool ArchiveWriter::add(const std::string& name, const uint8_t* data, size_t size, bool compress,
                        std::string* why) {
  if (name.empty()) return setWhy(why, "empty entry name");
  if (name.size() > kArchiveNameMax)
    return setWhy(why, "entry name \"" + name + "\" is longer than 12 characters");
  if (name.find('\0') != std::string::npos) return setWhy(why, "entry name holds a zero byte");
  if (size > UINT32_MAX) return setWhy(why, "entry \"" + name + "\" is larger than 4 GiB");
  // Caps the count so the directory size, 32 times the count, still fits 32 bits: at most
  // UINT32_MAX / 32 = 134217727 entries.
  if (entries_.size() >= UINT32_MAX / kArchiveEntrySize) return setWhy(why, "too many entries");

  Pending p{};
  // Zeroing the record clears the reserved bytes and the name padding after the copied name, so
  // the output depends only on the entries.
  std::memset(&p.record, 0, sizeof p.record);
  std::memcpy(p.record.name, name.data(), name.size());
  p.record.unpackedSize = uint32_t(size);
  if (compress) {
    // compressBound is the worst case for this size, so compress2 has room; it then lowers length
    // to the real stream size, and the resize below trims to it.
    uLongf length = compressBound(uLong(size));
    p.data.resize(length);
    // A zero-length source still gets a valid (empty) zlib stream.
    static const uint8_t kNothing = 0;
    int rc =
        compress2(p.data.data(), &length, size ? data : &kNothing, uLong(size), Z_BEST_COMPRESSION);
    if (rc != Z_OK) return setWhy(why, "zlib failed on entry \"" + name + "\"");
    p.data.resize(length);
    if (length > UINT32_MAX) return setWhy(why, "entry \"" + name + "\" packs beyond 4 GiB");
    p.record.flags = 1;
  } else {
    p.data.assign(data, data + size);
    p.record.flags = 0;
  }
  p.record.packedSize = uint32_t(p.data.size());
  entries_.push_back(std::move(p));
  return true;
}

std::vector<uint8_t> ArchiveWriter::bytes() const {
  std::vector<uint8_t> out = {'L', 'I', 'B', ':'};
  putLe32(out, uint32_t(entries_.size()));
  // Data comes first and the directory last, so a reader finds the directory at file size - 32 *
  // count, right after the last entry's data.
  for (const Pending& p : entries_) out.insert(out.end(), p.data.begin(), p.data.end());
  for (const Pending& p : entries_) {
    const ArchiveEntry& r = p.record;
    // Each record goes out field by field in little-endian order, so the bytes do not depend on
    // the host's byte order.
    putLe32(out, r.packedSize);
    putLe32(out, r.unpackedSize);
    out.insert(out.end(), r.reserved, r.reserved + sizeof r.reserved);
    out.insert(out.end(), r.name, r.name + sizeof r.name);
    out.push_back(r.flags);
  }
  return out;
}

bool ArchiveWriter::write(const char* fileName, std::string* why) const {
  const std::vector<uint8_t> out = bytes();
  std::FILE* f = std::fopen(fileName, "wb");
  if (!f)
    return setWhy(why, std::string("cannot create ") + fileName + ": " + std::strerror(errno));
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose is checked as well as fwrite, since buffered data can still fail to reach the file on
  // close.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) return setWhy(why, std::string("cannot write ") + fileName);
  return true;
}
