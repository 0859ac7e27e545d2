// datatool quantize, topng and frompng, run as a program. Pictures are laid out byte by byte here
// (PNGs of every layout through libpng directly); the expected quantized output comes from the
// image library's own quantize and saveHsi.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "image/image.h"
#include "support/png_fixture.h"
#include "tool_run.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Picture files, written without the image library.

std::vector<uint8_t> hsiBytes(int w, int h, int paletteCount, const std::vector<uint8_t>& palette,
                              const std::vector<uint8_t>& pixels) {
  // The header is the six magic letters and two further fixed bytes, then width, height and
  // palette count as big-endian 16-bit values at offsets 8, 10 and 12. It is zero-padded to 32
  // bytes and followed by palette (3 bytes per entry) and pixels; e.g. width 37 gives bytes 0x00
  // 0x25.
  std::vector<uint8_t> b = {'m', 'h', 'w', 'a', 'n', 'h', 0, 4};
  for (int v : {w, h, paletteCount}) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  b.resize(32, 0);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Packed 3-byte RGB pixels, row by row, w*h*3 bytes.
struct Rgb {
  int w, h;
  std::vector<uint8_t> pixels;
};

// A smooth gradient with some noise: many distinct colours, so the quantizer has work to do.
Rgb gradient(int w, int h) {
  // Red rises from 0 to 255 across the columns and green down the rows, while blue is noise in
  // 0..63. Dividing by w-1 and h-1 needs both sizes to be at least 2; e.g. w=37 gives red 255 at
  // x=36.
  Rgb p{w, h, {}};
  uint32_t s = 99;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      p.pixels.push_back(uint8_t(x * 255 / (w - 1)));
      p.pixels.push_back(uint8_t(y * 255 / (h - 1)));
      p.pixels.push_back(uint8_t((s >> 16) & 0x3F));
    }
  return p;
}

// What the show's quantizer and picture writer make of an RGB picture.
std::vector<uint8_t> libraryQuantized(const Rgb& rgb, int k, const std::string& scratch) {
  // The Image only points at the test's buffer, which is why the const_cast is there. Only q is
  // released, since rgb owns the source pixels. The expected bytes come from writing q to scratch
  // and reading the file back.
  Image source;
  source.width = uint16_t(rgb.w);
  source.height = uint16_t(rgb.h);
  source.bytesPerPixel = 3;
  source.pixels = const_cast<uint8_t*>(rgb.pixels.data());
  Image q = Image::quantize(source, k);
  EXPECT_EQ(Image::saveHsi(q, scratch.c_str()), 1);
  Image::release(q);
  return readBytes(scratch);
}

// Decoded view of a picture file's bytes (checked against the file's size).
struct Decoded {
  int w = 0, h = 0, count = 0;
  std::vector<uint8_t> palette, pixels;
};

// Reads the fields back from the offsets hsiBytes writes. A count of 0 means 3 bytes per pixel,
// otherwise one index byte each. The size must match exactly, e.g. 37x23 with 16 colours is 32 +
// 48 + 851 = 931 bytes. On any mismatch the failure is recorded and the palette and pixels stay
// empty.
Decoded decodeHsi(const std::vector<uint8_t>& b) {
  Decoded d;
  EXPECT_GE(b.size(), 32u);
  if (b.size() < 32) return d;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "mhwanh");
  d.w = b[8] << 8 | b[9];
  d.h = b[10] << 8 | b[11];
  d.count = b[12] << 8 | b[13];
  const size_t pal = size_t(d.count) * 3;
  const size_t px = size_t(d.w) * d.h * (d.count ? 1 : 3);
  EXPECT_EQ(b.size(), 32 + pal + px);
  if (b.size() != 32 + pal + px) return d;
  d.palette.assign(b.begin() + 32, b.begin() + 32 + ptrdiff_t(pal));
  d.pixels.assign(b.begin() + 32 + ptrdiff_t(pal), b.end());
  return d;
}

// ---------------------------------------------------------------------------------------------
// PNG files: odd layouts written through libpng directly, datatool's output read back as RGB.

using test_support::PngLayout;
using test_support::writePngLayout;

// Filled from the fixture's pngRead. colourMapped reports an indexed PNG, and rgb is each pixel
// expanded to three bytes whatever the file's format.
struct ReadPng {
  bool ok = false;
  bool colourMapped = false;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;  // decoded to 8-bit RGB
};

