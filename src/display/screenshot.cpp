// Screenshots as indexed PNG files: the picture as it is, and its 4:3 enlargement.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"

namespace {

constexpr int kWideWidth = 1600;   // 320 x 5
constexpr int kWideHeight = 1200;  // 200 x 6

// Writes one 8-bit indexed PNG to an already created file. Returns "" or the reason.
std::string writeIndexedPng(std::FILE* file, int width, int height, const uint8_t* pixels,
                            const uint8_t* palette6) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "the PNG could not be written";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].red = displayWiden6(palette6[i * 3]);
    colours[i].green = displayWiden6(palette6[i * 3 + 1]);
    colours[i].blue = displayWiden6(palette6[i * 3 + 2]);
  }
  png_set_PLTE(png, info, colours, 256);
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return "";
}

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return errno != ENOENT;  // unreadable counts as taken
  std::fclose(f);
  return true;
}

// Creates and writes a new file; never replaces one. Returns "" or the reason.
std::string writeNew(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette6) {
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (f == nullptr) return path + ": " + std::strerror(errno);
  std::string why = writeIndexedPng(f, width, height, pixels, palette6);
  if (std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) {
    std::remove(path.c_str());
    return path + ": " + why;
  }
  return "";
}

}  // namespace

bool displaySaveScreenshot(const uint8_t* screen, const uint8_t* palette6,
                           const std::string& prefix, std::string* path, std::string* why) {
  if (path != nullptr) path->clear();
  std::vector<uint8_t> wide(static_cast<size_t>(kWideWidth) * kWideHeight);
  for (int y = 0; y < kWideHeight; ++y)
    for (int x = 0; x < kWideWidth; ++x)
      wide[static_cast<size_t>(y) * kWideWidth + x] = screen[(y / 6) * kDisplayWidth + x / 5];

  for (int n = 1; n < 100000; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03d", n);
    const std::string plain = prefix + number + ".png";
    const std::string enlarged = prefix + number + "-4x3.png";
    if (exists(plain) || exists(enlarged)) continue;
    std::string failure = writeNew(plain, kDisplayWidth, kDisplayHeight, screen, palette6);
    if (failure.empty()) {
      failure = writeNew(enlarged, kWideWidth, kWideHeight, wide.data(), palette6);
      if (!failure.empty()) std::remove(plain.c_str());
    }
    if (!failure.empty()) {
      if (why != nullptr) *why = "cannot save the screenshot " + failure;
      return false;
    }
    if (path != nullptr) *path = plain;
    return true;
  }
  if (why != nullptr) *why = "cannot save the screenshot: no free file name for " + prefix;
  return false;
}
