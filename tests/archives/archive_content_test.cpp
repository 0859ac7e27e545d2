// The two archives the build puts beside the programs, opened with the show's own reader: every
// entry the show reads is there and compressed, and every picture, palette, strip and the music
// have the shapes and value ranges the scenes rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_support.h"
#include "image/image.h"
#include "res/res.h"
#include "music/music.h"

namespace {

// The thirteen parade pictures, in the order both the archive and the parade checks expect. A
// static, so the list is built once.
const std::vector<std::string>& paradeNames() {
  static const std::vector<std::string> names = {
      "boots.raw", "ankka.raw", "possu.raw", "pill1.raw", "maila.raw", "leipa.raw", "nyrkki.raw",
      "hattu.raw", "kello.raw", "pill2.raw", "lento.raw", "sormi.raw", "kukko.raw"};
  return names;
}

// txt1.raw to txt7.raw.
std::vector<std::string> textNames() {
  std::vector<std::string> names;
  for (int k = 1; k <= 7; ++k) names.push_back("txt" + std::to_string(k) + ".raw");
  return names;
}

// The entries of each archive, in the order the build writes them.
std::vector<std::string> pictureArchiveNames() {
  std::vector<std::string> names = {"logo.raw", "logotaus.raw"};
  for (const std::string& n : paradeNames()) names.push_back(n);
  for (const char* n : {"tausta2.raw", "tausta3.raw", "tausta4.raw", "tausta5.raw", "tarnik3.raw",
                        "kosmuna.raw", "kalrodin.raw", "cagepal.raw", "cagepal2.raw",
                        "cagepal3.raw", "cagepal4.raw", "cagepal5.raw", "cagepal6.raw"})
    names.push_back(n);
  for (const std::string& n : textNames()) names.push_back(n);
  names.push_back("cred1.raw");
  names.push_back("2b.gm");
  return names;
}

// The second archive's entries, in build order.
const std::vector<std::string> kStripNames = {"velmor.dat", "cage.dat", "ukko.dat"};

constexpr size_t kFrameBytes = 24704;  // 128-byte header, 128 rows of 192 levels
constexpr size_t kFrameHeader = 128;

// Both archives, every entry read once with readEntry.
class BuiltArchives : public testing::Test {
 protected:
  // Reads both archives once for the whole suite, before any SetUp can skip. An archive that fails
  // to open leaves its directory empty. An entry that fails readEntry is left out of the map, so
  // entry() reports it later. An entry name present in both archives would keep the second
  // archive's bytes.
  static void SetUpTestSuite() {
    entries_ = new std::map<std::string, std::vector<uint8_t>>;
    directories_ = new std::vector<std::vector<ArchiveEntry>>(2);
    for (int a = 0; a < 2; ++a) {
      Archive archive;
      const std::string path = archivePath(a);
      if (!archive.open(path.c_str())) continue;
      for (uint32_t i = 0; i < archive.count(); ++i) {
        const ArchiveEntry* e = archive.entry(i);
        (*directories_)[a].push_back(*e);
        EntryBuffer b = archive.readEntry(archive_entry_name(*e).c_str());
        if (b) (*entries_)[archive_entry_name(*e)].assign(b.data(), b.data() + b.size());
      }
    }
  }
  static void TearDownTestSuite() {
    delete entries_;
    delete directories_;
  }
  void SetUp() override {
    if (!TAVIK_CONTENT_ARCHIVES) GTEST_SKIP() << "the build does not generate the archives";
    for (int a = 0; a < 2; ++a)
      ASSERT_TRUE(pathExists(archivePath(a))) << archivePath(a) << " was not built";
  }