// Failure to read is recorded but the fields are still filled from the image, so callers should
// check ok first.
ReadPng readPng(const std::string& path) {
  ReadPng r;
  PngImage image;
  std::string why;
  r.ok = pngRead(path, &image, &why);
  EXPECT_TRUE(r.ok) << why;
  r.colourMapped = image.format == PngFormat::kIndexed;
  r.w = image.width;
  r.h = image.height;
  r.rgb = pngToRgb(image);
  return r;
}

// ---------------------------------------------------------------------------------------------

class QuantizeCommand : public testing::TestWithParam<int> {};

// The output is exactly the library's quantize followed by its picture writer.
TEST_P(QuantizeCommand, MatchesTheLibraryByteForByte) {
  // K runs over 1, 2, 16, 255 and 256 to reach both limits. The 37x23 gradient has far more
  // distinct colours than 256, so every palette slot should end up in use.
  const int k = GetParam();
  const std::string dir = freshDir();
  const Rgb rgb = gradient(37, 23);
  // A palette count of 0 marks an RGB picture, the only kind quantize accepts.
  writeBytes(dir + "in.raw", hsiBytes(rgb.w, rgb.h, 0, {}, rgb.pixels));
  ASSERT_TRUE(
      succeeded(runDatatool({"quantize", dir + "in.raw", dir + "out.raw", std::to_string(k)})));
  const std::vector<uint8_t> got = readBytes(dir + "out.raw");
  EXPECT_EQ(got, libraryQuantized(rgb, k, dir + "expected.raw"));
  const Decoded d = decodeHsi(got);
  EXPECT_EQ(d.w, 37);
  EXPECT_EQ(d.h, 23);
  // The palette count is exactly K here, with no padding to 256, unlike frompng's output for a
  // palette PNG.
  EXPECT_EQ(d.count, k);
  // Every pixel refers to a produced colour: with this many distinct inputs all k are used.
  EXPECT_EQ(std::set<uint8_t>(d.pixels.begin(), d.pixels.end()).size(), size_t(k));
}

INSTANTIATE_TEST_SUITE_P(Colours, QuantizeCommand, testing::Values(1, 2, 16, 255, 256));

// A picture of a few well separated colours comes back with those exact colours.
TEST(QuantizeCommandColours, FewColoursSurviveExactly) {
  const std::string dir = freshDir();
  // (i*7)%4 cycles 0, 3, 2, 1, so each of the four colours fills 8 of the 32 pixels.
  const uint8_t colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {16, 200, 64}, {248, 248, 248}};
  Rgb rgb{8, 4, {}};
  for (int i = 0; i < 32; ++i)
    rgb.pixels.insert(rgb.pixels.end(), colours[(i * 7) % 4], colours[(i * 7) % 4] + 3);
  writeBytes(dir + "in.raw", hsiBytes(8, 4, 0, {}, rgb.pixels));
  ASSERT_TRUE(succeeded(runDatatool({"quantize", dir + "in.raw", dir + "out.raw", "4"})));
  const Decoded d = decodeHsi(readBytes(dir + "out.raw"));
  ASSERT_EQ(d.pixels.size(), 32u);
  // Checked through the palette, since the test does not fix the order of the palette entries.
  for (int i = 0; i < 32; ++i) {
    const uint8_t* want = &rgb.pixels[size_t(i) * 3];
    const uint8_t* got = &d.palette[size_t(d.pixels[size_t(i)]) * 3];
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(want, want + 3))
        << "pixel " << i;
  }
}

struct BadPicture {
  const char* label;
  std::vector<std::string> args;  // IN and OUT are prepended
  std::vector<uint8_t> input;     // empty: no input file
};

