// ArchiveWriter: the bytes it lays down, and round trips through Archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raw_archive.h"
#include "res/res.h"

namespace {

// Reads a little-endian 32-bit value at `at`. The caller keeps at + 3 inside b, since indexing is
// unchecked.
uint32_t le32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// compress chooses a compressed entry (flags 1) or a stored one (flags 0).
struct Item {
  std::string name;
  std::vector<uint8_t> content;
  bool compress;
};

// The items cover incompressible noise, a long run of one byte, empty content of both kinds, the
// same noise stored, and a 12-character name that leaves exactly one zero in its 13-byte field.
std::vector<Item> sampleItems() {
  std::vector<Item> items;
  std::vector<uint8_t> noise(4099);
  uint32_t s = 7;
  for (auto& b : noise) {
    // This is the same linear congruential step as archive_test's pattern, so the noise is fixed
    // for each seed.
    s = s * 1103515245u + 12345u;
    b = uint8_t(s >> 16);
  }
  items.push_back({"noise.raw", noise, true});
  items.push_back({"flat.raw", std::vector<uint8_t>(100000, 0x42), true});
  items.push_back({"empty.gm", {}, true});
  items.push_back({"strip.dat", noise, false});
  items.push_back({"nothing", {}, false});
  items.push_back({"twelve_chars", {1, 2, 3}, true});
  return items;
}

// A refused add is reported through EXPECT, but the writer is still returned with the remaining
// items.
ArchiveWriter writerOf(const std::vector<Item>& items) {
  ArchiveWriter w;
  for (const Item& it : items) {
    std::string why;
    EXPECT_TRUE(w.add(it.name, it.content.data(), it.content.size(), it.compress, &why)) << why;
  }
  return w;
}

TEST(ArchiveWriterTest, LayoutIsHeaderDataThenDirectory) {
  const std::vector<Item> items = sampleItems();
  const std::vector<uint8_t> b = writerOf(items).bytes();
  ASSERT_GE(b.size(), 8u + 32u * items.size());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "LIB:");
  EXPECT_EQ(le32At(b, 4), items.size());

  // The directory is the last 32 bytes per entry; for the 6 sample items, that is the last 192
  // bytes.
  const size_t dir = b.size() - 32 * items.size();
  size_t offset = 8;
  for (size_t i = 0; i < items.size(); ++i) {
    // Each record holds packed at 0, unpacked at 4, reserved 8..17, name 18..30 and flags at 31.
    const size_t r = dir + 32 * i;
    const uint32_t packed = le32At(b, r);
    EXPECT_EQ(le32At(b, r + 4), items[i].content.size()) << items[i].name;
    for (size_t k = 8; k < 18; ++k) EXPECT_EQ(b[r + k], 0) << "reserved byte " << k;
    // The name, then zeros to the end of its 13-byte field.
    const std::string field(b.begin() + ptrdiff_t(r + 18), b.begin() + ptrdiff_t(r + 31));
    // For example, "nothing" has 7 characters, so 6 zeros follow it.
    EXPECT_EQ(field, items[i].name + std::string(13 - items[i].name.size(), '\0'));
    // The flags byte must be exactly 1 or 0, not merely have bit 0 set or clear.
    EXPECT_EQ(b[r + 31], items[i].compress ? 1 : 0);

    const uint8_t* data = b.data() + offset;
    if (items[i].compress) {
      // One zlib stream of exactly packed bytes, as the one-shot uncompress takes it.
      std::vector<uint8_t> out(items[i].content.size() + 1);
      // out has one spare byte, so a stream giving one byte too many shows up as a length
      // mismatch.
      uLongf len = uLongf(out.size());
      uLong srcLen = packed;
      EXPECT_EQ(uncompress2(out.data(), &len, data, &srcLen), Z_OK) << items[i].name;
      // uncompress2 returns in srcLen the input it consumed. Equality means the stream neither
      // stops early nor runs into the next entry's bytes.
      EXPECT_EQ(srcLen, packed) << "stream fills its packed size exactly";
      out.resize(len);
      EXPECT_EQ(out, items[i].content) << items[i].name;
    } else {
      EXPECT_EQ(packed, items[i].content.size());
      EXPECT_EQ(std::vector<uint8_t>(data, data + packed), items[i].content);
    }
    // Offsets are running sums of packed sizes, starting after the 8-byte header.
    offset += packed;
  }
  EXPECT_EQ(offset, dir) << "no gap between the data and the directory";
}

