// datatool build, run as a program: deterministic archives, progress on stderr, the remix path
// through --sources, refusal to overwrite, and one error line for every bad input.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive_support.h"
#include "image/image.h"
#include "res/res.h"

namespace {

// Every entry of an archive file, decompressed, by name.
std::map<std::string, std::vector<uint8_t>> entriesOf(const std::string& path) {
  // Walks the archive directory by index and reads each entry back by its listed name, so a listed
  // name that cannot be read fails an expectation.
  std::map<std::string, std::vector<uint8_t>> entries;
  Archive archive;
  EXPECT_TRUE(archive.open(path.c_str())) << path;
  for (uint32_t i = 0; i < archive.count(); ++i) {
    const std::string name = archive_entry_name(*archive.entry(i));
    EntryBuffer b = archive.readEntry(name.c_str());
    EXPECT_TRUE(b) << path << ": " << name;
    // Only entries that read back are stored, so a failed read leaves the name absent, and a later
    // at() on that name throws.
    if (b) entries[name].assign(b.data(), b.data() + b.size());
  }
  return entries;
}

// One default build shared by the suite; its sources folder is the model for the remix cases.
class BuildCommand : public testing::Test {
 protected:
  // The default build runs once for the whole suite. Its folder and result live on the heap behind
  // static pointers, because SetUpTestSuite is static and both must outlive every test.
  static void SetUpTestSuite() {
    dir_ = new std::string(makeTempDir("build"));
    result_ = new RunResult(runDatatool({"build", *dir_}));
  }
  // Deletes the shared build's folder, so no test may rely on paths into it surviving the suite.
  static void TearDownTestSuite() {
    removeTree(*dir_);
    delete dir_;
    delete result_;
  }
  // Each test stops at once if the shared build failed, rather than reporting a string of missing
  // files.
  void SetUp() override { ASSERT_EQ(result_->exitCode, 0) << result_->err; }

  // A copy of the default sources in a new folder, for a case to change.
  static std::string copyOfSources() {
    // A fresh folder on each call, so cases that edit their copy touch neither the shared sources
    // nor each other.
    const std::string copy = makeTempDir("sources");
    copyFiles(*dir_ + "sources", copy);
    return copy;
  }

  static std::string* dir_;
  static RunResult* result_;
};

// Set by SetUpTestSuite and freed by TearDownTestSuite.
std::string* BuildCommand::dir_ = nullptr;
RunResult* BuildCommand::result_ = nullptr;

TEST_F(BuildCommand, WritesSourcesEntriesAndArchivesWithAProgressLinePerStep) {
  EXPECT_TRUE(result_->out.empty()) << result_->out;
  const std::vector<std::string> lines = splitLines(result_->err);
  // Generate pictures and strips, compose, three conversions, two archives, done.
  EXPECT_GE(lines.size(), 8u) << result_->err;
  // rfind at position 0 matches only at the start, so this checks a prefix: a successful build
  // writes nothing to stderr except progress lines.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("build: ", 0), 0u) << line;
  // Generated inputs go under sources, converted files under entries, and the two archives sit at
  // the top of the output folder.
  for (const char* f :
       {"sources/logo.png", "sources/velmor.png", "sources/2b.xm", "entries/logo.raw",
        "entries/velmor.dat", "entries/2b.gm", "tavik1.dat", "tavik2.dat"})
    EXPECT_TRUE(pathExists(*dir_ + f)) << f;
  // Each archive entry is its converted file, unchanged.
  for (const char* archive : {"tavik1.dat", "tavik2.dat"})
    for (const auto& [name, content] : entriesOf(*dir_ + archive))
      EXPECT_TRUE(content == readFile(*dir_ + "entries/" + name)) << name;
}

TEST_F(BuildCommand, TwoBuildsGiveByteIdenticalArchives) {
  // A second build in its own folder, compared byte for byte with the shared one.
  const std::string again = makeTempDir("again");
  const RunResult r = runDatatool({"build", again});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* archive : {"tavik1.dat", "tavik2.dat"}) {
    const std::vector<uint8_t> first = readFile(*dir_ + archive);
    // An empty first archive would make the comparison below pass trivially.
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == readFile(again + archive)) << archive << " differs between two builds";
  }
  removeTree(again);
}

