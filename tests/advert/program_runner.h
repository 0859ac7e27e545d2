// Helpers for the tests that run the advert program: the shared program-running helpers, and
// reading PNG pictures with their palette indices.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace advert_test {

using namespace test_support;

struct Picture {
  int width = 0, height = 0;
  int colourType = -1;
  std::vector<uint8_t> pixels;  // one byte per pixel (palette index)
  std::vector<png_color> palette;
  std::string error;
};

inline Picture readPng(const std::string& path) {
  Picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    pic.error = image.message;
    return pic;
  }
  png_image_free(&image);
  // The simplified reader expands palettes; read the indices with the full interface.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    pic.error = "bad png";
    return pic;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  pic.width = static_cast<int>(png_get_image_width(png, info));
  pic.height = static_cast<int>(png_get_image_height(png, info));
  pic.colourType = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) pic.palette.assign(colours, colours + count);
  if (pic.colourType == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    for (int y = 0; y < pic.height; ++y) png_read_row(png, pic.pixels.data() + static_cast<size_t>(y) * pic.width, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return pic;
}

}  // namespace advert_test
