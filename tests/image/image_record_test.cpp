// Image records: allocation and guards, release, picture-file views, the writer's byte layout,
// the picture-file check and the quantize wrapper.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

// expectedCount is the palette size create settles on. With 0xFFFF it gives 256 for one byte per
// pixel and none for three; other values are kept as given.
struct CreateCase {
  int width, height, bytesPerPixel, paletteCount;
  uint16_t expectedCount;
};

class ImageCreate : public testing::TestWithParam<CreateCase> {};

// The palette exists exactly when the resolved count is nonzero, and it starts zeroed.
TEST_P(ImageCreate, ResolvesPaletteAndZeroFillsPixelsAndGuards) {
  const CreateCase c = GetParam();
  Image image = Image::create(c.width, c.height, c.bytesPerPixel, c.paletteCount);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
  EXPECT_EQ(image.paletteCount, c.expectedCount);
  EXPECT_EQ(image.palette == nullptr, c.expectedCount == 0);
  for (size_t i = 0; i < size_t(c.expectedCount) * 3; ++i) ASSERT_EQ(image.palette[i], 0);

  // Guard before, pixels, guard after: all zero and all owned (ASan checks the latter).
  const size_t bytes = size_t(c.width) * c.height * c.bytesPerPixel;
  // kPixelGuard owned zero bytes sit on each side of the pixels, so reads a little before or past
  // the buffer stay inside the allocation.
  const uint8_t* first = image.pixels - kPixelGuard;
  for (size_t i = 0; i < bytes + 2 * kPixelGuard; ++i) ASSERT_EQ(first[i], 0) << "byte " << i;
  Image::release(image);
}

// The cases cover a paletted screen, an RGB picture, an explicit empty palette, a small explicit
// palette, and a zero-size picture that still gets pixels and a 256-entry palette.
INSTANTIATE_TEST_SUITE_P(Cases, ImageCreate,
                         testing::Values(CreateCase{320, 200, 1, 0xFFFF, 256},
                                         CreateCase{256, 256, 3, 0xFFFF, 0},
                                         CreateCase{16, 8, 1, 0, 0}, CreateCase{4, 4, 1, 16, 16},
                                         CreateCase{0, 0, 1, 0xFFFF, 256}));

// Negative sizes and 65536 on either axis give an empty record: null pointers and zero width.
TEST(Image, CreateRefusesSizesTheRecordCannotHold) {
  for (auto [w, h] : {std::pair{-1, 10}, {10, -1}, {65536, 1}, {1, 65536}}) {
    Image image = Image::create(w, h, 1, 0xFFFF);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.width, 0);
  }
}

// Writing the last pixel first makes sure the buffer is really written before release frees it.
TEST(Image, ReleaseZeroesTheRecord) {
  Image image = Image::create(64, 32, 1, 0xFFFF);
  image.pixels[64 * 32 - 1] = 9;
  Image::release(image);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.bytesPerPixel, 0);
  EXPECT_EQ(image.paletteCount, 0);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.palette, nullptr);
  // Calling release twice must be harmless, because the first call leaves null pointers.
  Image::release(image);  // a released record holds nothing to free
}

// A picture file in memory: header, palette of `count` entries, pixels.
std::vector<uint8_t> hsiBytes(uint16_t width, uint16_t height, uint16_t count) {
  std::vector<uint8_t> p(kHsiHeaderSize, 0);
  const char magic[] = "mhwanh";
  std::copy(magic, magic + 6, p.begin());
  p[7] = 4;
  p[8] = uint8_t(width >> 8), p[9] = uint8_t(width);
  p[10] = uint8_t(height >> 8), p[11] = uint8_t(height);
  p[12] = uint8_t(count >> 8), p[13] = uint8_t(count);
  const size_t body = size_t(count) * 3 + size_t(width) * height * (count ? 1 : 3);
  for (size_t i = 0; i < body; ++i) p.push_back(uint8_t(i * 7 + 3));
  return p;
}

// Pixels start at 32 + 3 * count: 80 for 16 entries, 800 for 256. Pointer equality shows fromHsi
// points into the buffer rather than copying, so the views are never released.
TEST(Image, FromHsiViewsPalettedAndRgbPictures) {
  const struct {
    uint16_t width, height, count;
    uint16_t bytesPerPixel;
    size_t pixelOffset;
  } cases[] = {{5, 3, 16, 1, 80}, {5, 3, 0, 3, 32}, {300, 2, 256, 1, 32 + 768}, {1, 1, 1, 1, 35}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = hsiBytes(c.width, c.height, c.count);
    const Image view = Image::fromHsi(file.data());
    EXPECT_EQ(view.width, c.width);
    EXPECT_EQ(view.height, c.height);
    EXPECT_EQ(view.paletteCount, c.count);
    EXPECT_EQ(view.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(view.pixels, file.data() + c.pixelOffset);
    EXPECT_EQ(view.palette, c.count ? file.data() + 32 : nullptr);
    EXPECT_TRUE(hsiCheck(file.data(), file.size()));
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a prefixed name in the system temp directory; each test removes its file right after
// reading it back.
std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("image_test_") + name)).string();
}

