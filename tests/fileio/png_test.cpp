// PNG reading and writing: written files decoded by libpng's own simplified reader, files of every
// layout (written by libpng directly) read back, and the refusals, each with one line of reason.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "support/png_fixture.h"
#include "support/program_run.h"

namespace {

// File names are appended straight onto this folder string.
std::string scratch() { return test_support::testFolder("fileio"); }

// The file decoded by libpng's simplified API to 8-bit RGB, independently of pngRead.
struct Decoded {
  // Stays false when libpng cannot open the file or cannot finish the read.
  bool ok = false;
  bool colourMapped = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
// Uses libpng's simplified API, which needs a zeroed png_image with the version set before
// begin_read.
Decoded decode(const std::string& path) {
  Decoded d;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return d;
  d.colourMapped = (img.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  img.format = PNG_FORMAT_RGB;
  d.width = img.width;
  d.height = img.height;
  // PNG_IMAGE_SIZE follows the requested format: for RGB it is width * height * 3 bytes.
  d.rgb.resize(PNG_IMAGE_SIZE(img));
  // A stride of 0 means packed rows, and no colour-map buffer is passed because the output is RGB.
  d.ok = png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr) != 0;
  return d;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
  const std::string s = test_support::readFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A picture of the format whose every pixel differs from its neighbours.
struct Sample {
  const char* name;
  PngFormat format;
  uint32_t width, height;
  int paletteEntries;
};
// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

class PngRoundTrip : public testing::TestWithParam<Sample> {};

TEST_P(PngRoundTrip, LibpngDecodesWhatWasWrittenAndPngReadGivesItBack) {
  const Sample& s = GetParam();
  const size_t perPixel = s.format == PngFormat::kRgb ? 3 : 1;
  std::vector<uint8_t> pixels(size_t(s.width) * s.height * perPixel);
  // Indexed pixels stay below the entry count. For example, with 3 entries, i = 5 gives (35 + 1) %
  // 3 = 0. Other values wrap in uint8: i = 7 gives 261, stored as 5.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(s.paletteEntries > 0 ? (i * 7 + i / 5) % size_t(s.paletteEntries)
                                             : i * 37 + i / 3);
  std::vector<uint8_t> palette(size_t(s.paletteEntries) * 3);
  // The values wrap past zero. With 256 entries this is 768 bytes, from 255 down through 0 and
  // around again.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(255 - i * 3);

  const std::string path = scratch() + "out.png";
  PngView view{s.width, s.height, s.format, pixels.data(), palette.data(), s.paletteEntries};
  std::string why;
  // Default options; the next test gives the level as the first member.
  ASSERT_TRUE(pngWrite(path, view, {}, &why)) << why;

  PngImage back;
  ASSERT_TRUE(pngRead(path, &back, &why)) << why;
  EXPECT_EQ(back.width, s.width);
  EXPECT_EQ(back.height, s.height);
  EXPECT_EQ(back.format, s.format);
  EXPECT_EQ(back.fileBitDepth, 8);
  EXPECT_EQ(back.pixels, pixels);
  // The read palette is compared to the bytes given, so the writer neither pads it nor trims it.
  EXPECT_EQ(back.palette, palette);  // exactly the entries given, no padding

  const Decoded d = decode(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.colourMapped, s.format == PngFormat::kIndexed);
  // pngToRgb must agree with libpng's own decode, including the palette lookup for indexed files.
  EXPECT_EQ(d.rgb, pngToRgb(back));
  EXPECT_EQ(d.rgb.size(), size_t(s.width) * s.height * 3);
}

// The sizes include odd sides, a 1 x 1 picture, a 3-entry palette and a wide 2-row picture.
INSTANTIATE_TEST_SUITE_P(Formats, PngRoundTrip,
                         testing::Values(Sample{"indexed256", PngFormat::kIndexed, 37, 23, 256},
                                         Sample{"indexed3", PngFormat::kIndexed, 5, 41, 3},
                                         Sample{"grey", PngFormat::kGrey, 64, 9, 0},
                                         Sample{"rgb", PngFormat::kRgb, 1, 1, 0},
                                         Sample{"rgbWide", PngFormat::kRgb, 333, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngWrite, BytesDependOnlyOnThePictureAndTheLevel) {
  std::vector<uint8_t> rgb(120 * 80 * 3);
  // Pixel i / 3 lies in column (i / 3) % 120. The left 60 columns are 40 and the right 60 are 200.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i / 3) % 120 < 60 ? 40 : 200);
  const PngView view{120, 80, PngFormat::kRgb, rgb.data()};
  const std::string dir = scratch();
  std::string why;
  // Two writes at level 9 must give identical bytes, so nothing such as a time goes into the file.
  for (const char* name : {"a.png", "b.png"}) ASSERT_TRUE(pngWrite(dir + name, view, {9}, &why));
  ASSERT_TRUE(pngWrite(dir + "stored.png", view, {0}, &why));
  EXPECT_EQ(bytesOf(dir + "a.png"), bytesOf(dir + "b.png"));
  // Level 0 stores the rows; level 9 squeezes the two flat halves to a fraction of that.
  EXPECT_GT(bytesOf(dir + "stored.png").size(), rgb.size());
  // Level 9 must come in under 1440 bytes, a twentieth of the 28800 raw bytes (120 * 80 * 3).
  EXPECT_LT(bytesOf(dir + "a.png").size() * 20, rgb.size());
  EXPECT_EQ(decode(dir + "stored.png").rgb, rgb);
}

TEST(PngWrite, RefusalsLeaveNoFileAndGiveOneLine) {
  const std::string dir = scratch();
  const uint8_t pixel[3] = {1, 2, 3};
  struct Case {
    const char* name;
    std::string path;
    PngView view;
    PngWriteOptions options;
    const char* reason;
  } cases[] = {
      {"missing folder", dir + "no/such/x.png", {1, 1, PngFormat::kRgb, pixel}, {}, "cannot create"},
      {"no palette", dir + "a.png", {1, 1, PngFormat::kIndexed, pixel, nullptr, 0}, {},
       "nothing to write"},
      {"257 entries", dir + "b.png", {1, 1, PngFormat::kIndexed, pixel, pixel, 257}, {},
       "nothing to write"},
      {"no pixels", dir + "c.png", {0, 1, PngFormat::kGrey, pixel}, {}, "nothing to write"},
      {"level 10", dir + "d.png", {1, 1, PngFormat::kGrey, pixel}, {10}, "compression level"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(pngWrite(c.path, c.view, c.options, &why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_NE(why.find(c.path), std::string::npos) << c.name << ": " << why;
    // Each reason must fit on one line and name the path.
    EXPECT_EQ(why.find('\n'), std::string::npos) << c.name;
    // A refused write must not leave even an empty file.
    std::ifstream made(c.path);
    EXPECT_FALSE(made.good()) << c.name;
  }
}

TEST(PngWrite, AnExistingFileIsKeptUnlessReplaceIsAsked) {
  const std::string path = scratch() + "mine.png";
  test_support::writeFile(path, "mine");
  const uint8_t level = 7;
  const PngView view{1, 1, PngFormat::kGrey, &level};
  std::string why;
  // The second option member decides whether an existing file may be replaced; when it is false,
  // the file is left byte for byte as it was.
  EXPECT_FALSE(pngWrite(path, view, {-1, false}, &why));
  EXPECT_EQ(why, path + ": already exists");
  EXPECT_EQ(test_support::readFile(path), "mine");
  ASSERT_TRUE(pngWrite(path, view, {-1, true}, &why)) << why;
  PngImage back;
  ASSERT_TRUE(pngRead(path, &back, &why)) << why;
  EXPECT_EQ(back.pixels, std::vector<uint8_t>{7});
}

// Files of every colour type and depth, as other programs write them.
struct Layout {
  const char* name;
  test_support::PngLayout file;
  PngFormat format;
  std::vector<uint8_t> pixels;  // what pngRead must give
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class PngReadLayouts : public testing::TestWithParam<Layout> {};

TEST_P(PngReadLayouts, EightBitPixelsOfTheFormat) {
  const Layout& l = GetParam();
  const std::string path = scratch() + "in.png";
  test_support::writePngLayout(path, l.file);
  PngImage image;
  std::string why;
  ASSERT_TRUE(pngRead(path, &image, &why)) << why;
  EXPECT_EQ(image.format, l.format);
  // The file's own colour type and depth are reported, while the format and pixels are always
  // given as 8 bits a sample.
  EXPECT_EQ(image.fileColourType, l.file.colourType);
  EXPECT_EQ(image.fileBitDepth, l.file.bitDepth);
  EXPECT_EQ(image.width, uint32_t(l.file.width));
  EXPECT_EQ(image.height, uint32_t(l.file.height));
  EXPECT_EQ(image.pixels, l.pixels);
  EXPECT_EQ(image.palette, l.file.palette);
}

// Entry 0 is (10, 20, 30) and entry 1 is (200, 100, 50).
const std::vector<uint8_t> kTwoEntries = {10, 20, 30, 200, 100, 50};

// Worked values: 0xB0 = 10110000 gives 1,0,1,1,0. 0x1F gives the 4-bit indices 1 and 15. For
// 16-bit samples the high byte is kept (0x1234 gives 0x12). Alpha bytes are dropped.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngReadLayouts,
    testing::Values(
        // 1-bit indices 1,0,1,1,0 packed high bit first, then 0,1,0,0,1.
        Layout{"palette1", {5, 2, PNG_COLOR_TYPE_PALETTE, 1, {0xB0, 0x48}, kTwoEntries},
               PngFormat::kIndexed, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1}},
        // 4-bit indices past the two entries are kept.
        Layout{"palette4", {3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x1F, 0x50}, kTwoEntries},
               PngFormat::kIndexed, {1, 15, 5}},
        Layout{"palette8", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, kTwoEntries},
               PngFormat::kIndexed, {1, 0}},
        // 2-bit levels 0..3 scale to 0, 85, 170, 255.
        Layout{"grey2", {4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B}, {}}, PngFormat::kGrey,
               {0, 85, 170, 255}},
        Layout{"grey16", {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xFE, 0xFF}, {}},
               PngFormat::kGrey, {0x12, 0xFE}},
        Layout{"greyAlpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 0, 250, 255}, {}},
               PngFormat::kGrey, {9, 250}},
        Layout{"rgb16", {1, 1, PNG_COLOR_TYPE_RGB, 16, {1, 2, 3, 4, 5, 6}, {}}, PngFormat::kRgb,
               {1, 3, 5}},
        Layout{"rgba", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 0, 4, 5, 6, 255}, {}},
               PngFormat::kRgb, {1, 2, 3, 4, 5, 6}},
        // Adam7 spreads a 9x9 picture over seven passes; the rows come back in place.
        Layout{"interlaced",
               {9, 9, PNG_COLOR_TYPE_GRAY, 8,
                [] {
                  // The same 81 values (0, 3, …, 240) are the file's rows and the expected pixels,
                  // so interlacing must not move any of them.
                  std::vector<uint8_t> v(81);
                  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 3);
                  return v;
                }(),
                {},
                true},
               PngFormat::kGrey,
               [] {
                 std::vector<uint8_t> v(81);
                 for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 3);
                 return v;
               }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Indices are looked up in the palette, and an index with no entry turns black. Grey levels are
// repeated in all three channels.
TEST(PngRgb, PaletteLookedUpAndLevelsRepeated) {
  PngImage indexed;
  indexed.width = 3;
  indexed.height = 1;
  indexed.format = PngFormat::kIndexed;
  indexed.palette = kTwoEntries;
  indexed.pixels = {1, 0, 9};  // 9 is past the palette: black
  EXPECT_EQ(pngToRgb(indexed), (std::vector<uint8_t>{200, 100, 50, 10, 20, 30, 0, 0, 0}));
  PngImage grey;
  grey.width = 2;
  grey.height = 1;
  grey.format = PngFormat::kGrey;
  grey.pixels = {5, 250};
  EXPECT_EQ(pngToRgb(grey), (std::vector<uint8_t>{5, 5, 5, 250, 250, 250}));
}

TEST(PngRead, DamagedOrUnsuitableFilesAreRefusedWithOneLine) {
  const std::string dir = scratch();
  // A good file to cut.
  std::vector<uint8_t> rgb(16 * 16 * 3, 77);
  std::string why;
  ASSERT_TRUE(pngWrite(dir + "good.png", {16, 16, PngFormat::kRgb, rgb.data()}, {}, &why));
  const std::vector<uint8_t> good = bytesOf(dir + "good.png");
  // Cut at byte 60: the signature and the 25-byte IHDR chunk (ending at byte 33) survive, and the
  // rest is truncated.
  test_support::writeFile(dir + "cut.png", std::string(good.begin(), good.begin() + 60));
  test_support::writeFile(dir + "text.png", "certainly not a picture");
  test_support::writeFile(dir + "garbage.png",
                          std::string(good.begin(), good.begin() + 8) + "garbage after the signature");
  test_support::writeFile(dir + "empty.png", "");
  // A palette file without its palette: a grey file whose header says palette (CRC mended).
  test_support::writePngLayout(dir + "grey.png", {1, 1, PNG_COLOR_TYPE_GRAY, 8, {0}, {}});
  std::vector<uint8_t> noplte = bytesOf(dir + "grey.png");
  noplte[25] = PNG_COLOR_TYPE_PALETTE;  // signature 8, length 4, "IHDR" 4, sides 8, depth 1
  // The CRC covers the chunk type and the 13 data bytes (17 bytes from offset 12) and is stored
  // big-endian at offsets 29 to 32.
  const uint32_t crc = uint32_t(crc32(0, noplte.data() + 12, 17));
  for (int i = 0; i < 4; ++i) noplte[29 + i] = uint8_t(crc >> (24 - 8 * i));
  test_support::writeFile(dir + "noplte.png", std::string(noplte.begin(), noplte.end()));
  // Sides past the limits.
  test_support::writePngLayout(dir + "wide.png",
                               {70000, 1, PNG_COLOR_TYPE_GRAY, 1, std::vector<uint8_t>(8750), {}});
  // At 1 bit a sample, rows stay small: 70000 pixels take 8750 bytes, and 8193 pixels take
  // ceil(8193 / 8) = 1025 bytes.
  test_support::writePngLayout(dir + "many.png",
                               {8193, 8193, PNG_COLOR_TYPE_GRAY, 1,
                                std::vector<uint8_t>(size_t(1025) * 8193), {}});
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"absent.png", "cannot read"},       {"text.png", "not a PNG file"},
      {"empty.png", "not a PNG file"},     {"cut.png", "cannot decode PNG"},
      {"garbage.png", "cannot decode PNG"},
      {"noplte.png", "cannot decode PNG"}, {"wide.png", "cannot decode PNG"},
      {"many.png", "picture too large"},
  };
  for (const auto& c : cases) {
    PngImage image;
    // A sentinel value that shows whether a failed read leaves the caller's record untouched.
    image.width = 99;
    EXPECT_FALSE(pngRead(dir + c.file, &image, &why)) << c.file;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.file << ": " << why;
    EXPECT_NE(why.find(dir + c.file), std::string::npos) << c.file << ": " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_EQ(image.width, 99u) << "a failed read leaves the record alone";
  }
  PngImage unused;
  // With a null reason pointer the read still fails cleanly.
  EXPECT_FALSE(pngRead(dir + "absent.png", &unused, nullptr));  // the reason is optional
}

}  // namespace
