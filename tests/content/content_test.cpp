// The default content as written: every source file parses, has the shape its scene needs, and
// keeps the value ranges the scenes rely on; and the generator is deterministic.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "content.h"
#include "font.h"
#include "fileio/fileio.h"
#include "gen.h"

namespace fs = std::filesystem;

namespace {

// The fields are ints so channel differences can be taken with std::abs without unsigned
// wraparound.
struct Rgb {
  int r, g, b;
};

// A source file as stored: colour type, bits a sample, palette and 8-bit pixels, sides as ints.
struct Png {
  // The colour type and bit depth are the file's own PNG header values. 0 is greyscale, 2 is RGB
  // and 3 is palettised.
  int width = 0, height = 0;
  int colorType = -1, bitDepth = 0;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;
};

// This copies the decoded image into the test's own shape, moving the palette and pixels out of
// it. On failure it returns false with pngRead's reason in why, and out is not touched.
bool readPng(const std::string& path, Png* out, std::string* why) {
  PngImage image;
  if (!pngRead(path, &image, why)) return false;
  out->width = int(image.width);
  out->height = int(image.height);
  out->colorType = image.fileColourType;
  out->bitDepth = image.fileBitDepth;
  out->palette = std::move(image.palette);
  out->pixels = std::move(image.pixels);
  return true;
}

class ContentTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. It writes every source into a fresh temporary directory and
  // counts the progress callbacks. It then reads each source back, keyed by its name without
  // extension.
  static void SetUpTestSuite() {
    dir_ = new std::string(make_temp_dir("content"));
    std::string why;
    int lines = 0;
    ok_ = content_write_all(*dir_, &why, [&](const std::string&) { ++lines; });
    why_ = new std::string(why);
    progress_lines_ = lines;
    files_ = new std::map<std::string, Png>;
    // After a failed write the map stays empty; SetUp then fails every test with the reason.
    if (!ok_) return;
    for (const ContentSource& s : content_sources()) {
      Png p;
      std::string err;
      // A source that cannot be read is left out of the map. The test that asks for it then fails
      // through file().
      if (readPng(*dir_ + "/" + s.file, &p, &err)) (*files_)[base(s.file)] = std::move(p);
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete why_;
    delete files_;
  }
  // Each test stops at once if the suite's content could not be written, showing the writer's
  // reason.
  void SetUp() override { ASSERT_TRUE(ok_) << *why_; }

  // mkdtemp rewrites the XXXXXX in place, so the template is copied into a writable,
  // NUL-terminated buffer. It returns an empty string if no directory could be made.
  static std::string make_temp_dir(const char* tag) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    const char* d = mkdtemp(buf.data());
    return d ? std::string(d) : std::string();
  }
  // This cuts at the last dot, so "logo.png" gives "logo". A name with no dot comes back whole,
  // since rfind yields npos.
  static std::string base(const std::string& file) { return file.substr(0, file.rfind('.')); }

  // A missing or unreadable source is recorded as a failure. A shared empty Png (0 x 0, no
  // palette, no pixels) is returned in its place.
  static const Png& file(const std::string& name) {
    auto it = files_->find(name);
    if (it == files_->end()) {
      static Png empty;
      ADD_FAILURE() << "no readable " << name << ".png";
      return empty;
    }
    return it->second;
  }
  // The palette stores three bytes per entry, so entry 17 is read from bytes 51..53.
  static Rgb entry(const Png& p, int i) {
    return {p.palette[i * 3], p.palette[i * 3 + 1], p.palette[i * 3 + 2]};
  }
  // Weighted brightness in thousandths: white gives 255 and pure blue 255 gives 29.
  static int luma(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }
  // Pixels are row-major with one byte each, so (x, y) is at y x width + x.
  static int at(const Png& p, int x, int y) { return p.pixels[size_t(y) * p.width + x]; }

  static std::string* dir_;
  static std::string* why_;
  static bool ok_;
  static int progress_lines_;
  static std::map<std::string, Png>* files_;
};

std::string* ContentTest::dir_ = nullptr;
std::string* ContentTest::why_ = nullptr;
bool ContentTest::ok_ = false;
int ContentTest::progress_lines_ = 0;
std::map<std::string, Png>* ContentTest::files_ = nullptr;

