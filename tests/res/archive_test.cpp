// Lookup and read rules of Archive over archives laid out by the tests' own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_archive.h"
#include "res/res.h"

using rawarc::bytesOf;
using rawarc::Record;
using rawarc::stored;
using rawarc::zipped;

namespace {

std::string contentOf(const EntryBuffer& b) {
  return b ? std::string(reinterpret_cast<const char*>(b.data()), b.size()) : std::string("<null>");
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t(seed >> 16);
  }
  return v;
}

// Reads the whole stored entry through openStream/readStream in pieces of `step` bytes.
std::vector<uint8_t> streamAll(Archive& a, const char* name, int32_t step) {
  std::vector<uint8_t> out;
  uint32_t size = a.openStream(name);
  std::vector<uint8_t> piece(size_t(step) + 1);
  while (true) {
    int32_t got = a.readStream(piece.data(), step);
    if (got == 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + got);
  }
  EXPECT_EQ(out.size(), size);
  return out;
}

class ArchiveRules : public testing::Test {
 protected:
  void openWith(const std::vector<Record>& records) {
    path_ = rawarc::writeFile("a.dat", rawarc::build(records));
    std::string why;
    ASSERT_EQ(archive_.open(path_.c_str(), &why), 1) << why;
  }
  std::string path_;
  Archive archive_;
};

TEST_F(ArchiveRules, EmptyArchiveOpensAndFindsNothing) {
  openWith({});
  EXPECT_TRUE(archive_.isOpen());
  EXPECT_EQ(archive_.count(), 0u);
  EXPECT_EQ(archive_.find("a"), nullptr);
  EXPECT_EQ(archive_.find(""), nullptr);
  EXPECT_FALSE(archive_.readEntry("a"));
  EXPECT_EQ(archive_.openStream("a"), 0u);
}

// Entry data sits back to back after the 8-byte header; mixing stored and compressed entries of
// odd sizes shows that each offset is the sum of the packed sizes before it.
TEST_F(ArchiveRules, OffsetsAreSumsOfPackedSizes) {
  const auto a = pattern(1, 1), b = pattern(777, 2), c = pattern(3000, 3), d = pattern(5, 4);
  openWith({stored("one", a), zipped("two", b), stored("three", c), zipped("four", d)});
  EXPECT_EQ(archive_.count(), 4u);
  EntryBuffer two = archive_.readEntry("two");
  EntryBuffer four = archive_.readEntry("four");
  ASSERT_TRUE(two);
  ASSERT_TRUE(four);
  EXPECT_EQ(std::vector<uint8_t>(two.data(), two.data() + two.size()), b);
  EXPECT_EQ(std::vector<uint8_t>(four.data(), four.data() + four.size()), d);
  EXPECT_EQ(streamAll(archive_, "one", 64), a);
  EXPECT_EQ(streamAll(archive_, "three", 1000), c);
}

TEST_F(ArchiveRules, FirstOfDuplicateNamesWins) {
  openWith({zipped("dup", bytesOf("first")), zipped("dup", bytesOf("second")),
            stored("mixed", bytesOf("stored later")), zipped("mixed", bytesOf("zipped later"))});
  EXPECT_EQ(contentOf(archive_.readEntry("dup")), "first");
  // The first "mixed" is stored: readEntry refuses it even though a compressed one follows.
  EXPECT_FALSE(archive_.readEntry("mixed"));
  EXPECT_EQ(archive_.openStream("mixed"), 12u);
  EXPECT_EQ(archive_.find("dup"), archive_.entry(0));
}

