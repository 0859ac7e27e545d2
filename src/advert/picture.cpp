// Indexed PNG pictures of the advert's frames (capture frames and screenshots).
// The advert shares no code with the demo and its tools, so it keeps this writer of its own
// rather than using the fileio library.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "advert.h"

namespace advert {

namespace {

struct PngFailure {
  char message[200] = {};
};

void pngError(png_structp png, png_const_charp msg) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Everything that setjmp may skip over lives outside the function that calls it.
bool writePng(std::FILE* file, const uint8_t* pixels, int width, int height,
              const png_color* colours, PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (failure.message[0] == 0) std::snprintf(failure.message, sizeof failure.message, "out of memory");
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string png_write_indexed(const std::string& path, const uint8_t* pixels, int width,
                             int height, const Palette& palette) {
  png_color colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = png_color{dacTo8(palette[i * 3]), dacTo8(palette[i * 3 + 1]), dacTo8(palette[i * 3 + 2])};

  // "x": never replace a file that is already there.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) {
    if (errno == EEXIST) return path + ": already exists, not overwriting it";
    return path + ": " + std::strerror(errno);
  }
  PngFailure failure;
  const bool ok = writePng(file, pixels, width, height, colours, failure);
  const bool closed = std::fclose(file) == 0;
  if (!ok) return path + ": " + failure.message;
  if (!closed) return path + ": " + std::strerror(errno);
  return {};
}

void frame_enlarge4x3(const Frame& frame, uint8_t* out) {
  // 320 x 200 at a pixel aspect of 5:6 is 4:3; 5 x 6 copies of every pixel give 1600 x 1200.
  constexpr int kOutWidth = kWidth * 5;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * 6 * kOutWidth;
    for (int x = 0; x < kWidth; ++x)
      std::memset(row + x * 5, frame[y * kWidth + x], 5);
    for (int r = 1; r < 6; ++r) std::memcpy(row + r * kOutWidth, row, kOutWidth);
  }
}

}  // namespace advert
