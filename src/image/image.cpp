// Image records: allocation with zero-filled guards, views over picture files in memory, the
// picture file writer and the check that a picture file holds what its header claims.
#include "image/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHsiMagic[6] = {'m', 'h', 'w', 'a', 'n', 'h'};
constexpr uint16_t kHsiVersion = 4;
constexpr int kAutoPaletteCount = 0xFFFF;

uint16_t readBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void writeBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v & 0xFF);
}

size_t pixelBytes(const Image& image) {
  return size_t{image.width} * image.height * image.bytesPerPixel;
}

}  // namespace

Image Image::create(int width, int height, int bytesPerPixel, int paletteCount) {
  // The record holds 16-bit sizes; anything it cannot hold gives the empty Image.
  if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF || bytesPerPixel < 0 ||
      bytesPerPixel > 0xFFFF || paletteCount < 0 || paletteCount > 0xFFFF) {
    return Image{};
  }
  if (paletteCount == kAutoPaletteCount) paletteCount = bytesPerPixel == 1 ? 256 : 0;

  Image image;
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  image.bytesPerPixel = static_cast<uint16_t>(bytesPerPixel);
  image.paletteCount = static_cast<uint16_t>(paletteCount);

  // One block: guard, pixels, guard, all zero, so that reads just outside the picture stay in
  // owned memory and read the same bytes on every run.
  uint8_t* block = static_cast<uint8_t*>(std::calloc(pixelBytes(image) + 2 * kPixelGuard, 1));
  uint8_t* palette = nullptr;
  if (paletteCount > 0) palette = static_cast<uint8_t*>(std::calloc(size_t(paletteCount) * 3, 1));
  if (block == nullptr || (paletteCount > 0 && palette == nullptr)) {
    std::free(block);
    std::free(palette);
    return Image{};
  }
  image.pixels = block + kPixelGuard;
  image.palette = palette;
  return image;
}

Image Image::fromHsi(const uint8_t* p) {
  Image image;
  image.width = readBe16(p + 8);
  image.height = readBe16(p + 10);
  image.paletteCount = readBe16(p + 12);
  if (image.paletteCount == 0) {
    image.bytesPerPixel = 3;
    image.pixels = const_cast<uint8_t*>(p) + kHsiHeaderSize;
  } else {
    image.bytesPerPixel = 1;
    image.palette = const_cast<uint8_t*>(p) + kHsiHeaderSize;
    image.pixels = image.palette + size_t{image.paletteCount} * 3;
  }
  return image;
}

void Image::release(Image& image) {
  if (image.pixels != nullptr) std::free(image.pixels - kPixelGuard);
  std::free(image.palette);
  image = Image{};
}

int Image::saveHsi(const Image& image, const char* fileName) {
  std::FILE* file = std::fopen(fileName, "wb");
  if (file == nullptr) return 0;

  uint8_t header[kHsiHeaderSize] = {};
  std::memcpy(header, kHsiMagic, sizeof kHsiMagic);
  writeBe16(header + 6, kHsiVersion);
  writeBe16(header + 8, image.width);
  writeBe16(header + 10, image.height);
  writeBe16(header + 12, image.paletteCount);

  // A short write (full disk, closed pipe) is a failure too: the file would not read back.
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  const size_t paletteBytes = size_t{image.paletteCount} * 3;
  if (ok && paletteBytes > 0)
    ok = std::fwrite(image.palette, 1, paletteBytes, file) == paletteBytes;
  const size_t bytes = pixelBytes(image);
  if (ok && bytes > 0) ok = std::fwrite(image.pixels, 1, bytes, file) == bytes;
  if (std::fclose(file) != 0) ok = false;
  return ok ? 1 : 0;
}

Image Image::quantize(const Image& rgb, int k) {
  if (rgb.bytesPerPixel != 3 || rgb.pixels == nullptr || k < 1 || k > 256) return Image{};
  Image result = create(rgb.width, rgb.height, 1, kAutoPaletteCount);
  if (result.pixels == nullptr) return Image{};
  quantizeWu(rgb.pixels, result.pixels, result.palette, rgb.width, rgb.height, k);
  result.paletteCount = static_cast<uint16_t>(k);
  return result;
}

namespace {

// The reason a picture file is not usable, or null.
const char* hsiProblem(const uint8_t* p, size_t size) {
  if (p == nullptr) return "no picture data";
  if (size < kHsiHeaderSize) return "picture shorter than its 32-byte header";
  if (std::memcmp(p, kHsiMagic, sizeof kHsiMagic) != 0)
    return "not a picture (magic is not \"mhwanh\")";
  const size_t width = readBe16(p + 8);
  const size_t height = readBe16(p + 10);
  const size_t paletteCount = readBe16(p + 12);
  if (width == 0 || height == 0) return "picture has zero width or height";
  const size_t paletteBytes = paletteCount * 3;
  if (size - kHsiHeaderSize < paletteBytes) return "picture palette runs past the end of the data";
  const size_t pixels = width * height * (paletteCount == 0 ? 3 : 1);
  if (size - kHsiHeaderSize - paletteBytes < pixels)
    return "picture pixels run past the end of the data";
  return nullptr;
}

}  // namespace

bool hsiCheck(const uint8_t* p, size_t size, std::string* why) {
  const char* problem = hsiProblem(p, size);
  if (problem != nullptr && why != nullptr) *why = problem;
  return problem == nullptr;
}