// parade()[0] serves as the reference whose palette all the others must match.
std::vector<std::string> parade() {
  return {"boots", "ankka", "possu", "pill1", "maila", "leipa", "nyrkki",
          "hattu", "kello", "pill2", "lento", "sormi", "kukko"};
}

TEST_F(ContentTest, EverySourceParsesAsTheKindOfPngItsEntryNeeds) {
  // The writer calls back once per source.
  EXPECT_EQ(progress_lines_, int(content_sources().size()));
  std::set<std::string> entries;
  for (const ContentSource& s : content_sources()) {
    const Png& p = file(base(s.file));
    EXPECT_TRUE(entries.insert(s.entry).second) << "duplicate entry " << s.entry;
    // An entry name is at most 12 characters.
    EXPECT_LE(s.entry.size(), 12u) << s.entry << " does not fit an archive name";
    EXPECT_EQ(p.bitDepth, 8) << s.file;
    if (s.kind == ContentKind::Picture) {
      EXPECT_EQ(s.archive, 1);
      EXPECT_EQ(p.colorType, 3) << s.file << " is not palettised";
      // A palettised file needs all 256 entries, 3 bytes each.
      EXPECT_EQ(p.palette.size(), 768u) << s.file << " palette is not 256 entries";
    } else {
      EXPECT_EQ(s.archive, 2);
      EXPECT_EQ(p.colorType, 0) << s.file << " is not greyscale";
      EXPECT_EQ(p.width, kStripWidth) << s.file;
      // A strip stacks its frames vertically, so its height is the frame height times the frame
      // count.
      EXPECT_EQ(p.height, kStripFrameHeight * s.frames) << s.file;
    }
  }
  // Every entry the show reads is among them.
  for (const char* e : {"logo.raw", "logotaus.raw", "tausta2.raw", "tausta3.raw", "tausta4.raw",
                        "tausta5.raw", "tarnik3.raw", "kosmuna.raw", "kalrodin.raw", "cagepal.raw",
                        "cagepal2.raw", "cagepal3.raw", "cagepal4.raw", "cagepal5.raw",
                        "cagepal6.raw", "txt1.raw", "txt7.raw", "cred1.raw", "velmor.dat",
                        "cage.dat", "ukko.dat"})
    EXPECT_TRUE(entries.count(e)) << e;
  for (const std::string& n : parade()) EXPECT_TRUE(entries.count(n + ".raw")) << n;
}

TEST_F(ContentTest, PicturesHaveTheSizesTheirScenesNeed) {
  struct Size {
    std::string name;
    int w, h;
  };
  std::vector<Size> sizes = {{"tarnik3", 512, 256}, {"kosmuna", 512, 256}, {"kalrodin", 512, 256},
                             {"cred1", 320, 200}};
  for (int k = 1; k <= 7; ++k) sizes.push_back({"txt" + std::to_string(k), 320, 200});
  for (const std::string& n : parade()) sizes.push_back({n, 128, 96});
  for (const Size& s : sizes) {
    EXPECT_EQ(file(s.name).width, s.w) << s.name;
    EXPECT_EQ(file(s.name).height, s.h) << s.name;
  }
  const Png& logo = file("logo");
  // The logo must be roughly four times as wide as it is tall, between 3.5 and 4.5.
  double aspect = double(logo.width) / logo.height;
  EXPECT_GE(aspect, 3.5);
  EXPECT_LE(aspect, 4.5);
  // Backgrounds cover a 320 x 200 view at the scenes' spans with at least one texel per pixel.
  for (const char* b : {"logotaus", "tausta2", "tausta3", "tausta4", "tausta5"}) {
    EXPECT_GE(file(b).width, 320) << b;
    EXPECT_GE(file(b).height, 200) << b;
  }
}