  // Archive 0 holds the pictures and music; archive 1 holds the strips.
  static std::string archivePath(int a) {
    return std::string(TAVIK_BIN_DIR) + (a == 0 ? "/tavik1.dat" : "/tavik2.dat");
  }
  // Returns a shared empty vector for a missing name after recording a failure, so callers can
  // carry on without null checks.
  static const std::vector<uint8_t>& entry(const std::string& name) {
    static const std::vector<uint8_t> none;
    auto it = entries_->find(name);
    if (it != entries_->end()) return it->second;
    ADD_FAILURE() << "no readable entry " << name;
    return none;
  }
  // A view of a picture entry once it has passed hsiCheck; an empty Image otherwise.
  static Image picture(const std::string& name) {
    const std::vector<uint8_t>& bytes = entry(name);
    if (bytes.empty()) return Image{};
    std::string damaged;
    if (!hsiCheck(bytes.data(), bytes.size(), &damaged)) {
      ADD_FAILURE() << name << ": " << damaged;
      return Image{};
    }
    return Image::fromHsi(bytes.data());
  }
  // Copies width × height bytes, one per pixel; returns an empty vector when the image has no
  // pixels.
  static std::vector<uint8_t> pixels(const Image& p) {
    if (!p.pixels) return {};
    return std::vector<uint8_t>(p.pixels, p.pixels + size_t(p.width) * p.height);
  }

  static std::map<std::string, std::vector<uint8_t>>* entries_;
  static std::vector<std::vector<ArchiveEntry>>* directories_;
};

// Null until SetUpTestSuite runs.
std::map<std::string, std::vector<uint8_t>>* BuiltArchives::entries_ = nullptr;
std::vector<std::vector<ArchiveEntry>>* BuiltArchives::directories_ = nullptr;

// Bit 0 of flags marks a compressed entry. The decompressed bytes must match unpackedSize and be
// larger than packedSize. The names must match the expected list in order.
TEST_F(BuiltArchives, HoldExactlyTheEntriesTheShowReadsAllCompressed) {
  const std::vector<std::vector<std::string>> expected = {pictureArchiveNames(), kStripNames};
  for (int a = 0; a < 2; ++a) {
    std::vector<std::string> names;
    for (const ArchiveEntry& e : (*directories_)[a]) {
      const std::string name = archive_entry_name(e);
      names.push_back(name);
      EXPECT_EQ(e.flags & 1, 1) << name << " is stored; the show reads only compressed entries";
      ASSERT_TRUE(entries_->count(name)) << name << " does not decompress";
      EXPECT_EQ(entries_->at(name).size(), e.unpackedSize) << name;
      EXPECT_LT(e.packedSize, e.unpackedSize) << name << " did not shrink";
    }
    EXPECT_EQ(names, expected[a]) << archivePath(a);
  }
}

// The music entry is not a picture. The size must be the header, 768 palette bytes (256 × 3) and
// one byte per pixel, with nothing left over.
TEST_F(BuiltArchives, EveryPictureParsesWithA256EntryPaletteAndNothingAfterIt) {
  for (const std::string& name : pictureArchiveNames()) {
    if (name == "2b.gm") continue;
    const Image p = picture(name);
    ASSERT_TRUE(p.pixels) << name;
    EXPECT_EQ(p.paletteCount, 256) << name;
    EXPECT_EQ(p.bytesPerPixel, 1) << name;
    EXPECT_EQ(entry(name).size(), kHsiHeaderSize + 768 + size_t(p.width) * p.height) << name;
  }
}

TEST_F(BuiltArchives, PicturesHaveTheSizesAndLevelsTheirScenesNeed) {
  struct Shape {
    std::string name;
    int width, height;  // 0: not fixed
    int maxByte;        // highest pixel byte allowed
  };
  std::vector<Shape> shapes = {
      {"tarnik3.raw", 512, 256, 255},
      {"kosmuna.raw", 512, 256, 255},
      {"kalrodin.raw", 512, 256, 255},
      // The credits settle at 2c - 1 and get a grain of 0..15 on top: 2c + 14 stays below 256.
      {"cred1.raw", 320, 200, 120}};
  // The text trail settles at 2s - 1, which has to stay within a byte.
  for (const std::string& n : textNames()) shapes.push_back({n, 320, 200, 128});
  // A highest byte of 0 would mean a blank picture even with the right size.
  for (const Shape& s : shapes) {
    const Image p = picture(s.name);
    EXPECT_EQ(p.width, s.width) << s.name;
    EXPECT_EQ(p.height, s.height) << s.name;
    const std::vector<uint8_t> px = pixels(p);
    ASSERT_FALSE(px.empty()) << s.name;
    const int highest = *std::max_element(px.begin(), px.end());
    EXPECT_LE(highest, s.maxByte) << s.name;
    EXPECT_GT(highest, 0) << s.name << " is blank";
  }
  // Parade pictures are small drawings, about 128x96.
  for (const std::string& n : paradeNames()) {
    const Image p = picture(n);
    EXPECT_GE(p.width, 96) << n;
    EXPECT_LE(p.width, 160) << n;
    EXPECT_GE(p.height, 72) << n;
    EXPECT_LE(p.height, 120) << n;
  }
}

// Logo and parade pictures: index 0 is empty, 1..15 an edge at rising opacity, 16 and up the
// body. Every class occurs, the border is never body, and body never meets empty without an edge
// between them.
void expectEdgeMeaning(const Image& p, const std::string& name) {
  ASSERT_TRUE(p.pixels) << name;
  const int w = p.width, h = p.height;
  auto at = [&](int x, int y) { return int(p.pixels[size_t(y) * w + x]); };
  int counts[3] = {0, 0, 0};  // empty, edge, body
  int bodyTouchingEmpty = 0, bodyOnBorder = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = at(x, y);
      // Classes by pixel value: 0 is empty, 1 to 15 are edge, and 16 and up are body.
      ++counts[v == 0 ? 0 : v < 16 ? 1 : 2];
      if (v < 16) continue;
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) ++bodyOnBorder;
      // Only the four direct neighbours count; a diagonal body-to-empty contact passes.
      if ((x > 0 && at(x - 1, y) == 0) || (x < w - 1 && at(x + 1, y) == 0) ||
          (y > 0 && at(x, y - 1) == 0) || (y < h - 1 && at(x, y + 1) == 0))
        ++bodyTouchingEmpty;
    }
  EXPECT_GT(counts[0], 0) << name << " has no empty pixels";
  EXPECT_GT(counts[1], 0) << name << " has no edge pixels";
  // More than a tenth of the pixels must be body: for 128 × 96 = 12288 pixels that means over
  // 1228.
  EXPECT_GT(counts[2], w * h / 10) << name << " has almost no body";
  EXPECT_EQ(bodyOnBorder, 0) << name << " is cut off by its border";
  EXPECT_EQ(bodyTouchingEmpty, 0) << name << ": body pixels meet empty ones without an edge";
}