TEST_F(ArchiveRules, NamesMatchExactlyAndCaseSensitively) {
  openWith({zipped("logo.raw", bytesOf("L")), zipped("LOGO2.RAW", bytesOf("U"))});
  struct Probe {
    const char* name;
    const char* expect;
  };
  const Probe probes[] = {
      {"logo.raw", "L"},       {"LOGO.RAW", "<null>"},  {"Logo.raw", "<null>"},
      {"logo.ra", "<null>"},   {"logo.raw2", "<null>"}, {"LOGO2.RAW", "U"},
      {"logo2.raw", "<null>"}, {"", "<null>"},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(contentOf(archive_.readEntry(p.name)), p.expect) << "request \"" << p.name << "\"";
}

TEST_F(ArchiveRules, EachOperationTakesOnlyItsKind) {
  openWith({stored("plain", bytesOf("abc")), zipped("packed", bytesOf("xyz"))});
  EXPECT_FALSE(archive_.readEntry("plain"));
  EXPECT_EQ(archive_.openStream("packed"), 0u);
  EXPECT_EQ(contentOf(archive_.readEntry("packed")), "xyz");
  EXPECT_EQ(archive_.openStream("plain"), 3u);
}

// Only bit 0 of the flags decides the kind.
TEST_F(ArchiveRules, OtherFlagBitsCarryNothing) {
  Record s = stored("s", bytesOf("stored"));
  s.flags = 0xFE;
  Record z = zipped("z", bytesOf("zipped"));
  z.flags = 0x81;
  openWith({s, z});
  EXPECT_EQ(archive_.openStream("s"), 6u);
  EXPECT_EQ(contentOf(archive_.readEntry("z")), "zipped");
}

TEST_F(ArchiveRules, EmptyStoredEntryStreamsNothing) {
  openWith({stored("empty", {}), stored("after", bytesOf("12345"))});
  EXPECT_EQ(archive_.openStream("empty"), 0u);
  char c = 'x';
  EXPECT_EQ(archive_.readStream(&c, 1), 0);
  EXPECT_EQ(archive_.openStream("after"), 5u);
}

TEST_F(ArchiveRules, ReadStreamClampsToWhatRemainsThenReturnsZero) {
  openWith({stored("head", bytesOf("HEAD")), stored("body", bytesOf("0123456789")),
            stored("tail", bytesOf("TAIL"))});
  ASSERT_EQ(archive_.openStream("body"), 10u);
  char buf[32] = {};
  EXPECT_EQ(archive_.readStream(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(archive_.readStream(buf, 0), 0);
  EXPECT_EQ(archive_.readStream(buf, -5), 0);
  // Asking for more than remains gives the rest of this entry, not the next entry's bytes.
  EXPECT_EQ(archive_.readStream(buf, 32), 6);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(archive_.readStream(buf, 32), 0);
  EXPECT_EQ(archive_.readStream(buf, 1), 0);
}

TEST_F(ArchiveRules, TwoReadsGiveIndependentBuffers) {
  openWith({zipped("pic", pattern(100, 9))});
  EntryBuffer first = archive_.readEntry("pic");
  EntryBuffer second = archive_.readEntry("pic");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.data(), second.data());
  const std::vector<uint8_t> before(second.data(), second.data() + second.size());
  std::fill(first.data(), first.data() + first.size(), 0xAA);
  EXPECT_EQ(std::vector<uint8_t>(second.data(), second.data() + second.size()), before);
}

TEST_F(ArchiveRules, EntryBufferHasZeroGuardsAroundTheContent) {
  openWith({zipped("pic", std::vector<uint8_t>(300, 0xFF)), zipped("none", {})});
  EntryBuffer b = archive_.readEntry("pic");
  ASSERT_TRUE(b);
  ASSERT_EQ(b.size(), 300u);
  for (size_t i = 1; i <= kEntryGuard; ++i) {
    ASSERT_EQ(b.data()[-ptrdiff_t(i)], 0) << "before, at -" << i;
    ASSERT_EQ(b.data()[b.size() - 1 + i], 0) << "after, at +" << i;
  }
  EXPECT_EQ(b.data()[0], 0xFF);
  EXPECT_EQ(b.data()[299], 0xFF);
  // An empty entry is a real (non-null) buffer of size 0.
  EntryBuffer none = archive_.readEntry("none");
  EXPECT_TRUE(none);
  EXPECT_EQ(none.size(), 0u);
}

TEST(EntryBufferTest, MoveTransfersOwnershipAndResetEmpties) {
  EntryBuffer a = EntryBuffer::allocate(16);
  ASSERT_TRUE(a);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(a.data()[i], 0);
  uint8_t* p = a.data();
  EntryBuffer b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.data(), p);
  EntryBuffer c;
  c = std::move(b);
  EXPECT_EQ(c.data(), p);
  EXPECT_EQ(c.size(), 16u);
  c.reset();
  EXPECT_FALSE(c);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_FALSE(EntryBuffer::allocate(SIZE_MAX));
}

TEST_F(ArchiveRules, CloseIsHarmlessTwiceAndStopsEverything) {
  Archive never;
  never.close();
  never.close();
  EXPECT_FALSE(never.isOpen());
  EXPECT_FALSE(never.readEntry("x"));
  EXPECT_EQ(never.openStream("x"), 0u);

  openWith({stored("s", bytesOf("stream")), zipped("z", bytesOf("zip"))});
  ASSERT_EQ(archive_.openStream("s"), 6u);
  archive_.close();
  archive_.close();
  EXPECT_FALSE(archive_.isOpen());
  EXPECT_EQ(archive_.count(), 0u);
  EXPECT_EQ(archive_.entry(0), nullptr);
  char buf[8];
  EXPECT_EQ(archive_.readStream(buf, 8), 0);  // the stream died with the file
  EXPECT_FALSE(archive_.readEntry("z"));
  // And it opens again.
  ASSERT_EQ(archive_.open(path_.c_str()), 1);
  EXPECT_EQ(contentOf(archive_.readEntry("z")), "zip");
}

TEST_F(ArchiveRules, OpeningAnotherFileReplacesTheFirst) {
  openWith({zipped("a", bytesOf("from first"))});
  const std::string second =
      rawarc::writeFile("b.dat", rawarc::build({zipped("b", bytesOf("from second"))}));
  ASSERT_EQ(archive_.open(second.c_str()), 1);
  EXPECT_FALSE(archive_.readEntry("a"));
  EXPECT_EQ(contentOf(archive_.readEntry("b")), "from second");
  // A failed open leaves the Archive closed, not holding the earlier file.
  EXPECT_EQ(archive_.open((path_ + ".missing").c_str()), 0);
  EXPECT_FALSE(archive_.isOpen());
  EXPECT_FALSE(archive_.readEntry("b"));
}

// Reserved bytes and whatever follows the name's zero byte are ignored.
TEST_F(ArchiveRules, ReaderIgnoresReservedBytesAndNameTail) {
  Record r = zipped("pal", bytesOf("palette"));
  for (int i = 0; i < 10; ++i) r.reserved[i] = uint8_t(0xA0 + i);
  r.name[5] = 'Q';  // after "pal\0" and one more zero
  r.name[12] = 'Z';
  openWith({r});
  EXPECT_EQ(contentOf(archive_.readEntry("pal")), "palette");
  EXPECT_EQ(archive_entry_name(*archive_.entry(0)), "pal");
}

// A damaged record whose 13-byte name field holds no zero byte: the name ends with the field.
// The flags byte right after it spells 'N', so a comparison that ran on would match "...MN".
TEST_F(ArchiveRules, UnterminatedNameEndsWithItsField) {
  Record r = stored("ABCDEFGHIJKLM", bytesOf("data"));
  r.flags = 'N';  // bit 0 clear: stored
  openWith({r});
  EXPECT_EQ(archive_entry_name(*archive_.entry(0)), "ABCDEFGHIJKLM");
  EXPECT_EQ(archive_.find("ABCDEFGHIJKLMN"), nullptr);
  EXPECT_EQ(archive_.find("ABCDEFGHIJKL"), nullptr);
  EXPECT_EQ(archive_.find("ABCDEFGHIJKLM"), archive_.entry(0));
  EXPECT_EQ(archive_.openStream("ABCDEFGHIJKLM"), 4u);
}

}  // namespace
