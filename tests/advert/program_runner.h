// Helpers for the tests that run the advert program: the shared program-running helpers, and
// reading PNG pictures with their palette indices.
#pragma once

#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "support/program_run.h"

namespace advert_test {

using namespace test_support;

struct Picture {
  int width = 0, height = 0;
  int colourType = -1;           // as the file stores it (3: palette)
  std::vector<uint8_t> pixels;   // one byte per pixel (palette index); 8-bit palette files only
  std::vector<uint8_t> palette;  // 3 bytes (R, G, B) an entry
  std::string error;
};

inline Picture readPng(const std::string& path) {
  Picture pic;
  PngImage image;
  if (!pngRead(path, &image, &pic.error)) return pic;
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  pic.colourType = image.fileColourType;
  pic.palette = std::move(image.palette);
  if (image.format == PngFormat::kIndexed && image.fileBitDepth == 8)
    pic.pixels = std::move(image.pixels);
  return pic;
}

}  // namespace advert_test
