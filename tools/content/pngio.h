// PNG files of the content: palettised pictures (8-bit indices, a 256-entry palette) and
// greyscale 8-bit pictures (animation strips, levels as grey values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ct {

// Writes a palettised PNG with exactly the 256 entries of `palette768`. False with a reason.
bool png_write_indexed(const std::string& path, int w, int h, const uint8_t* px,
                       const uint8_t* palette768, std::string* why);
// Writes a greyscale 8-bit PNG. False with a reason.
bool png_write_grey(const std::string& path, int w, int h, const uint8_t* px, std::string* why);
// Writes an RGB 8-bit PNG (contact sheets). False with a reason.
bool png_write_rgb(const std::string& path, int w, int h, const uint8_t* rgb, std::string* why);

// A PNG as stored: colour type (3 palettised, 0 grey, 2 RGB, ...), bit depth, the palette
// entries (3 bytes each, empty when none) and the pixel bytes, one row after another.
struct PngData {
  int width = 0, height = 0;
  int colorType = -1, bitDepth = 0;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;
};
// Reads a PNG without converting it. False with a reason.
bool png_read(const std::string& path, PngData* out, std::string* why);

}  // namespace ct