TEST(QuantizeCommandErrors, BadInputsFailWithOneLine) {
  const Rgb rgb = gradient(10, 10);
  const std::vector<uint8_t> good = hsiBytes(10, 10, 0, {}, rgb.pixels);
  std::vector<uint8_t> shortOne = good;
  shortOne.pop_back();
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 'M';
  // Keeps the real data but raises the width, so only the size check can refuse it.
  std::vector<uint8_t> claimsMore = good;
  claimsMore[8] = 0x40;  // width 16394
  // A 2x1 picture that already has a 2-entry palette; quantize must refuse it rather than quantize
  // indices.
  const std::vector<uint8_t> palettised = hsiBytes(2, 1, 2, {1, 2, 3, 4, 5, 6}, {0, 1});
  const BadPicture cases[] = {
      {"K = 0", {"0"}, good},
      {"K = 257", {"257"}, good},
      {"K negative", {"-1"}, good},
      {"K not a number", {"abc"}, good},
      {"K with a tail", {"16x"}, good},
      {"K empty", {""}, good},
      {"missing input", {"16"}, {}},
      {"picture one byte short", {"16"}, shortOne},
      {"header claims more pixels than the file", {"16"}, claimsMore},
      {"wrong magic", {"16"}, wrongMagic},
      {"header cut short", {"16"}, std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"already palettised", {"16"}, palettised},
  };
  // An empty input vector means no in.raw is written. Every case must fail with one line and leave
  // no out.raw.
  for (const BadPicture& c : cases) {
    const std::string dir = freshDir();
    if (!c.input.empty()) writeBytes(dir + "in.raw", c.input);
    std::vector<std::string> args = {"quantize", dir + "in.raw", dir + "out.raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_TRUE(failedCleanly(runDatatool(args))) << c.label;
    EXPECT_FALSE(fileExists(dir + "out.raw")) << c.label;
  }
}

// Here --force comes after K, so the flag is accepted at the end of the command as well.
TEST(QuantizeCommandErrors, ExistingOutputIsKeptUnlessForced) {
  const std::string dir = freshDir();
  const Rgb rgb = gradient(10, 10);
  writeBytes(dir + "in.raw", hsiBytes(10, 10, 0, {}, rgb.pixels));
  writeBytes(dir + "out.raw", {1, 2, 3});
  EXPECT_TRUE(failedCleanly(runDatatool({"quantize", dir + "in.raw", dir + "out.raw", "8"})));
  EXPECT_EQ(readBytes(dir + "out.raw"), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(
      succeeded(runDatatool({"quantize", dir + "in.raw", dir + "out.raw", "8", "--force"})));
  EXPECT_EQ(decodeHsi(readBytes(dir + "out.raw")).count, 8);
}

// ---------------------------------------------------------------------------------------------

TEST(ToPngCommand, PalettisedPictureBecomesAPalettePng) {
  const std::string dir = freshDir();
  // 5 palette entries; pixels use all of them.
  const std::vector<uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 12, 34, 56};
  std::vector<uint8_t> pixels;
  // (i*3)%5 over 18 pixels runs 0, 3, 1, 4, 2, ..., so all five palette entries are used.
  for (int i = 0; i < 6 * 3; ++i) pixels.push_back(uint8_t((i * 3) % 5));
  writeBytes(dir + "in.raw", hsiBytes(6, 3, 5, palette, pixels));
  ASSERT_TRUE(succeeded(runDatatool({"topng", dir + "in.raw", dir + "out.png"})));
  const ReadPng png = readPng(dir + "out.png");
  ASSERT_TRUE(png.ok);
  EXPECT_TRUE(png.colourMapped);
  EXPECT_EQ(png.w, 6u);
  EXPECT_EQ(png.h, 3u);
  // Each PNG pixel must be its index looked up in the original palette.
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(png.rgb[i * 3 + c], palette[pixels[i] * 3 + c]) << "pixel " << i;

  // And back: the same palette (padded to 256 entries with black) and the same indices.
  ASSERT_TRUE(succeeded(runDatatool({"frompng", dir + "out.png", dir + "back.raw"})));
  const Decoded d = decodeHsi(readBytes(dir + "back.raw"));
  EXPECT_EQ(d.count, 256);
  std::vector<uint8_t> padded = palette;
  padded.resize(768, 0);
  EXPECT_EQ(d.palette, padded);
  EXPECT_EQ(d.pixels, pixels);
}

TEST(ToPngCommand, RgbPictureBecomesAnRgbPng) {
  const std::string dir = freshDir();
  const Rgb rgb = gradient(19, 7);
  writeBytes(dir + "in.raw", hsiBytes(rgb.w, rgb.h, 0, {}, rgb.pixels));
  ASSERT_TRUE(succeeded(runDatatool({"topng", dir + "in.raw", dir + "out.png"})));
  const ReadPng png = readPng(dir + "out.png");
  ASSERT_TRUE(png.ok);
  EXPECT_FALSE(png.colourMapped);
  EXPECT_EQ(png.rgb, rgb.pixels);
}

// Pixels may use indices past a short palette; the PNG palette grows to cover them.
TEST(ToPngCommand, IndicesPastThePaletteStayReadable) {
  const std::string dir = freshDir();
  // Index 9 lies past the 2-entry palette, and the expected output shows it as black.
  writeBytes(dir + "in.raw", hsiBytes(3, 1, 2, {10, 20, 30, 40, 50, 60}, {0, 1, 9}));
  ASSERT_TRUE(succeeded(runDatatool({"topng", dir + "in.raw", dir + "out.png"})));
  const ReadPng png = readPng(dir + "out.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.rgb, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 0, 0, 0}));
}

TEST(ToPngCommand, BadPicturesFailWithOneLine) {
  const Rgb rgb = gradient(10, 10);
  const std::vector<uint8_t> good = hsiBytes(10, 10, 0, {}, rgb.pixels);
  std::vector<uint8_t> claimsMore = good;
  claimsMore[10] = 0x01;  // height 266
  // A count of 200 needs 600 palette bytes, but only 100 are present.
  std::vector<uint8_t> paletteCut = hsiBytes(2, 2, 200, std::vector<uint8_t>(100, 1), {});
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"missing", {}},
      {"header claims more pixels", claimsMore},
      {"palette runs past the file", paletteCut},
      {"not a picture", std::vector<uint8_t>(64, 'x')},
  };
  for (const auto& [label, bytes] : cases) {
    const std::string dir = freshDir();
    if (!bytes.empty()) writeBytes(dir + "in.raw", bytes);
    EXPECT_TRUE(failedCleanly(runDatatool({"topng", dir + "in.raw", dir + "out.png"}))) << label;
    EXPECT_FALSE(fileExists(dir + "out.png")) << label;
  }
}

