// datatool pack, list and extract, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../res/raw_archive.h"
#include "res/res.h"
#include "tool_run.h"

namespace {

// Each step is a linear congruential update of the 32-bit seed (wrapping) and keeps bits 16 to 23,
// so the same (n, seed) always gives the same bytes. That is why a later call such as noise(500,
// 3) can check what extract wrote for "good".
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return v;
}

// One row of `datatool list` output, read as whitespace-separated name, packed size, unpacked size
// and kind.
struct ListedEntry {
  std::string name;
  uint64_t packed = 0, unpacked = 0;
  std::string kind;
};

// Lines are parsed in order. A line missing any of the four fields records a failure but is still
// appended, so callers' count checks see every line.
std::vector<ListedEntry> parseList(const std::string& out) {
  std::vector<ListedEntry> entries;
  for (const std::string& line : linesOf(out)) {
    std::istringstream in(line);
    ListedEntry e;
    in >> e.name >> e.packed >> e.unpacked >> e.kind;
    EXPECT_FALSE(in.fail()) << "unreadable list line: " << line;
    entries.push_back(e);
  }
  return entries;
}

// label names the instantiation, flags go right after the archive path, and kind is the word list
// must print for every entry.
struct PackMode {
  const char* label;
  std::vector<std::string> flags;
  const char* kind;
};

// Makes gtest show only the label when it prints a parameter in failure messages.
void PrintTo(const PackMode& m, std::ostream* os) {
  *os << m.label;
}

class PackRoundTrip : public testing::TestWithParam<PackMode> {};

TEST_P(PackRoundTrip, ListAndExtractGiveBackEveryFile) {
  const PackMode& mode = GetParam();
  const std::string dir = freshDir();
  // The subdirectory lets "sub/flat.pal" check that only the base name "flat.pal" is stored in the
  // archive.
  mkdir((dir + "sub").c_str(), 0755);
  struct File {
    std::string path, name;
    std::vector<uint8_t> content;
  };
  // The inputs cover 10000 noisy bytes, a uniform palette-sized file, a zero-byte file and a name
  // of exactly 12 characters. PackCommand.BadInputsWriteNothing shows that 13 characters are
  // refused.
  const std::vector<File> files = {
      {dir + "a.raw", "a.raw", noise(10000, 1)},
      {dir + "sub/flat.pal", "flat.pal", std::vector<uint8_t>(768, 7)},
      {dir + "empty", "empty", {}},
      {dir + "twelve.chars", "twelve.chars", rawarc::bytesOf("twelve")},
  };
  // The mode's flags sit between the archive path and the inputs, e.g. {"pack", ".../out.dat",
  // "--stored", ".../a.raw", ...}.
  std::vector<std::string> args = {"pack", dir + "out.dat"};
  args.insert(args.end(), mode.flags.begin(), mode.flags.end());
  for (const File& f : files) {
    writeBytes(f.path, f.content);
    args.push_back(f.path);
  }
  ASSERT_TRUE(succeeded(runDatatool(args)));

  // The archive opens in the library, in the order given, with the files' base names.
  Archive archive;
  // The library's open returns 1 on success. The entry count must equal the number of inputs
  // given.
  ASSERT_EQ(archive.open((dir + "out.dat").c_str()), 1);
  ASSERT_EQ(archive.count(), files.size());

  const ToolResult list = runDatatool({"list", dir + "out.dat"});
  ASSERT_TRUE(succeeded(list));
  const std::vector<ListedEntry> listed = parseList(list.out);
  ASSERT_EQ(listed.size(), files.size()) << list.out;
  // Index i of the library directory, line i of list and input i must all agree, which checks that
  // pack keeps the argument order.
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchiveEntry* e = archive.entry(uint32_t(i));
    EXPECT_EQ(archive_entry_name(*e), files[i].name);
    EXPECT_EQ(listed[i].name, files[i].name);
    EXPECT_EQ(listed[i].unpacked, files[i].content.size());
    // list must report the directory's packedSize exactly, so the two views of the archive cannot
    // drift apart.
    EXPECT_EQ(listed[i].packed, e->packedSize);
    EXPECT_EQ(listed[i].kind, mode.kind);

    const std::string out = dir + "x_" + files[i].name;
    // Each entry is extracted by name into "x_<name>"; the empty file must come back as zero
    // bytes.
    ASSERT_TRUE(succeeded(runDatatool({"extract", dir + "out.dat", files[i].name, out})));
    EXPECT_EQ(readBytes(out), files[i].content) << files[i].name;
  }
}