// Width 0x0123 (291) has two distinct nonzero bytes, so a swapped byte order would show in the
// header.
TEST(Image, SaveHsiWritesTheHeaderLayoutAndReadsBack) {
  Image image = Image::create(0x0123, 3, 1, 5);
  for (int i = 0; i < 15; ++i) image.palette[i] = uint8_t(200 + i);
  for (int i = 0; i < 0x0123 * 3; ++i) image.pixels[i] = uint8_t(i % 5);
  const std::string path = tempPath("paletted.raw");
  ASSERT_EQ(Image::saveHsi(image, path.c_str()), 1);
  const std::vector<uint8_t> file = readFile(path);
  std::remove(path.c_str());

  // 32 header bytes, 5 * 3 palette bytes and 291 * 3 pixel bytes: 920 in all.
  ASSERT_EQ(file.size(), 32u + 15 + 0x0123 * 3);
  const uint8_t header[32] = {'m',  'h',  'w',  'a',  'n',  'h',  0x00,
                              0x04, 0x01, 0x23, 0x00, 0x03, 0x00, 0x05};  // the rest zero
  EXPECT_TRUE(std::equal(header, header + 32, file.begin()));
  EXPECT_TRUE(hsiCheck(file.data(), file.size()));

  const Image back = Image::fromHsi(file.data());
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.bytesPerPixel, 1);
  EXPECT_EQ(back.paletteCount, 5);
  EXPECT_TRUE(std::equal(image.palette, image.palette + 15, back.palette));
  EXPECT_TRUE(std::equal(image.pixels, image.pixels + 0x0123 * 3, back.pixels));
  Image::release(image);
}

// An RGB picture has no palette section, so its pixels follow the header directly.
TEST(Image, SaveHsiRoundTripsAnRgbPicture) {
  Image image = Image::create(7, 300, 3, 0xFFFF);
  for (int i = 0; i < 7 * 300 * 3; ++i) image.pixels[i] = uint8_t(i * 31);
  const std::string path = tempPath("rgb.raw");
  ASSERT_EQ(Image::saveHsi(image, path.c_str()), 1);
  const std::vector<uint8_t> file = readFile(path);
  std::remove(path.c_str());
  ASSERT_EQ(file.size(), 32u + 7 * 300 * 3);
  EXPECT_EQ(file[10], 0x01);  // height 300 big-endian
  EXPECT_EQ(file[11], 0x2C);
  const Image back = Image::fromHsi(file.data());
  EXPECT_EQ(back.bytesPerPixel, 3);
  EXPECT_EQ(back.palette, nullptr);
  EXPECT_TRUE(std::equal(image.pixels, image.pixels + 7 * 300 * 3, back.pixels));
  Image::release(image);
}

// saveHsi returns 0 both when the path cannot be opened and when the write itself fails; the
// second case is checked only where /dev/full exists.
TEST(Image, SaveHsiReportsFilesThatCannotBeWritten) {
  Image image = Image::create(4, 4, 1, 0xFFFF);
  EXPECT_EQ(Image::saveHsi(image, "/nonexistent-dir/x/picture.raw"), 0);
  // A device that refuses the bytes: the file opens but the data never lands.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(Image::saveHsi(image, "/dev/full"), 0);
  }
  Image::release(image);
}

