/*
 * Loads an 8-bit palette PNG through libpng's whole-image read into an IndexedPicture, with the
 * pixel indices row after row and the palette as flat R, G, B bytes. Failures are reported in the
 * error field, not thrown. A libpng error jumps back to the setjmp branch, which frees libpng's
 * state, closes the file and returns a fresh picture that holds only the message.
 */
#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

IndexedPicture readIndexedPng(const std::string& path) {
  IndexedPicture picture;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    picture.error = "cannot open " + path;
    return picture;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Armed before any libpng call that can fail; after the jump the picture is reset so that no
  // half-copied pixels or palette are returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    picture = IndexedPicture();
    picture.error = "bad PNG " + path;
    return picture;
  }
  png_init_io(png, f);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  // PNG_TRANSFORM_IDENTITY leaves lower depths packed, so copying width bytes a row holds only for
  // 8-bit palette files.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
    picture.error = "not an 8-bit indexed PNG";
  } else {
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < picture.height; ++y)
      picture.pixels.insert(picture.pixels.end(), rows[y], rows[y] + picture.width);
    png_colorp colours = nullptr;
    int count = 0;
    // The call may leave count at 0, and then the palette stays empty.
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
      picture.palette.push_back(colours[i].red);
      picture.palette.push_back(colours[i].green);
      picture.palette.push_back(colours[i].blue);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return picture;
}