// ---------------------------------------------------------------------------------------------

struct PngKind {
  // colourType and depth are passed to libpng unchanged. channels includes alpha, e.g. 2 for grey
  // with alpha.
  const char* label;
  int colourType;
  int depth;
  int channels;  // samples per pixel in the file
};

void PrintTo(const PngKind& k, std::ostream* os) {
  *os << k.label;
}

class FromPngCommand : public testing::TestWithParam<PngKind> {};

// Grey, grey+alpha, RGB, RGBA and 16-bit inputs become the RGB picture the test expands by hand,
// quantized by the library's quantizer.
TEST_P(FromPngCommand, ExpandsToRgbAndQuantizes) {
  const PngKind& kind = GetParam();
  const std::string dir = freshDir();
  const int w = 13, h = 9, k = 24;
  // 1 for 8-bit samples, 2 for 16-bit ones.
  const int bytesPerSample = kind.depth / 8;
  PngLayout layout{w, h, kind.colourType, kind.depth, {}, {}, false};
  Rgb expected{w, h, {}};
  uint32_t s = 5;
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3];
      for (int c = 0; c < kind.channels; ++c) {
        s = s * 1103515245u + 12345u;
        // For 16-bit samples hi is written first and lo second, and the expected channel is hi.
        // The test thus expects the tool to keep the first byte of each 16-bit sample.
        const uint8_t hi = uint8_t(s >> 16), lo = uint8_t(s >> 24);
        row.push_back(hi);
        if (bytesPerSample == 2) row.push_back(lo);
        if (c < 3) rgb[c] = hi;
      }
      // For a grey kind with alpha, rgb[1] briefly holds the alpha sample. Copying grey into all
      // three channels overwrites it, so the expected picture ignores alpha; RGBA never stores its
      // fourth sample.
      const bool grey = !(kind.colourType & PNG_COLOR_MASK_COLOR);
      if (grey) rgb[1] = rgb[2] = rgb[0];
      expected.pixels.insert(expected.pixels.end(), rgb, rgb + 3);
    }
    layout.samples.insert(layout.samples.end(), row.begin(), row.end());
  }
  writePngLayout(dir + "in.png", layout);
  ASSERT_TRUE(
      succeeded(runDatatool({"frompng", dir + "in.png", dir + "out.raw", std::to_string(k)})));
  // The tool must match the library's quantize of the hand-expanded RGB picture byte for byte.
  EXPECT_EQ(readBytes(dir + "out.raw"), libraryQuantized(expected, k, dir + "expected.raw"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FromPngCommand,
                         testing::Values(PngKind{"grey8", PNG_COLOR_TYPE_GRAY, 8, 1},
                                         PngKind{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
                                         PngKind{"rgb8", PNG_COLOR_TYPE_RGB, 8, 3},
                                         PngKind{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
                                         PngKind{"rgb16", PNG_COLOR_TYPE_RGB, 16, 3},
                                         PngKind{"grey16", PNG_COLOR_TYPE_GRAY, 16, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// With no K argument the output must equal quantizing with K=256.
TEST(FromPngCommandDefaults, KDefaultsTo256) {
  const std::string dir = freshDir();
  const Rgb rgb = gradient(40, 40);
  writePngLayout(dir + "in.png", {40, 40, PNG_COLOR_TYPE_RGB, 8, rgb.pixels, {}, false});
  ASSERT_TRUE(succeeded(runDatatool({"frompng", dir + "in.png", dir + "out.raw"})));
  EXPECT_EQ(readBytes(dir + "out.raw"), libraryQuantized(rgb, 256, dir + "expected.raw"));
}

// A 4-bit palette PNG keeps its palette and indices (widened to bytes).
TEST(FromPngCommandDefaults, LowDepthPalettePngKeepsIndices) {
  const std::string dir = freshDir();
  const std::vector<uint8_t> palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252};
  // 5 x 2 pixels, two per byte: indices 0 1 2 3 0 / 3 2 1 0 3
  writePngLayout(dir + "in.png", {5, 2, PNG_COLOR_TYPE_PALETTE, 4,
                                  {0x01, 0x23, 0x00, 0x32, 0x10, 0x30}, palette, false});
  // K is given as 7, yet the palette PNG's indices and palette pass through untouched, padded to
  // 256 entries.
  ASSERT_TRUE(succeeded(runDatatool({"frompng", dir + "in.png", dir + "out.raw", "7"})));
  const Decoded d = decodeHsi(readBytes(dir + "out.raw"));
  EXPECT_EQ(d.w, 5);
  EXPECT_EQ(d.h, 2);
  EXPECT_EQ(d.count, 256);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 0, 3, 2, 1, 0, 3}));
  std::vector<uint8_t> padded = palette;
  padded.resize(768, 0);
  EXPECT_EQ(d.palette, padded);
}

// A PNG signature and an IHDR chunk (with a correct CRC) claiming the given size, nothing else.
std::vector<uint8_t> pngHeaderOnly(uint32_t w, uint32_t h) {
  // The PNG signature, then the big-endian length 13 of the IHDR data. typeAt marks where the CRC
  // starts, since it covers the chunk type and data but not the length.
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  const size_t typeAt = b.size();
  for (char c : std::string("IHDR")) b.push_back(uint8_t(c));
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
  for (uint8_t v : {8, 2, 0, 0, 0}) b.push_back(v);  // 8-bit RGB
  // zlib's crc32 over "IHDR" plus its 13 data bytes, appended big-endian as PNG expects.
  const uLong crc = crc32(0, b.data() + typeAt, uInt(b.size() - typeAt));
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(crc >> shift));
  return b;
}

// good.png is a valid 4x4 RGB PNG; the damaged inputs are cut or altered copies of it.
TEST(FromPngCommandErrors, BadInputsFailWithOneLine) {
  const std::string scratch = freshDir();
  writePngLayout(scratch + "good.png",
                 {4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9), {}, false});
  const std::vector<uint8_t> good = readBytes(scratch + "good.png");
  std::vector<uint8_t> badCrc = good;
  badCrc[30] ^= 0xFF;  // inside the IHDR CRC
  const BadPicture cases[] = {
      {"missing file", {}, {}},
      {"not a PNG", {}, std::vector<uint8_t>(100, 'x')},
      {"cut after the signature", {}, std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"cut in the image data", {}, std::vector<uint8_t>(good.begin(), good.end() - 20)},
      {"header CRC damaged", {}, badCrc},
      {"too wide for a picture", {}, pngHeaderOnly(70000, 2)},
      {"too many pixels", {}, pngHeaderOnly(60000, 60000)},
      {"zero width", {}, pngHeaderOnly(0, 5)},
      {"K = 0", {"0"}, good},
      {"K = 300", {"300"}, good},
  };
  // Each case runs in a fresh directory; empty input means no file is written, and no out.raw may
  // be left behind.
  for (const BadPicture& c : cases) {
    const std::string dir = freshDir();
    if (!c.input.empty()) writeBytes(dir + "in.png", c.input);
    std::vector<std::string> args = {"frompng", dir + "in.png", dir + "out.raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_TRUE(failedCleanly(runDatatool(args))) << c.label;
    EXPECT_FALSE(fileExists(dir + "out.raw")) << c.label;
  }
}

}  // namespace