// Index 0 is empty, 1..15 are edge opacities, 16 and up are the body: the body never meets the
// empty surroundings directly, and the picture's border is empty or edge.
void check_edge_semantics(const Png& p, const std::string& name, bool border_empty) {
  // These count pixels in each of the three index classes across the whole picture.
  std::array<int, 3> seen{};  // empty, edge, body
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int v = p.pixels[size_t(y) * p.width + x];
      ++seen[v == 0 ? 0 : (v < 16 ? 1 : 2)];
      bool border = x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1;
      if (border) {
        if (border_empty) EXPECT_EQ(v, 0) << name << " border at " << x << "," << y;
        else EXPECT_LT(v, 16) << name << " is cut off by its border at " << x << "," << y;
      }
      // Only body pixels have their four neighbours checked. Neighbours outside the picture are
      // skipped.
      if (v < 16) continue;
      const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& d : nb) {
        int nx = x + d[0], ny = y + d[1];
        if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
        EXPECT_NE(p.pixels[size_t(ny) * p.width + nx], 0)
            << name << ": body pixel " << x << "," << y << " touches empty without an edge";
      }
    }
  }
  int total = p.width * p.height;
  // For a 128 x 96 parade picture (12288 pixels), more than 614 must be empty, at least one must
  // be edge, and more than 2048 must be body.
  EXPECT_GT(seen[0], total / 20) << name << " has no empty surroundings";
  EXPECT_GT(seen[1], 0) << name << " has no antialiased edge";
  EXPECT_GT(seen[2], total / 6) << name << " draws too little";
}

TEST_F(ContentTest, LogoKeepsItsIndexMeaning) {
  const Png& logo = file("logo");
  check_edge_semantics(logo, "logo", true);
  // The glow and the outline use the whole opacity range, the soft halo included.
  std::set<int> edge_levels;
  for (uint8_t v : logo.pixels)
    if (v >= 1 && v <= 15) edge_levels.insert(v);
  // At least 12 of the 15 edge levels must appear.
  EXPECT_GE(edge_levels.size(), 12u);
}

TEST_F(ContentTest, ParadePicturesShareOnePaletteAndKeepTheirIndexMeaning) {
  const Png& first = file(parade()[0]);
  std::set<std::vector<uint8_t>> distinct;
  for (const std::string& n : parade()) {
    const Png& p = file(n);
    // Palettes are compared byte for byte against the first parade picture's.
    EXPECT_EQ(p.palette, first.palette) << n << " has a palette of its own";
    check_edge_semantics(p, n, false);
    distinct.insert(p.pixels);
  }
  // Identical pixel arrays collapse in the set, so thirteen distinct entries means no drawing is
  // repeated.
  EXPECT_EQ(distinct.size(), parade().size()) << "two parade pictures are the same drawing";
}

TEST_F(ContentTest, BackgroundsAreRichInColour) {
  for (const char* b : {"logotaus", "tausta2", "tausta3", "tausta4", "tausta5", "tarnik3",
                        "kosmuna", "kalrodin"}) {
    const Png& p = file(b);
    // Only the indices actually drawn count, and distinct RGB values are counted rather than
    // indices. Two entries holding the same colour therefore count once.
    std::set<int> used(p.pixels.begin(), p.pixels.end());
    std::set<uint32_t> colours;
    for (int i : used) {
      Rgb c = entry(p, i);
      colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
    }
    EXPECT_GE(colours.size(), 64u) << b;
  }
}

TEST_F(ContentTest, ParadeVariantBackgroundLeavesRoomForItsGrain) {
  // The parade's variant adds a grain of 0..31 to the background's index: the picture stays at
  // or below 224 and the palette is a ramp, so index + grain is a nearby colour.
  const Png& p = file("tausta3");
  // With the picture at most 224, adding the largest grain of 31 still lands within the 256
  // entries (224 + 31 = 255).
  EXPECT_LE(*std::max_element(p.pixels.begin(), p.pixels.end()), 224);
  for (int i = 0; i + 1 < 256; ++i) {
    Rgb a = entry(p, i), b = entry(p, i + 1);
    // A neighbouring entry may differ by at most 24 summed over the three channels.
    int step = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    EXPECT_LE(step, 24) << "tausta3 palette jumps between entries " << i << " and " << i + 1;
  }
}