// A width-to-height ratio of 3.5 to 4.5: for example 320 × 80 gives 4.0.
TEST_F(BuiltArchives, LogoIsAWideBannerWithIndexMeaning) {
  const Image logo = picture("logo.raw");
  ASSERT_GT(logo.height, 0);
  const double aspect = double(logo.width) / logo.height;
  EXPECT_GE(aspect, 3.5);
  EXPECT_LE(aspect, 4.5);
  expectEdgeMeaning(logo, "logo.raw");
}

TEST_F(BuiltArchives, ParadePicturesKeepIndexMeaningAndShareThePaletteOfBoots) {
  const Image boots = picture("boots.raw");
  ASSERT_TRUE(boots.palette);
  std::set<std::vector<uint8_t>> drawings;
  for (const std::string& n : paradeNames()) {
    const Image p = picture(n);
    ASSERT_TRUE(p.palette) << n;
    // Compares all 768 palette bytes against those of boots.raw.
    EXPECT_EQ(std::memcmp(p.palette, boots.palette, 768), 0) << n << " has a palette of its own";
    expectEdgeMeaning(p, n);
    drawings.insert(pixels(p));
  }
  // The set drops equal pixel arrays, so any duplicate drawing makes it smaller than thirteen.
  EXPECT_EQ(drawings.size(), paradeNames().size()) << "two parade pictures are the same drawing";
}