TEST_F(BuildCommand, ReplacedSourcesChangeOnlyTheirOwnEntries) {
  const std::string sources = copyOfSources();
  // A new text screen: a palettised 320x200 picture with a 2-entry palette and a stripe pattern.
  std::vector<uint8_t> text(320 * 200);
  // Row y uses palette entry 1 when y is a multiple of 10 and entry 0 otherwise, so rows 0, 10, 20
  // and so on form stripes.
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t((i / 320) % 10 == 0 ? 1 : 0);
  // Two palette entries of 3 bytes each: black and a grey of level 60.
  writePng(sources + "txt3.png", 320, 200, PNG_COLOR_TYPE_PALETTE, 8, text, {0, 0, 0, 60, 60, 60});
  // A shorter walk would not loop in the show, so the replacement keeps the 33 frames.
  std::vector<uint8_t> walk(192 * 128 * 33);
  // Levels cycle through 0..32 in steps of 7, so neighbouring bytes differ and a misplaced frame
  // shows.
  for (size_t i = 0; i < walk.size(); ++i) walk[i] = uint8_t((i * 7) % 33);
  // 33 frames of 192x128 stacked vertically in one greyscale PNG, 4224 rows high.
  writePng(sources + "ukko.png", 192, 128 * 33, PNG_COLOR_TYPE_GRAY, 8, walk);

  const std::string out = makeTempDir("remix");
  // --sources makes the build read the edited copy, and the output folder starts empty.
  const RunResult r = runDatatool({"build", out, "--sources", sources});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Nothing is generated into a build that takes its sources from a folder.
  EXPECT_FALSE(pathExists(out + "sources"));

  for (const char* archive : {"tavik1.dat", "tavik2.dat"}) {
    const auto before = entriesOf(*dir_ + archive);
    const auto after = entriesOf(out + archive);
    ASSERT_EQ(before.size(), after.size()) << archive;
    for (const auto& [name, content] : before) {
      // The two replaced entries are checked in detail below; every other entry must match the
      // default build byte for byte.
      if (name == "txt3.raw" || name == "ukko.dat") continue;
      EXPECT_TRUE(after.at(name) == content) << name << " changed with other sources";
    }
  }
  const std::vector<uint8_t> txt3 = entriesOf(out + "tavik1.dat").at("txt3.raw");
  // Checked before decoding, because fromHsi is given only a pointer and no length.
  ASSERT_TRUE(hsiCheck(txt3.data(), txt3.size()));
  const Image p = Image::fromHsi(txt3.data());
  // The 2-entry source palette comes out with 256 entries, so its first 9 bytes are the two given
  // colours followed by black.
  EXPECT_EQ(p.paletteCount, 256);  // padded with black
  EXPECT_EQ(std::vector<uint8_t>(p.palette, p.palette + 9),
            std::vector<uint8_t>({0, 0, 0, 60, 60, 60, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(p.pixels, p.pixels + text.size()), text);

  const std::vector<uint8_t> ukko = entriesOf(out + "tavik2.dat").at("ukko.dat");
  // Each frame is 24704 bytes: a 128-byte header, then 192 x 128 = 24576 level bytes. Frame f's
  // levels therefore start at f x 24704 + 128.
  ASSERT_EQ(ukko.size(), 33u * 24704);
  for (size_t f = 0; f < 33; ++f)
    EXPECT_TRUE(std::equal(walk.begin() + f * 24576, walk.begin() + (f + 1) * 24576,
                           ukko.begin() + f * 24704 + 128))
        << "frame " << f;
  removeTree(sources);
  removeTree(out);
}

TEST_F(BuildCommand, RefusesToReplaceArchivesWithoutForce) {
  const std::vector<uint8_t> before = readFile(*dir_ + "tavik1.dat");
  // Building again into the folder that already holds the archives must be refused.
  const RunResult refused = runDatatool({"build", *dir_});
  EXPECT_TRUE(failedWithOneLine(refused));
  // A single stderr line means the refusal came before the first progress line.
  EXPECT_EQ(splitLines(refused.err).size(), 1u) << "work started before the refusal";
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_TRUE(readFile(*dir_ + "tavik1.dat") == before);

  // A user's edited sources are not overwritten either: only the archives are in the way here.
  const std::string out = makeTempDir("edited");
  // A hand-made folder whose sources already exist but which holds no archives.
  mkdir((out + "sources").c_str(), 0755);
  copyFiles(*dir_ + "sources", out + "sources");
  // Without --sources the build would generate into the existing sources folder, and it refuses.
  EXPECT_TRUE(failedWithOneLine(runDatatool({"build", out})));

  // With --sources the copied files are read rather than regenerated, so the archives must equal
  // the shared build's byte for byte.
  const RunResult forced = runDatatool({"build", out, "--sources", out + "sources", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_TRUE(readFile(out + "tavik1.dat") == before);
  removeTree(out);
}

// Bad invocations and bad sources folders: one error line, no archive written.
TEST_F(BuildCommand, BadInputGivesOneLineAndNoArchive) {
  struct Case {
    std::string what;
    std::vector<std::string> args;  // "OUT" is replaced by a fresh output folder path
    std::string mention;            // the error line names this
  };
  const std::string scratch = makeTempDir("bad");
  const std::string notADir = scratch + "plain-file";
  // A plain three-byte file, used where a folder is expected.
  writeFile(notADir, {1, 2, 3});
  const std::string empty = scratch + "empty/";
  mkdir(empty.c_str(), 0755);

  // Makes a sources folder named by tag from the default sources, with one file replaced by the
  // given bytes, or deleted when bytes is null.
  auto sourcesWith = [&](const std::string& tag, const std::string& file,
                         const std::vector<uint8_t>* bytes) {
    const std::string dir = scratch + tag + "/";
    mkdir(dir.c_str(), 0755);
    copyFiles(*dir_ + "sources", dir);
    if (bytes)
      writeFile(dir + file, *bytes);
    else
      std::remove((dir + file).c_str());
    return dir;
  };
  // Twelve ASCII bytes that form neither a PNG nor a music module.
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', 'y', 't', 'h', 'i', 'n', 'g'};
  const std::string noMusic = sourcesWith("nomusic", "2b.xm", nullptr);
  const std::string noLogo = sourcesWith("nologo", "logo.png", nullptr);
  const std::string badPicture = sourcesWith("badpicture", "kello.png", &garbage);
  const std::string badMusic = sourcesWith("badmusic", "2b.xm", &garbage);
  // cage.png is deleted and then rewritten 191 columns wide with 120 frames, one column short of
  // the 192 that strips use.
  const std::string narrowStrip = sourcesWith("narrow", "cage.png", nullptr);
  writePng(narrowStrip + "cage.png", 191, 128 * 120, PNG_COLOR_TYPE_GRAY, 8,
           std::vector<uint8_t>(191 * 128 * 120, 3));
  // velmor.png gets only 10 frames; the expected error names 72, the frame count the build asks
  // for.
  const std::string shortStrip = sourcesWith("short", "velmor.png", nullptr);
  writePng(shortStrip + "velmor.png", 192, 128 * 10, PNG_COLOR_TYPE_GRAY, 8,
           std::vector<uint8_t>(192 * 128 * 10, 3));

  const std::vector<Case> cases = {
      {"no output folder", {}, "usage"},
      {"two output folders", {"OUT", "OUT2"}, "usage"},
      {"--sources without a folder", {"OUT", "--sources"}, "usage"},
      {"--sources twice", {"OUT", "--sources", empty, "--sources", empty}, "usage"},
      {"unknown flag", {"OUT", "--stored"}, "usage"},
      {"empty output folder name", {""}, "empty"},
      {"empty sources folder name", {"OUT", "--sources", ""}, "empty"},
      {"output is a file", {notADir}, "not a directory"},
      {"output's parent is missing", {scratch + "missing/deeper"}, "cannot create"},
      {"sources folder missing", {"OUT", "--sources", scratch + "nowhere"}, "nowhere"},
      {"sources folder is a file", {"OUT", "--sources", notADir}, "not a directory"},
      {"sources folder empty", {"OUT", "--sources", empty}, "missing"},
      {"a picture missing", {"OUT", "--sources", noLogo}, "logo.png"},
      {"no music", {"OUT", "--sources", noMusic}, "2b.xm"},
      {"a picture that is no PNG", {"OUT", "--sources", badPicture}, "kello.png"},
      {"music that is no module", {"OUT", "--sources", badMusic}, "2b.xm"},
      {"strip 191 wide", {"OUT", "--sources", narrowStrip}, "cage.png"},
      {"strip of 10 frames for 72", {"OUT", "--sources", shortStrip}, "72"},
  };
  // Each case gets its own output path, which is never created here, so leftovers from one case
  // cannot affect another.
  int serial = 0;
  for (const Case& c : cases) {
    const std::string out = scratch + "out" + std::to_string(serial++) + "/";
    std::vector<std::string> args = {"build"};
    for (const std::string& a : c.args)
      args.push_back(a == "OUT" ? out : a == "OUT2" ? out + "2" : a);
    const RunResult r = runDatatool(args);
    EXPECT_TRUE(failedWithOneLine(r)) << c.what;
    // Empty when stderr had no lines; failedWithOneLine has already reported that case.
    const std::string last = splitLines(r.err).empty() ? "" : splitLines(r.err).back();
    EXPECT_NE(last.find(c.mention), std::string::npos) << c.what << ": " << last;
    // No archive may appear for any bad input, including errors found late in the build.
    EXPECT_FALSE(pathExists(out + "tavik1.dat")) << c.what;
    EXPECT_FALSE(pathExists(out + "tavik2.dat")) << c.what;
  }
  removeTree(scratch);
}

}  // namespace
