// The archive reader on any file: open, list, read every entry whole, stream every stored entry.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "res/res.h"

namespace {

// The harness name that prefixes every FUZZ_CHECK failure message.
constexpr const char* kName = "fuzz_archive";

// Streams a stored entry in pieces of varying size and compares what arrives with the file's
// bytes at the entry's place (8 + the packed sizes of the entries before it).
void streamEntry(Archive& archive, const std::string& name, uint64_t offset, const uint8_t* data,
                 size_t size) {
  std::string why;
  const uint32_t packed = archive.openStream(name.c_str(), &why);
  // A zero length means the stream did not open, which is acceptable only with a reason or for an
  // entry whose packed size is zero.
  if (packed == 0) {
    FUZZ_CHECK(kName, !why.empty() || archive.find(name.c_str())->packedSize == 0,
               "openStream of %s failed without a reason", name.c_str());
    return;
  }
  // A stream that opens must lie wholly inside the fuzzed file.
  FUZZ_CHECK(kName, offset + packed <= size, "stream of %u bytes at %llu in a %zu-byte file",
             packed, static_cast<unsigned long long>(offset), size);
  // One larger than the biggest piece asked for (4096).
  static uint8_t piece[4099];
  // The zero and negative sizes must read nothing and must not advance the stream.
  static constexpr int32_t kPieces[] = {1, 4096, 7, 0, 513, -5};
  uint64_t got = 0;
  for (int k = 0; got < packed; ++k) {
    const int32_t want = kPieces[k % 6];
    const int32_t n = archive.readStream(piece, want);
    if (want <= 0) {
      FUZZ_CHECK(kName, n == 0, "readStream(%d) gave %d", want, n);
      continue;
    }
    FUZZ_CHECK(kName, n > 0 && n <= want, "readStream(%d) gave %d with %llu of %u left", want, n,
               static_cast<unsigned long long>(packed - got), packed);
    FUZZ_CHECK(kName, std::memcmp(piece, data + offset + got, size_t(n)) == 0,
               "stream of %s differs from the file at %llu", name.c_str(),
               static_cast<unsigned long long>(got));
    got += uint64_t(n);
  }
  // No piece may overshoot the entry, so the total must land exactly on its packed size.
  FUZZ_CHECK(kName, got == packed, "stream gave %llu of %u bytes",
             static_cast<unsigned long long>(got), packed);
  // Once the entry is consumed, further reads give nothing.
  FUZZ_CHECK(kName, archive.readStream(piece, 16) == 0, "stream goes on past its entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One memory file is kept across runs; write() truncates it before each input.
  static fuzz::MemoryFile file("fuzz-archive");
  file.write(data, size);

  Archive archive;
  std::string why;
  if (!archive.open(file.path(), &why)) {
    FUZZ_CHECK(kName, !archive.isOpen() && !why.empty(),
               "refused without a reason");
    // A refused open must leave no entries behind.
    FUZZ_CHECK(kName, archive.count() == 0 && archive.entry(0) == nullptr,
               "a refused archive lists entries");
    return 0;
  }
  const uint32_t count = archive.count();
  // The directory of fixed-size entries plus the 8 bytes before the first entry's data must fit in
  // the file.
  FUZZ_CHECK(kName, uint64_t(count) * kArchiveEntrySize + 8 <= size,
             "%u entries in a %zu-byte file", count, size);
  // The directory occupies the very end of the file.
  FUZZ_CHECK(kName, archive.directoryStart() == size - uint64_t(count) * kArchiveEntrySize,
             "directory start %llu", static_cast<unsigned long long>(archive.directoryStart()));
  FUZZ_CHECK(kName, archive.entry(count) == nullptr, "an entry past the count");

  // Entry data follows the first 8 bytes, packed back to back in directory order.
  uint64_t offset = 8;
  for (uint32_t i = 0; i < count; ++i) {
    const ArchiveEntry* e = archive.entry(i);
    FUZZ_CHECK(kName, e != nullptr, "entry %u of %u missing", i, count);
    const std::string name = archive_entry_name(*e);
    FUZZ_CHECK(kName, name.size() <= 13, "name of %zu bytes", name.size());
    const ArchiveEntry* first = archive.find(name.c_str());
    FUZZ_CHECK(kName, first != nullptr && archive_entry_name(*first) == name,
               "entry %u (%s) not found by its name", i, name.c_str());

    // Only the first entry of a name is reachable; the later ones are looked at all the same.
    if (first == e) {
      const uint32_t unpacked = e->unpackedSize;
      why.clear();
      EntryBuffer buffer = archive.readEntry(name.c_str(), &why);
      // A whole read is accepted only for entries with bit 0 of flags set, and must give exactly
      // the unpacked size.
      if (buffer) {
        FUZZ_CHECK(kName, (e->flags & 1) != 0, "stored entry %s read as compressed",
                   name.c_str());
        FUZZ_CHECK(kName, buffer.size() == unpacked, "entry %s: %zu bytes, directory says %u",
                   name.c_str(), buffer.size(), unpacked);
        const uint8_t* p = buffer.data();
        // The sum touches every byte, so a sanitizer catches a buffer shorter than it claims; it
        // is also reported in the failure message.
        unsigned sum = 0;
        for (size_t k = 0; k < buffer.size(); ++k) sum += p[k];
        // The zero guard on both sides, as far as a texture read may reach.
        FUZZ_CHECK(kName, p[-1] == 0 && p[-int(kEntryGuard)] == 0 && p[buffer.size()] == 0 &&
                              p[buffer.size() + kEntryGuard - 1] == 0,
                   "entry %s: guard not zero (sum %u)", name.c_str(), sum);
      } else {
        FUZZ_CHECK(kName, !why.empty(), "readEntry of %s failed without a reason",
                   name.c_str());
      }
      streamEntry(archive, name, offset, data, size);
    }
    // Offsets advance for every entry, including unreachable duplicates, because their data still
    // takes up space in the file.
    offset += e->packedSize;
  }
  // The name is longer than the 13 bytes an entry name may have, so no entry can match it.
  FUZZ_CHECK(kName, !archive.readEntry("name-longer-than-any-entry"), "an absent name was read");
  archive.close();
  // Closing must reset the archive to the empty, unopened state.
  FUZZ_CHECK(kName, !archive.isOpen() && archive.count() == 0, "still open after close");
  return 0;
}