// Counts the distinct RGB triples that pixels actually use, so unused palette entries and repeated
// palette colours do not add to the count.
TEST_F(BuiltArchives, BackgroundsAndPanoramasUseAtLeast64Colours) {
  for (const char* n : {"logotaus.raw", "tausta2.raw", "tausta3.raw", "tausta4.raw", "tausta5.raw",
                        "tarnik3.raw", "kosmuna.raw", "kalrodin.raw"}) {
    const Image p = picture(n);
    ASSERT_TRUE(p.palette) << n;
    std::set<std::vector<uint8_t>> colours;
    for (uint8_t i : pixels(p))
      colours.insert({p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]});
    EXPECT_GE(colours.size(), 64u) << n;
  }
}

// A strip must be exactly count frames of 24704 bytes. Each frame has a zero header and levels of
// 1 to 64. At least half the frames must differ: ukko.dat's 33 frames need 16 distinct ones.
TEST_F(BuiltArchives, StripsHoldTheirFramesWithSmallLevelsAndMove) {
  const std::map<std::string, size_t> frames = {
      {"velmor.dat", 72}, {"cage.dat", 120}, {"ukko.dat", 33}};
  for (const auto& [name, count] : frames) {
    const std::vector<uint8_t>& strip = entry(name);
    ASSERT_EQ(strip.size(), count * kFrameBytes) << name;
    std::set<std::vector<uint8_t>> distinct;
    int highest = 0;
    for (size_t f = 0; f < count; ++f) {
      const uint8_t* frame = strip.data() + f * kFrameBytes;
      EXPECT_TRUE(std::all_of(frame, frame + kFrameHeader, [](uint8_t b) { return b == 0; }))
          << name << " frame " << f << " header is not zero";
      distinct.insert(std::vector<uint8_t>(frame + kFrameHeader, frame + kFrameBytes));
      highest =
          std::max(highest, int(*std::max_element(frame + kFrameHeader, frame + kFrameBytes)));
    }
    // The canvas settles at 4s - 1: levels up to 64 keep it within a byte.
    EXPECT_LE(highest, 64) << name;
    EXPECT_GT(highest, 0) << name << " is blank";
    EXPECT_GE(distinct.size(), count / 2) << name << " hardly moves";
  }
}

TEST_F(BuiltArchives, MusicRelocatesAndReachesTheClosingPattern) {
  // A copy, so whatever moduleRelocate does to the bytes leaves the cached entry unchanged for the
  // other tests.
  std::vector<uint8_t> image = entry("2b.gm");
  ASSERT_FALSE(image.empty());
  ModuleImage module;
  std::string why;
  ASSERT_EQ(moduleRelocate(&module, image.data(), image.size(), &why), 0) << why;
  const GmHeader* header = module_header(&module);
  ASSERT_NE(header, nullptr);
  // The show ends at position 23 x 256 + 0, so the song runs through order 23 at least.
  EXPECT_GE(header->songLength, 24u);
  EXPECT_EQ(moduleRelease(&module), 0);
}

// Runs datatool build into a fresh folder and requires both archives to match the built ones byte
// for byte.
TEST_F(BuiltArchives, AreWhatDatatoolBuildsFromTheDefaultContent) {
  if (!TAVIK_CONTENT_DEFAULT) GTEST_SKIP() << "the build packs a folder of replaced sources";
  const std::string dir = makeTempDir("default");
  const RunResult r = runDatatool({"build", dir});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int a = 0; a < 2; ++a)
    EXPECT_TRUE(readFile(archivePath(a)) == readFile(dir + (a == 0 ? "tavik1.dat" : "tavik2.dat")))
        << archivePath(a) << " is not what datatool builds now: is it out of date?";
  removeTree(dir);
}

}  // namespace