TEST_F(ContentTest, PanoramasJoinAtTheSeamAndStayCalmAtThePoles) {
  for (const char* n : {"tarnik3", "kosmuna", "kalrodin"}) {
    const Png& p = file(n);
    auto diff = [&](int x0, int x1, int y) {
      Rgb a = entry(p, at(p, x0, y)), b = entry(p, at(p, x1, y));
      return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    double seam = 0, inner = 0;
    for (int y = 0; y < p.height; ++y) {
      // The last column is compared with the first, as the panorama wraps around horizontally.
      seam += diff(p.width - 1, 0, y);
      for (int x = 0; x + 1 < p.width; ++x) inner += diff(x, x + 1, y);
    }
    seam /= p.height;
    inner /= double(p.height) * (p.width - 1);
    // The seam is averaged per row and the inner steps per adjacent pair. The seam may be up to
    // twice the typical step plus 2.
    EXPECT_LE(seam, 2.0 * inner + 2.0) << n << ": the left and right edges do not join";
    // Each pole row is (nearly) one direction: its colours stay close together.
    for (int y : {0, p.height - 1}) {
      // This tracks the darkest and brightest luma along the row; the spread must stay within 48.
      int lo = 1 << 30, hi = -1;
      for (int x = 0; x < p.width; ++x) {
        int l = luma(entry(p, at(p, x, y)));
        lo = std::min(lo, l), hi = std::max(hi, l);
      }
      EXPECT_LE(hi - lo, 48) << n << ": pole row " << y << " is not calm";
    }
  }
}

TEST_F(ContentTest, LevelPalettesShowLevelZeroAsTheBackground) {
  struct Pal {
    const char* name;
    int grain;   // grain the scene adds to the level
    bool blended;
  };
  const Pal pals[] = {{"cagepal", 1, true},  {"cagepal2", 1, true}, {"cagepal3", 1, true},
                      {"cagepal4", 24, true}, {"cagepal5", 16, true}, {"cagepal6", 16, false}};
  for (const Pal& pal : pals) {
    const Png& p = file(pal.name);
    // With the grain added, level 0 lands on entries 0..grain-1. For a blended palette these must
    // be pure black; otherwise they only need to be dark.
    for (int j = 0; j < pal.grain; ++j) {
      Rgb c = entry(p, j);
      if (pal.blended)
        EXPECT_EQ(c.r + c.g + c.b, 0) << pal.name << " entry " << j << " would tint the background";
      else
        EXPECT_LT(luma(c), 48) << pal.name << " entry " << j << " is not a dark ground";
    }
    // Brightness grows with the level (the trail fades down the ramp), and the steady level
    // stands well clear of the faint trail.
    int prev = -1;
    for (int level = 1; level <= kEchoLevelMax; ++level) {
      // Level n is read from entry n + grain - 1, so cagepal4's level 1 is entry 24.
      int l = luma(entry(p, level + pal.grain - 1));
      // prev holds the brightest level so far. A level may dip at most 6 below it.
      EXPECT_GE(l + 6, prev) << pal.name << " darkens at level " << level;
      prev = std::max(prev, l);
    }
    // The top level must be more than 100 luma brighter than level 4, the entry at grain + 3.
    EXPECT_GT(luma(entry(p, kEchoLevelMax)) - luma(entry(p, pal.grain + 3)), 100) << pal.name;
  }
}

TEST_F(ContentTest, TextScreensStayInTheirLevelsAndRestCentred) {
  std::set<std::vector<uint8_t>> distinct;
  for (int k = 1; k <= 7; ++k) {
    const Png& p = file("txt" + std::to_string(k));
    EXPECT_LE(*std::max_element(p.pixels.begin(), p.pixels.end()), kTextLevelMax);
    // The trail's window starts 160 bytes in when at rest: the message, read from there, is
    // centred across the screen and does not run into its edges.
    double sum = 0, weight = 0;
    int ink_lo = 320, ink_hi = -1;
    for (int i = 0; i < 64000; ++i) {
      // The screen pixel at i shows byte i + 160 of the picture. Positions past the last byte read
      // as 0.
      int j = i + 160;
      int v = j < 64000 ? p.pixels[j] : 0;
      if (v == 0) continue;
      int x = i % 320;
      // This builds an ink-weighted average column plus the leftmost and rightmost inked columns.
      // The average must lie within 20 of 160, and the ink must stay in columns 5..315.
      sum += double(x) * v, weight += v;
      ink_lo = std::min(ink_lo, x), ink_hi = std::max(ink_hi, x);
    }
    ASSERT_GT(weight, 0) << "txt" << k << " is empty";
    EXPECT_NEAR(sum / weight, 160.0, 20.0) << "txt" << k;
    EXPECT_GT(ink_lo, 4) << "txt" << k;
    EXPECT_LT(ink_hi, 316) << "txt" << k;
    // More than 800 pixels at the full text level, so each message is actually drawn at full
    // strength.
    EXPECT_GT(std::count(p.pixels.begin(), p.pixels.end(), uint8_t(kTextLevelMax)), 800) << "txt" << k;
    distinct.insert(p.pixels);
  }
  EXPECT_EQ(distinct.size(), 7u);
  const Png& cred = file("cred1");
  EXPECT_LE(*std::max_element(cred.pixels.begin(), cred.pixels.end()), kCreditsLevelMax);
  // The credits need more than 3000 pixels brighter than level 20.
  EXPECT_GT(std::count_if(cred.pixels.begin(), cred.pixels.end(), [](uint8_t v) { return v > 20; }), 3000);
}

TEST_F(ContentTest, EchoOfTheLevelsNeverCarriesIntoANeighbour) {
  // The scenes echo d := ((d + k s) >> 1) & 0x7F per byte of a 32-bit word; a byte sum of 256
  // or more would carry into the next byte. Echo every strip frame into a canvas word by word
  // (as the scenes do) and byte by byte: the two agree only while no sum carries.
  for (const ContentSource& s : content_sources()) {
    if (s.kind != ContentKind::Strip) continue;
    const Png& p = file(base(s.file));
    EXPECT_LE(*std::max_element(p.pixels.begin(), p.pixels.end()), kStripLevelMax) << s.file;
    const size_t fsize = size_t(kStripWidth) * kStripFrameHeight;
    std::vector<uint8_t> words(fsize, 0), bytes(fsize, 0);
    // Each strip frame is echoed four times in a row: step 0..3 uses frame 0, 4..7 uses frame 1,
    // and so on.
    for (int step = 0; step < s.frames * 4; ++step) {
      const uint8_t* src = &p.pixels[size_t(step / 4) * fsize];
      for (size_t i = 0; i < fsize; i += 4) {
        uint32_t d = 0, v = 0;
        // Four neighbouring pixels are packed little-endian into one word, as the scenes load
        // them.
        for (int b = 0; b < 4; ++b) d |= uint32_t(words[i + b]) << (8 * b), v |= uint32_t(src[i + b]) << (8 * b);
        // After the shift, each byte's top bit holds its upper neighbour's lowest bit; the 0x7F
        // mask clears it. A sum of 256 or more in a byte would instead push a carry into the next
        // byte, which no mask removes. For example, d = 127 with v = 33 gives 259.
        d = ((d + 4 * v) >> 1) & 0x7F7F7F7Fu;
        for (int b = 0; b < 4; ++b) words[i + b] = uint8_t(d >> (8 * b));
      }
      // The byte-by-byte reference has no neighbours to carry into. A difference from the word
      // result can only come from a carry.
      for (size_t i = 0; i < fsize; ++i) bytes[i] = uint8_t(((bytes[i] + 4 * src[i]) >> 1) & 0x7F);
      ASSERT_EQ(words, bytes) << s.file << ": a level carries at step " << step;
    }
  }
}

TEST_F(ContentTest, StripsMoveAndLoopWithoutAJump) {
  for (const ContentSource& s : content_sources()) {
    if (s.kind != ContentKind::Strip) continue;
    const Png& p = file(base(s.file));
    const size_t fsize = size_t(kStripWidth) * kStripFrameHeight;
    // The total absolute difference of two whole frames.
    auto frame_diff = [&](int a, int b) {
      long d = 0;
      for (size_t i = 0; i < fsize; ++i) d += std::abs(int(p.pixels[a * fsize + i]) - int(p.pixels[b * fsize + i]));
      return d;
    };
    long largest = 0, smallest = -1;
    for (int f = 0; f + 1 < s.frames; ++f) {
      long d = frame_diff(f, f + 1);
      largest = std::max(largest, d);
      // smallest starts at -1 so the first pair sets it.
      smallest = smallest < 0 ? d : std::min(smallest, d);
    }
    long wrap = frame_diff(s.frames - 1, 0);
    EXPECT_GT(smallest, 0) << s.file << " has a frame that repeats the one before";
    // The step from the last frame back to the first may be at most 1.5 times the largest step
    // inside the loop.
    EXPECT_LE(wrap, largest + largest / 2) << s.file << " jumps where it loops";
    for (int f = 0; f < s.frames; ++f) {
      const uint8_t* fr = &p.pixels[f * fsize];
      // More than 500 pixels at half the top level or above, so no frame is nearly blank.
      EXPECT_GT(std::count_if(fr, fr + fsize, [](uint8_t v) { return v >= kStripLevelMax / 2; }), 500)
          << s.file << " frame " << f << " is nearly empty";
      // Keep clear of the frame's edges, where the scenes' views cut it off.
      for (int y = 0; y < kStripFrameHeight; ++y) {
        for (int x = 0; x < kStripWidth; ++x) {
          // A four-pixel margin on every side must be 0. The first stray pixel stops the test.
          if (x < 4 || y < 4 || x >= kStripWidth - 4 || y >= kStripFrameHeight - 4) {
            ASSERT_EQ(fr[y * kStripWidth + x], 0) << s.file << " frame " << f << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(ContentTest, EveryMessageCharacterHasAGlyph) {
  for (const auto& screen : ct::text_screen_lines())
    for (const std::string& line : screen) EXPECT_TRUE(ct::font_has_glyphs(line)) << line;
  // '~' has no glyph, so the check is shown to return false for a missing character.
  EXPECT_FALSE(ct::font_has_glyphs("~"));
}

TEST_F(ContentTest, TwoRunsWriteIdenticalFiles) {
  // A second, separate write into a fresh directory, compared byte for byte with the suite's
  // output.
  std::string again = make_temp_dir("content-again");
  std::string why;
  ASSERT_TRUE(content_write_all(again, &why)) << why;
  for (const ContentSource& s : content_sources()) {
    std::ifstream a(*dir_ + "/" + s.file, std::ios::binary), b(again + "/" + s.file, std::ios::binary);
    std::vector<char> da((std::istreambuf_iterator<char>(a)), {}), db((std::istreambuf_iterator<char>(b)), {});
    EXPECT_FALSE(da.empty()) << s.file;
    EXPECT_TRUE(da == db) << s.file << " differs between two runs";
  }
  fs::remove_all(again);
}

// A frame for the sheet whose every pixel differs from its neighbours, from a seed.
SheetFrame patternFrame(const std::string& caption, uint32_t seed) {
  // Each byte is the top byte of a linear congruential sequence started from seed. Different seeds
  // give different frames for the placement check below.
  SheetFrame f{caption, std::vector<uint8_t>(size_t(kSheetFrameWidth) * kSheetFrameHeight * 3)};
  uint32_t v = seed;
  for (uint8_t& b : f.rgb) {
    v = v * 1664525u + 1013904223u;
    b = uint8_t(v >> 24);
  }
  return f;
}

TEST_F(ContentTest, ContactSheetShowsTheSourcesAndEveryFrameExactlyWhereItSays) {
  std::string png = *dir_ + "/sheet.png";
  std::string why;
  std::vector<SheetFrame> frames;
  // Seeds 1..7 give seven distinct frames; a frame drawn in the wrong place would then mismatch.
  for (uint32_t k = 0; k < 7; ++k) frames.push_back(patternFrame("FRAME " + std::to_string(k), k + 1));
  std::vector<SheetPlace> places;
  ASSERT_TRUE(content_write_contact_sheet(*dir_, frames, png, &places, &why)) << why;
  Png p;
  ASSERT_TRUE(readPng(png, &p, &why)) << why;
  // The sheet is RGB (colour type 2), not palettised.
  EXPECT_EQ(p.colorType, 2);
  EXPECT_GT(p.width, 1000);
  ASSERT_EQ(places.size(), frames.size());
  std::set<std::pair<int, int>> corners;
  for (size_t k = 0; k < frames.size(); ++k) {
    const SheetPlace& at = places[k];
    // No two frames may start at the same corner.
    EXPECT_TRUE(corners.insert({at.x, at.y}).second) << "frame " << k << " shares its place";
    ASSERT_GE(at.x, 0);
    ASSERT_LE(at.x + kSheetFrameWidth, p.width) << "frame " << k;
    ASSERT_LE(at.y + kSheetFrameHeight, p.height) << "frame " << k;
    // Below the sources: the logo's row starts the sheet, the frames come after the strips.
    EXPECT_GT(at.y, 2000) << "frame " << k;
    size_t differ = 0;
    for (int y = 0; y < kSheetFrameHeight; ++y)
      for (int x = 0; x < kSheetFrameWidth * 3; ++x)
        differ += p.pixels[size_t(at.y + y) * p.width * 3 + at.x * 3 + x] !=
                  frames[k].rgb[size_t(y) * kSheetFrameWidth * 3 + x];
    EXPECT_EQ(differ, 0u) << "frame " << k << " at " << at.x << "," << at.y;
  }
  // The logo's first palette entries, as swatches beside it (8 x 8 pixels each, from 530, 34).
  const Png& logo = file("logo");
  for (int i : {0, 1, 17, 255}) {
    // Swatch i sits at column i % 16 and row i / 16, and is sampled at its centre (+4). For
    // example, entry 17 is read at (542, 46) and entry 255 at (654, 158).
    const size_t o = (size_t(34 + (i / 16) * 8 + 4) * p.width + 530 + (i % 16) * 8 + 4) * 3;
    const Rgb want = entry(logo, i);
    EXPECT_TRUE(p.pixels[o] == want.r && p.pixels[o + 1] == want.g && p.pixels[o + 2] == want.b)
        << "logo palette entry " << i;
  }

  // Without frames the sheet ends after the sources.
  std::vector<SheetPlace> none;
  // With no frames, the same call still writes the sheet and reports no places.
  ASSERT_TRUE(content_write_contact_sheet(*dir_, {}, png, &none, &why)) << why;
  Png bare;
  ASSERT_TRUE(readPng(png, &bare, &why)) << why;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(bare.width, p.width);
  // The bare sheet keeps the same width but ends above where the first frame started.
  EXPECT_LT(bare.height, places.front().y);
}

TEST_F(ContentTest, ContactSheetRefusesBadFramesAndSourcesWithAReason) {
  std::string why;
  const std::string png = *dir_ + "/refused-sheet.png";
  SheetFrame small = patternFrame("SMALL", 3);
  // The frame is three bytes short, exactly one pixel, so it is refused with its caption named.
  small.rgb.resize(small.rgb.size() - 3);
  EXPECT_FALSE(content_write_contact_sheet(*dir_, {small}, png, nullptr, &why));
  EXPECT_NE(why.find("SMALL"), std::string::npos) << why;

  // A copy of the sources with one file replaced by a greyscale PNG of the wrong kind or size.
  struct Case {
    const char* file;
    int w, h;
  };
  const Case cases[] = {
      {"velmor.png", kStripWidth, kStripFrameHeight - 1},  // shorter than one frame
      {"cage.png", kStripWidth + 1, kStripFrameHeight},    // not a strip's width
      {"logo.png", 64, 32},                                // pictures need a palette
      {"cagepal.png", 16, 16},
  };
  for (const Case& c : cases) {
    const std::string copy = make_temp_dir("content-sheet-bad");
    // Each case works on a full copy of the sources, so only the one replaced file differs.
    for (const ContentSource& s : content_sources()) fs::copy_file(*dir_ + "/" + s.file, copy + "/" + s.file);
    // Every pixel is 7, written as greyscale whatever kind of source it replaces.
    std::vector<uint8_t> px(size_t(c.w) * c.h, 7);
    fs::remove(copy + "/" + c.file);
    const PngView grey{uint32_t(c.w), uint32_t(c.h), PngFormat::kGrey, px.data()};
    ASSERT_TRUE(pngWrite(copy + "/" + c.file, grey, {}, &why)) << why;
    why.clear();
    // The refusal must name the offending file and must not leave a partial sheet behind.
    EXPECT_FALSE(content_write_contact_sheet(copy, {}, copy + "/sheet.png", nullptr, &why)) << c.file;
    EXPECT_NE(why.find(c.file), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(copy + "/sheet.png")) << c.file;
    fs::remove_all(copy);
  }
}

TEST(ContentErrors, UnwritableDirectoryGivesAReason) {
  std::string why;
  // Both writers fail when the directory does not exist. The picture writer names the directory in
  // its reason.
  EXPECT_FALSE(content_write_pictures("/nonexistent-dir/for/content", &why));
  EXPECT_NE(why.find("/nonexistent-dir/for/content"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(content_write_contact_sheet("/nonexistent-dir/for/content", {}, "/tmp/x.png", nullptr, &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
