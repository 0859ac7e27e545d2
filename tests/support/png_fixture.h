// PNG files of any layout for the tests of the readers, written through libpng directly: colour
// types, bit depths and interlacing the show's own writer never makes. Link PNG::PNG.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

struct PngLayout {
  int width = 0, height = 0;
  int colourType = PNG_COLOR_TYPE_RGB;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  std::vector<uint8_t> samples;  // the rows back to back, packed as the file stores them
  std::vector<uint8_t> palette;  // palette files: 3 bytes an entry (none: no PLTE chunk)
  bool interlaced = false;
};

// The libpng calls of a write; false when libpng gave up (it leaves through longjmp).
inline bool writePngRows(png_structp png, png_infop info, std::FILE* f, const PngLayout& layout,
                         const std::vector<png_color>& entries, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
               layout.colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!entries.empty()) png_set_PLTE(png, info, entries.data(), int(entries.size()));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

// Writes the layout; a failure is a failure of the running test.
inline void writePngLayout(const std::string& path, const PngLayout& layout) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << "cannot create " << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_color> entries;
  for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
    entries.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
  std::vector<png_bytep> rows;
  const size_t rowBytes = layout.samples.size() / size_t(layout.height);
  for (int y = 0; y < layout.height; ++y)
    rows.push_back(const_cast<png_bytep>(layout.samples.data() + size_t(y) * rowBytes));
  const bool ok = writePngRows(png, info, f, layout, entries, rows);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  EXPECT_TRUE(ok) << "libpng failed writing " << path;
}

}  // namespace test_support
