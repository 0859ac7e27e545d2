// PNG files through libpng, reduced to what the picture format holds: 8-bit palette indices with
// their palette, or 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool palettised = false;
  bool grey = false;     // the file is greyscale without alpha (its pixels are widened to RGB)
  int fileBitDepth = 0;  // bits per sample in the file (1, 2, 4, 8 or 16)
  std::vector<uint8_t> palette;  // palettised: 3 bytes (R, G, B) per entry, 1..256 entries
  std::vector<uint8_t> pixels;   // row 0 first; 1 byte (index) or 3 bytes (R, G, B) per pixel
};

// Largest picture the tools take: the picture format's 16-bit sizes, and at most this many pixels
// (a damaged header must not make the tool allocate gigabytes).
constexpr uint32_t kPngMaxSide = 65535;
constexpr uint64_t kPngMaxPixels = uint64_t(1) << 26;

// Reads any PNG. Palette images keep their indices (1, 2 and 4-bit ones widened to bytes) and
// palette; grey, grey+alpha, RGB and RGBA images become 8-bit RGB (alpha and transparency are
// dropped, 16-bit samples keep their high byte). False with a reason.
bool png_read_picture(const std::string& path, PngPicture* out, std::string* why);

// Writes an 8-bit palette PNG (palette of 1..256 entries) or an 8-bit RGB PNG, no ancillary
// chunks, so the bytes depend only on the picture. False with a reason.
bool png_write_picture(const std::string& path, const PngPicture& picture, std::string* why);
