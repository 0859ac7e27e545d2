// Pictures: the picture format's check and view on any bytes, and datatool's PNG import (the
// reader, the strip conversion and the conversion to the picture format) on the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "fileio/fileio.h"
#include "fuzz_support.h"
#include "image/image.h"

namespace {

constexpr const char* kName = "fuzz_picture";
// One strip frame as the seed maker lays it out: a 128-byte head and then 192x128 grey pixels, so
// 128 + 24576 = 24704 bytes.
constexpr size_t kStripFrameBytes = 24704;

// Reads every byte of a picture the check let through, so that AddressSanitizer sees any that
// lies outside the input.
unsigned touchPicture(const uint8_t* data, size_t size) {
  // Only called after hsiCheck accepted these bytes, which is why the view is built without a
  // size.
  const Image image = Image::fromHsi(data);
  FUZZ_CHECK(kName, image.width > 0 && image.height > 0, "checked picture of %ux%u", image.width,
             image.height);
  const size_t paletteBytes = size_t(image.paletteCount) * 3;
  const size_t pixelBytes = size_t(image.width) * image.height * image.bytesPerPixel;
  // The check must have proved that header, palette and pixels all fit. For example, 8x4 one-byte
  // pixels with 16 palette entries need the header plus 48 plus 32 bytes.
  FUZZ_CHECK(kName, kHsiHeaderSize + paletteBytes + pixelBytes <= size,
             "a %zu-byte file passed the check for %zu bytes", size,
             kHsiHeaderSize + paletteBytes + pixelBytes);
  // The sum makes every byte an actual read. The caller stores it in a volatile so that the loops
  // are not dropped.
  unsigned sum = 0;
  for (size_t k = 0; k < paletteBytes; ++k) sum += image.palette[k];
  for (size_t k = 0; k < pixelBytes; ++k) sum += image.pixels[k];
  return sum;
}

void importPng(const uint8_t* data, size_t size) {
  // Static, so one memory file per process is reused on every run, and each write replaces the
  // previous input.
  static fuzz::MemoryFile in("fuzz-png-in");
  static fuzz::MemoryFile out("fuzz-png-out");
  in.write(data, size);
  PngImage png;
  std::string why;
  if (!pngRead(in.path(), &png, &why)) {
    // A refusal must always carry a non-empty, single-line reason.
    FUZZ_CHECK(kName, !why.empty() && why.find('\n') == std::string::npos,
               "PNG refused without one line of reason: \"%s\"", why.c_str());
    return;
  }
  FUZZ_CHECK(kName, png.width >= 1 && png.width <= kPngMaxSide && png.height >= 1 &&
                        png.height <= kPngMaxSide,
             "PNG of %ux%u", png.width, png.height);
  const bool palettised = png.format == PngFormat::kIndexed;
  // Indexed and grey pixels take one byte each, RGB takes three.
  const size_t bytesPerPixel = png.format == PngFormat::kRgb ? 3 : 1;
  FUZZ_CHECK(kName, png.pixels.size() == size_t(png.width) * png.height * bytesPerPixel,
             "%zu pixel bytes for %ux%u", png.pixels.size(), png.width, png.height);
  if (palettised) {
    FUZZ_CHECK(kName, png.palette.size() >= 3 && png.palette.size() <= 768 &&
                          png.palette.size() % 3 == 0,
               "palette of %zu bytes", png.palette.size());
  }

  std::vector<uint8_t> strip;
  if (datatool_strip_from_png(png, "fuzz.png", 0, &strip, &why)) {
    // The strip conversion may only accept grey files 192 wide with a height that is a multiple of
    // 128. A 192x256 file gives 2 frames, 49408 bytes.
    FUZZ_CHECK(kName, png.fileColourType == 0 && png.width == 192 && png.height % 128 == 0,
               "strip from a %ux%u picture", png.width, png.height);
    FUZZ_CHECK(kName, strip.size() == size_t(png.height / 128) * kStripFrameBytes,
               "strip of %zu bytes from %u rows", strip.size(), png.height);
  }

  // The conversion to the picture format; RGB pictures go through the quantizer, which is kept
  // to small ones so that the harness stays fast.
  if (!palettised && uint64_t(png.width) * png.height > 4096) return;
  // The colour count for quantizing, 1..256, is taken from the input length: a 300-byte input
  // gives k = 45.
  const int k = 1 + int(size % 256);
  // A copy taken before the conversion, against which the written picture is compared.
  const PngImage before = png;
  FUZZ_CHECK(kName, datatool_picture_from_png(png, k, out.path(), &why),
             "import of a %ux%u PNG failed: %s", png.width, png.height, why.c_str());
  const std::vector<uint8_t> file = out.read();
  std::string damaged;
  FUZZ_CHECK(kName, hsiCheck(file.data(), file.size(), &damaged),
             "imported picture fails its own check: %s", damaged.c_str());
  const Image image = Image::fromHsi(file.data());
  FUZZ_CHECK(kName, image.width == before.width && image.height == before.height,
             "imported %ux%u from %ux%u", image.width, image.height, before.width,
             before.height);
  FUZZ_CHECK(kName, image.bytesPerPixel == 1, "imported picture is not palettised");
  // Palettised pictures must keep their indices and palette byte for byte, and the palette is
  // always stored with 256 entries.
  if (palettised) {
    FUZZ_CHECK(kName, image.paletteCount == 256, "palette of %u entries", image.paletteCount);
    FUZZ_CHECK(kName, std::memcmp(image.pixels, before.pixels.data(), before.pixels.size()) == 0,
               "indices changed on import");
    FUZZ_CHECK(kName, std::memcmp(image.palette, before.palette.data(),
                                  before.palette.size()) == 0,
               "palette changed on import");
  } else {
    // Grey and RGB pictures are quantized to exactly k palette entries.
    FUZZ_CHECK(kName, image.paletteCount == k, "palette of %u entries for k = %d",
               image.paletteCount, k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input goes through both the picture-format check and the PNG import, whichever of them
  // accepts it.
  if (std::string why; !hsiCheck(data, size, &why)) {
    FUZZ_CHECK(kName, !why.empty(), "empty reason");
  } else {
    volatile unsigned sum = touchPicture(data, size);
    (void)sum;
  }
  importPng(data, size);
  return 0;
}