// Test names come from the label, so the instantiations end in /zlib and /stored.
INSTANTIATE_TEST_SUITE_P(Modes, PackRoundTrip,
                         testing::Values(PackMode{"zlib", {}, "zlib"},
                                         PackMode{"stored", {"--stored"}, "stored"}),
                         [](const auto& info) { return std::string(info.param.label); });

// "precious" stands for an unrelated file already at the output path. Without --force, pack must
// fail and leave it byte for byte. With --force, it must be replaced by an archive the library can
// read.
TEST(PackCommand, RefusesToReplaceAnArchiveUnlessForced) {
  const std::string dir = freshDir();
  writeBytes(dir + "one", rawarc::bytesOf("1"));
  writeBytes(dir + "out.dat", rawarc::bytesOf("precious"));
  EXPECT_TRUE(failedCleanly(runDatatool({"pack", dir + "out.dat", dir + "one"})));
  EXPECT_EQ(readBytes(dir + "out.dat"), rawarc::bytesOf("precious"));
  ASSERT_TRUE(succeeded(runDatatool({"pack", "--force", dir + "out.dat", dir + "one"})));
  Archive a;
  ASSERT_EQ(a.open((dir + "out.dat").c_str()), 1);
  // readEntry looks the entry up by name; the buffer tests true when found, and data()/size() give
  // the unpacked bytes.
  EntryBuffer e = a.readEntry("one");
  ASSERT_TRUE(e);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.data()), e.size()), "1");
}

// Bad uses of pack: every one fails with one line and writes no archive.
TEST(PackCommand, BadInputsWriteNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // relative to the test directory
  };
  // Every case lists "ok" first, so the failure is caused by a later input. The check on out.dat
  // then shows that accepting earlier files leaves no partial archive behind.
  const Case cases[] = {
      {"name of 13 characters", {"ok", "thirteen.char"}},
      {"two files with one base name", {"ok", "d1/same", "d2/same"}},
      {"missing input", {"ok", "not-there"}},
      {"directory as input", {"ok", "d1"}},
  };
  // Each case gets its own directory with all four candidate inputs, so only the files the case
  // names make a difference.
  for (const Case& c : cases) {
    const std::string dir = freshDir();
    mkdir((dir + "d1").c_str(), 0755);
    mkdir((dir + "d2").c_str(), 0755);
    for (const char* f : {"ok", "thirteen.char", "d1/same", "d2/same"})
      writeBytes(dir + f, rawarc::bytesOf(f));
    std::vector<std::string> args = {"pack", dir + "out.dat"};
    for (const std::string& f : c.files) args.push_back(dir + f);
    EXPECT_TRUE(failedCleanly(runDatatool(args))) << c.label;
    EXPECT_FALSE(fileExists(dir + "out.dat")) << c.label;
  }
}

// Every malformed command line must exit with exactly 2 and one datatool error line. --help must
// succeed and mention each command in the form "datatool <command>".
TEST(DatatoolUsage, WrongUsageFailsWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"pack"},
      {"pack", "out.dat"},
      {"pack", "--shrink", "out.dat", "file"},
      {"list"},
      {"list", "a.dat", "b.dat"},
      {"list", "--force", "a.dat"},
      {"extract", "a.dat", "name"},
      {"quantize", "in.raw", "out.raw"},
      {"topng", "in.raw"},
      {"frompng", "in.png", "out.raw", "16", "extra"},
  };
  for (const auto& args : cases) {
    // Only for failure messages; the empty argument list shows as just "datatool ".
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const ToolResult r = runDatatool(args);
    EXPECT_TRUE(failedCleanly(r)) << "datatool " << shown;
    EXPECT_EQ(r.exitCode, 2) << "datatool " << shown;
  }
  const ToolResult help = runDatatool({"--help"});
  EXPECT_TRUE(succeeded(help));
  for (const char* command : {"pack", "list", "extract", "quantize", "topng", "frompng"})
    EXPECT_NE(help.out.find(std::string("datatool ") + command), std::string::npos) << command;
}

// Damaged archives given to list and extract.
struct BadArchive {
  const char* label;
  std::function<std::vector<uint8_t>()> build;  // empty function: no file at all
  bool listFails;                               // list refuses too (else only extract of "bad")
};

// Two zlib entries, "good" then "bad", from fixed noise, so the undamaged one can be checked byte
// for byte after extraction.
std::vector<uint8_t> twoEntries() {
  return rawarc::build(
      {rawarc::zipped("good", noise(500, 3)), rawarc::zipped("bad", noise(900, 4))});
}

