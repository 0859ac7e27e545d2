// Damaged and hostile archives: the reader refuses them without reading outside the file or its
// buffers, and without allocating what a field merely claims.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "raw_archive.h"
#include "res/res.h"

using rawarc::bytesOf;
using rawarc::Record;
using rawarc::stored;
using rawarc::zipped;

namespace {

// IsRefusedSafely returns right after the OpenFails checks, so a ReadFails or StreamFails case
// must still open, and the test asserts that before checking anything else.
enum class Expect {
  OpenFails,    // open returns 0 and the Archive stays closed
  ReadFails,    // open succeeds, "ok" reads, readEntry("bad") is empty, "ok" still reads
  StreamFails,  // open succeeds, openStream("bad") is 0
};

// The label becomes both the printed parameter (PrintTo) and the test's name (caseName). build is
// called inside the test, so each run gets freshly laid-out bytes.
struct Case {
  const char* label;
  std::function<std::vector<uint8_t>()> build;
  Expect expect;
};

// kOkContent is the content of the good entry and also of several damaged "bad" entries, so a
// ReadFails case can compare the "ok" read against it byte for byte.
const std::vector<uint8_t> kOkContent = bytesOf("this entry is fine, fine, fine");

// Two compressed entries with "ok" first. The magic cases patch these bytes, and
// CutAtEveryLengthStaysSafe cuts them.
std::vector<uint8_t> goodArchive() {
  return rawarc::build({zipped("ok", kOkContent), zipped("bad", bytesOf("hello hello hello"))});
}

// The archive of one good entry "ok" and then `bad`.
std::vector<uint8_t> withBad(const Record& bad) {
  // build lays the data out in record order, so "ok" starts at offset 8 and bad's data follows it.
  return rawarc::build({zipped("ok", kOkContent), bad});
}

// Taking the Record by value leaves the caller's copy untouched. at() throws std::out_of_range
// when `at` lies past the data.
Record flipByte(Record r, size_t at) {
  r.data.at(at) ^= 0x5A;
  return r;
}

// Cases that break the header or directory expect OpenFails. The others keep both intact and
// damage only "bad", so "ok" must still read.
const Case kCases[] = {
    {"empty file", [] { return std::vector<uint8_t>{}; }, Expect::OpenFails},
    {"header cut short", [] { return bytesOf("LIB:\x01"); }, Expect::OpenFails},
    {"magic only", [] { return bytesOf("LIB:"); }, Expect::OpenFails},
    {"wrong magic",
     [] {
       // b[3] is the ':' of "LIB:". Swapping it keeps the file's length and layout.
       auto b = goodArchive();
       b[3] = ';';
       return b;
     },
     Expect::OpenFails},
    {"lower-case magic",
     [] {
       auto b = goodArchive();
       // Only the case of the first letter differs, so the magic check must be case-sensitive.
       b[0] = 'l';
       return b;
     },
     Expect::OpenFails},
    {"directory larger than the file", [] { return rawarc::build({stored("a", bytesOf("x"))}, 2); },
     Expect::OpenFails},
    {"directory would overlap the header",
     [] {
       // 8 + 32 bytes: one record fits, but two would reach into the header.
       return rawarc::build({stored("a", {})}, 2);
     },
     Expect::OpenFails},
    {"entry count huge", [] { return rawarc::build({stored("a", bytesOf("x"))}, 0xFFFFFFFF); },
     Expect::OpenFails},
    {"entry count one more than the file holds",
     [] {
       // A count of 3 places the directory in the last 96 bytes, but only two 32-byte records and
       // the data of "a" follow the 8-byte header.
       return rawarc::build({zipped("a", bytesOf("xyz")), stored("b", {})}, 3);
     },
     Expect::OpenFails},
    {"compressed data runs past the directory",
     [] {
       Record r = zipped("bad", bytesOf("abcabcabc"));
       // The data sits directly before the directory, so one extra packed byte would make the
       // directory's first byte part of the entry.
       r.packed += 1;
       return withBad(r);
     },
     Expect::ReadFails},
    {"compressed data runs past the file",
     [] {
       Record r = zipped("bad", bytesOf("abcabcabc"));
       // The claimed size alone is far beyond the file's length.
       r.packed = 0xFFFFFF00;
       return withBad(r);
     },
     Expect::ReadFails},
    {"earlier packed sizes push the offset past 4 GiB",
     [] {
       Record big = stored("big", {});
       // Each offset is 8 plus the earlier packed sizes. For "bad" that is 8 + packed(ok) +
       // 0xFFFFFFF8, which wrapped to 32 bits is exactly packed(ok), a position inside the file.
       big.packed = 0xFFFFFFF8;
       return rawarc::build({zipped("ok", kOkContent), big, zipped("bad", bytesOf("x"))});
     },
     Expect::ReadFails},
    {"stored data runs past the directory",
     [] {
       Record r = stored("bad", bytesOf("0123456789"));
       // Ten bytes are written but 11 are claimed, so the stream would end on the directory's
       // first byte.
       r.packed = 11;
       return withBad(r);
     },
     Expect::StreamFails},
    {"stored data offset past the file",
     [] {
       Record big = stored("big", {});
       // "bad" would start at 8 + 0x7FFFFFFF in a file of 73 bytes: the 8-byte header, 1 data byte
       // and a 64-byte directory.
       big.packed = 0x7FFFFFFF;
       return rawarc::build({big, stored("bad", bytesOf("x"))});
     },
     Expect::StreamFails},
    {"deflate data corrupted", [] { return withBad(flipByte(zipped("bad", kOkContent), 4)); },
     Expect::ReadFails},
    {"zlib header corrupted", [] { return withBad(flipByte(zipped("bad", kOkContent), 0)); },
     Expect::ReadFails},
    {"checksum corrupted",
     [] {
       Record r = zipped("bad", kOkContent);
       // The last byte of a zlib stream is the low byte of its big-endian Adler-32, so the content
       // inflates whole and only the check fails.
       return withBad(flipByte(r, r.data.size() - 1));
     },
     Expect::ReadFails},
    {"zlib stream cut short",
     [] {
       Record r = zipped("bad", kOkContent);
       r.data.erase(r.data.end() - 3, r.data.end());
       // Lowering packed to match keeps the entry in bounds, so only the stream itself is short,
       // missing three checksum bytes.
       r.packed -= 3;
       return withBad(r);
     },
     Expect::ReadFails},
    {"compressed entry of packed size 0",
     [] {
       Record r = zipped("bad", {});
       r.data.clear();
       // compress still writes a stream for empty content. Clearing it leaves a compressed entry
       // with no bytes at all, and unpacked is already 0.
       r.packed = 0;
       return withBad(r);
     },
     Expect::ReadFails},
    {"unpacked size too small",
     [] {
       Record r = zipped("bad", kOkContent);
       // The valid stream then yields one byte more than stated.
       r.unpacked -= 1;
       return withBad(r);
     },
     Expect::ReadFails},
    {"unpacked size too large",
     [] {
       Record r = zipped("bad", kOkContent);
       // The valid stream then ends one byte short of the stated size.
       r.unpacked += 1;
       return withBad(r);
     },
     Expect::ReadFails},
    {"unpacked size far beyond what the packed bytes can give",
     [] {
       Record r = zipped("bad", kOkContent);
       // The packed bytes are still the valid stream of kOkContent; only the stated size is wrong,
       // by nearly 4 GiB.
       r.unpacked = 0xFFFFFFF0;
       return withBad(r);
     },
     Expect::ReadFails},
    {"stored bytes flagged as compressed",
     [] {
       Record r = stored("bad", kOkContent);
       // Setting bit 0 makes the reader look for a zlib header at the start of raw bytes.
       r.flags = 1;
       return withBad(r);
     },
     Expect::ReadFails},
};

// gtest finds PrintTo by argument-dependent lookup, so failure messages show the label instead of
// the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

class DamagedArchive : public testing::TestWithParam<Case> {};

TEST_P(DamagedArchive, IsRefusedSafely) {
  const Case& c = GetParam();
  // The leaf is shared, but tempPath adds the test name, which includes the case name with '/'
  // replaced, so each case writes its own file.
  const std::string path = rawarc::writeFile("damaged.dat", c.build());
  Archive a;
  std::string why;
  const int opened = a.open(path.c_str(), &why);
  if (c.expect == Expect::OpenFails) {
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(a.count(), 0u);
    // A refused open must also say why.
    EXPECT_NE(why, "");
    EXPECT_FALSE(a.readEntry("a"));
    return;
  }
  // The remaining kinds need an open Archive. The message shows the reason open gave.
  ASSERT_EQ(opened, 1) << why;
  if (c.expect == Expect::ReadFails) {
    // Clearing first means the check below sees only what readEntry("bad") reported.
    why.clear();
    EXPECT_FALSE(a.readEntry("bad", &why));
    EXPECT_NE(why, "");
    // Reading "ok" after the failed read shows the failure left the Archive usable.
    EntryBuffer ok = a.readEntry("ok");
    ASSERT_TRUE(ok) << "the Archive stays usable";
    EXPECT_EQ(std::vector<uint8_t>(ok.data(), ok.data() + ok.size()), kOkContent);
  } else {
    EXPECT_EQ(a.openStream("bad"), 0u);
    char buf[16];
    // After a refused openStream, no stream is left to read from.
    EXPECT_EQ(a.readStream(buf, sizeof buf), 0);
  }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string s;
  // gtest names take only letters, digits and '_', so "lower-case magic" becomes
  // "lower_case_magic". The uint8_t cast keeps isalnum's argument in range for bytes above 127.
  for (const char* p = info.param.label; *p; ++p) s += std::isalnum(uint8_t(*p)) ? *p : '_';
  return s;
}

// This registers one test per kCases element, each named by caseName.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchive, testing::ValuesIn(kCases), caseName);

TEST(DamagedArchiveFile, MissingFileDoesNotOpen) {
  Archive a;
  EXPECT_EQ(a.open(rawarc::tempPath("no-such-file.dat").c_str()), 0);
  EXPECT_FALSE(a.isOpen());
}

// An archive cut anywhere: whatever the reader makes of the remains, it neither crashes nor hands
// out content that is not the entry's own.
TEST(DamagedArchiveFile, CutAtEveryLengthStaysSafe) {
  const std::vector<uint8_t> whole = goodArchive();
  // Only proper prefixes are tried, from the empty file up to one byte short.
  for (size_t len = 0; len < whole.size(); ++len) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(len));
    const std::string path = rawarc::writeFile("cut.dat", cut);
    Archive a;
    // A refused open is an acceptable outcome for a cut file, so that length is skipped.
    if (!a.open(path.c_str())) continue;
    // The directory sits at the end of the file, so every cut removes part of it; any entry still
    // handed back would rest on a misplaced directory.
    for (const char* name : {"ok", "bad"}) {
      EntryBuffer b = a.readEntry(name);
      if (b) {
        ADD_FAILURE() << "cut to " << len << " bytes, yet \"" << name << "\" read back";
      }
    }
  }
}

}  // namespace