TEST(ArchiveWriterTest, BytesAreDeterministicAndMatchTheFile) {
  const std::vector<Item> items = sampleItems();
  const std::vector<uint8_t> once = writerOf(items).bytes();
  // Three separate writers are built from the same items, so equal bytes show the output depends
  // only on the items.
  EXPECT_EQ(writerOf(items).bytes(), once);
  const std::string path = rawarc::tempPath("det.dat");
  std::string why;
  ASSERT_TRUE(writerOf(items).write(path.c_str(), &why)) << why;
  EXPECT_EQ(readFile(path), once);
}

TEST(ArchiveWriterTest, RoundTripThroughTheReader) {
  const std::vector<Item> items = sampleItems();
  const std::string path = rawarc::tempPath("round.dat");
  std::string why;
  ASSERT_TRUE(writerOf(items).write(path.c_str(), &why)) << why;
  Archive a;
  ASSERT_EQ(a.open(path.c_str(), &why), 1) << why;
  ASSERT_EQ(a.count(), items.size());
  for (uint32_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    EXPECT_EQ(archive_entry_name(*a.entry(i)), it.name);
    if (it.compress) {
      EntryBuffer e = a.readEntry(it.name.c_str(), &why);
      ASSERT_TRUE(e) << it.name << ": " << why;
      EXPECT_EQ(std::vector<uint8_t>(e.data(), e.data() + e.size()), it.content) << it.name;
    } else {
      EXPECT_EQ(a.openStream(it.name.c_str()), it.content.size());
      // The buffer has 8 spare bytes, so readStream must stop at the entry's end on its own.
      std::vector<uint8_t> got(it.content.size() + 8);
      const int32_t n = a.readStream(got.data(), int32_t(got.size()));
      got.resize(size_t(n));
      EXPECT_EQ(got, it.content) << it.name;
    }
  }
}

TEST(ArchiveWriterTest, RefusesBadNames) {
  struct NameCase {
    std::string name;
    bool ok;
  };
  // "abcdefgh.raw" has 12 characters and is accepted, while 13 are refused. The embedded zero
  // could not survive the zero-ended name field.
  const NameCase cases[] = {
      {"", false},
      {"a", true},
      {"abcdefgh.raw", true},
      {"abcdefghi.raw", false},
      {std::string("ab\0cd", 5), false},
  };
  for (const NameCase& c : cases) {
    ArchiveWriter w;
    std::string why;
    const uint8_t byte = 1;
    EXPECT_EQ(w.add(c.name, &byte, 1, true, &why), c.ok) << "name of size " << c.name.size();
    // A reason is given exactly when add refuses.
    EXPECT_EQ(why.empty(), c.ok) << why;
    // A refused add leaves the count unchanged.
    EXPECT_EQ(w.count(), c.ok ? 1u : 0u);
  }
}

TEST(ArchiveWriterTest, WriteReportsAnUncreatableFile) {
  ArchiveWriter w;
  std::string why;
  // The directory part of the path does not exist, so the file cannot be created.
  EXPECT_FALSE(w.write(rawarc::tempPath("no/such/dir/x.dat").c_str(), &why));
  EXPECT_FALSE(why.empty());
}

// Duplicate names are the caller's business: the writer keeps both, the reader finds the first.
TEST(ArchiveWriterTest, KeepsDuplicatesInOrder) {
  ArchiveWriter w;
  const uint8_t one = 1, two = 2;
  // A null why is accepted.
  ASSERT_TRUE(w.add("same", &one, 1, true, nullptr));
  ASSERT_TRUE(w.add("same", &two, 1, true, nullptr));
  const std::string path = rawarc::tempPath("dup.dat");
  ASSERT_TRUE(w.write(path.c_str(), nullptr));
  Archive a;
  ASSERT_EQ(a.open(path.c_str()), 1);
  EXPECT_EQ(a.count(), 2u);
  EntryBuffer e = a.readEntry("same");
  ASSERT_TRUE(e);
  // The reader returns the first "same", whose byte is 1.
  EXPECT_EQ(e.data()[0], 1);
}

}  // namespace