// With listFails true the archive as a whole must be refused. With false only the data of "bad" is
// damaged, so list still works and "good" still extracts.
const BadArchive kBadArchives[] = {
    {"missing file", nullptr, true},
    {"wrong magic",
     [] {
       auto b = twoEntries();
       // Overwrites the archive's first byte so the magic no longer matches.
       b[0] = 'X';
       return b;
     },
     true},
    {"header only", [] { return rawarc::bytesOf("LIB:"); }, true},
    {"directory cut short",
     [] {
       auto b = twoEntries();
       // Drops the last 20 bytes, cutting into the directory.
       b.erase(b.end() - 20, b.end());
       return b;
     },
     true},
    {"entry count far beyond the file",
     [] { return rawarc::build({rawarc::zipped("good", noise(500, 3))}, 100000000); }, true},
    {"entry data past the directory",
     [] {
       rawarc::Record bad = rawarc::zipped("bad", noise(900, 4));
       // The directory now claims 40 more packed bytes than were written for this entry, so its
       // recorded extent runs past the real data.
       bad.packed += 40;
       return rawarc::build({rawarc::zipped("good", noise(500, 3)), bad});
     },
     true},
    {"damaged zlib data",
     [] {
       rawarc::Record bad = rawarc::zipped("bad", noise(900, 4));
       // Flips two adjacent bytes in the middle of the compressed stream. The directory stays
       // valid, so only decompressing "bad" can notice.
       bad.data[bad.data.size() / 2] ^= 0xFF;
       bad.data[bad.data.size() / 2 + 1] ^= 0xFF;
       return rawarc::build({rawarc::zipped("good", noise(500, 3)), bad});
     },
     false},
    {"wrong unpacked size",
     [] {
       rawarc::Record bad = rawarc::zipped("bad", noise(900, 4));
       // The stream is intact and holds 900 bytes, but the directory promises 901, so extract must
       // catch the size mismatch.
       bad.unpacked = 901;
       return rawarc::build({rawarc::zipped("good", noise(500, 3)), bad});
     },
     false},
};

void PrintTo(const BadArchive& c, std::ostream* os) {
  *os << c.label;
}

class BadArchiveCommands : public testing::TestWithParam<BadArchive> {};

TEST_P(BadArchiveCommands, FailWithOneLine) {
  const BadArchive& c = GetParam();
  const std::string dir = freshDir();
  const std::string path = dir + "in.dat";
  // An empty build function writes no file, which gives the "missing file" case.
  if (c.build) writeBytes(path, c.build());
  const ToolResult list = runDatatool({"list", path});
  if (c.listFails) {
    EXPECT_TRUE(failedCleanly(list));
  } else {
    ASSERT_TRUE(succeeded(list));
    // One line per entry, the damaged one included.
    EXPECT_EQ(linesOf(list.out).size(), 2u);
    // The undamaged entry still comes out.
    ASSERT_TRUE(succeeded(runDatatool({"extract", path, "good", dir + "good"})));
    EXPECT_EQ(readBytes(dir + "good"), noise(500, 3));
  }
  // In every case extracting "bad" must fail without leaving even a partial output file.
  EXPECT_TRUE(failedCleanly(runDatatool({"extract", path, "bad", dir + "out"})));
  EXPECT_FALSE(fileExists(dir + "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadArchiveCommands, testing::ValuesIn(kBadArchives),
                         [](const auto& info) {
                           std::string s;
                           // gtest names allow only letters, digits and underscores, so every
                           // other character becomes '_', e.g. "wrong magic" becomes
                           // "wrong_magic".
                           for (const char* p = info.param.label; *p; ++p)
                             s += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return s;
                         });

// Entry names match case-sensitively, so "GOOD" is not found. An existing output is kept unless
// --force is given, which is accepted here before the archive path.
TEST(ExtractCommand, MissingEntryAndExistingOutputAreRefused) {
  const std::string dir = freshDir();
  writeBytes(dir + "in.dat", twoEntries());
  EXPECT_TRUE(failedCleanly(runDatatool({"extract", dir + "in.dat", "GOOD", dir + "o1"})));
  EXPECT_FALSE(fileExists(dir + "o1"));
  writeBytes(dir + "o2", rawarc::bytesOf("keep"));
  EXPECT_TRUE(failedCleanly(runDatatool({"extract", dir + "in.dat", "good", dir + "o2"})));
  EXPECT_EQ(readBytes(dir + "o2"), rawarc::bytesOf("keep"));
  ASSERT_TRUE(succeeded(runDatatool({"extract", "--force", dir + "in.dat", "good", dir + "o2"})));
  EXPECT_EQ(readBytes(dir + "o2"), noise(500, 3));
}

}  // namespace