// The good file is 10 x 4 with 16 entries: 32 + 48 + 40 = 120 bytes. Extra bytes are accepted,
// while any shortfall in header, palette or pixels, a changed magic byte, or a zero dimension is
// refused with a non-empty reason.
TEST(Image, HsiCheckRefusesWhatTheHeaderCannotDeliver) {
  const std::vector<uint8_t> good = hsiBytes(10, 4, 16);  // 32 + 48 + 40 bytes
  std::vector<uint8_t> longer = good;
  longer.resize(good.size() + 10, 0xAB);
  std::vector<uint8_t> badMagic = good;
  badMagic[5] = 'x';
  std::vector<uint8_t> zeroWidth = hsiBytes(0, 4, 16);
  std::vector<uint8_t> zeroHeight = hsiBytes(10, 0, 0);
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
    size_t size;
    bool ok;
  } cases[] = {
      {"whole", &good, good.size(), true},
      {"longer than needed", &longer, longer.size(), true},
      {"one pixel short", &good, good.size() - 1, false},
      {"palette cut", &good, 32 + 47, false},
      {"header only", &good, 32, false},
      {"header cut", &good, 31, false},
      {"empty", &good, 0, false},
      {"bad magic", &badMagic, badMagic.size(), false},
      {"zero width", &zeroWidth, zeroWidth.size(), false},
      {"zero height", &zeroHeight, zeroHeight.size(), false},
  };
  for (const auto& c : cases) {
    std::string reason;
    if (c.ok) {
      EXPECT_TRUE(hsiCheck(c.bytes->data(), c.size, &reason)) << c.name << ": " << reason;
    } else {
      EXPECT_FALSE(hsiCheck(c.bytes->data(), c.size, &reason)) << c.name;
      EXPECT_NE(reason, "") << c.name;
    }
  }
  // The reason pointer is optional, and a null buffer is refused.
  EXPECT_FALSE(hsiCheck(nullptr, 100));

  // An RGB header needs three bytes per pixel, a palette header one.
  const std::vector<uint8_t> rgb = hsiBytes(10, 4, 0);
  // 10 * 4 * 3 = 120 pixel bytes for RGB.
  EXPECT_TRUE(hsiCheck(rgb.data(), 32 + 120));
  EXPECT_FALSE(hsiCheck(rgb.data(), 32 + 119));
  // Sizes that would wrap a 32-bit product: 65535 x 65535 x 3 bytes are not there.
  const std::vector<uint8_t> huge = hsiBytes(1, 1, 0);
  std::vector<uint8_t> claim = huge;
  // Width and height both read 65535, while the buffer still holds only one pixel.
  claim[8] = claim[9] = claim[10] = claim[11] = 0xFF;
  EXPECT_FALSE(hsiCheck(claim.data(), claim.size()));
}

// Three distinct colours with 256 requested: each pixel must map to an entry equal to its own
// colour, and the first three entries hold them.
TEST(Image, QuantizeReportsTheRequestedCountAndLeavesTheSourceAlone) {
  Image rgb = Image::create(3, 2, 3, 0xFFFF);
  const uint8_t colours[6][3] = {{10, 20, 30},  {10, 20, 30}, {200, 100, 0},
                                 {200, 100, 0}, {10, 20, 30}, {0, 0, 250}};
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 3; ++c) rgb.pixels[3 * p + c] = colours[p][c];
  const std::vector<uint8_t> before(rgb.pixels, rgb.pixels + 18);

  Image q = Image::quantize(rgb, 256);
  ASSERT_NE(q.pixels, nullptr);
  EXPECT_EQ(q.width, 3);
  EXPECT_EQ(q.height, 2);
  EXPECT_EQ(q.bytesPerPixel, 1);
  EXPECT_EQ(q.paletteCount, 256);  // the request, although three colours came out
  for (int p = 0; p < 6; ++p) {
    const uint8_t* entry = q.palette + 3 * q.pixels[p];
    EXPECT_TRUE(std::equal(entry, entry + 3, colours[p])) << "pixel " << p;
  }
  // Entries from the fourth on, bytes 9 to 767, are unused and stay zero.
  for (int i = 9; i < 768; ++i) ASSERT_EQ(q.palette[i], 0) << "unused palette byte " << i;
  EXPECT_EQ(std::vector<uint8_t>(rgb.pixels, rgb.pixels + 18), before);
  Image::release(q);

  Image one = Image::quantize(rgb, 1);
  EXPECT_EQ(one.paletteCount, 1);
  Image::release(one);
  Image::release(rgb);
}

// Counts outside 1 to 256, or a source that is already paletted, give an empty record.
TEST(Image, QuantizeRefusesWhatItCannotDo) {
  Image rgb = Image::create(2, 2, 3, 0xFFFF);
  Image paletted = Image::create(2, 2, 1, 0xFFFF);
  const struct {
    const Image* source;
    int k;
  } cases[] = {{&rgb, 0}, {&rgb, 257}, {&rgb, -3}, {&paletted, 256}};
  for (const auto& c : cases) {
    Image q = Image::quantize(*c.source, c.k);
    EXPECT_EQ(q.pixels, nullptr) << "k " << c.k;
    EXPECT_EQ(q.width, 0);
  }
  Image::release(rgb);
  Image::release(paletted);
}

}  // namespace
