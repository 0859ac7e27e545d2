/*
 * Writes 8-bit PNG files in palettised, greyscale or RGB form with libpng, and reads 8-bit,
 * non-interlaced PNGs back without converting them. Each public call opens the file through
 * FilePtr, so the file is closed on every return path. It then creates the libpng structs with
 * on_png_error as the error handler and sets a setjmp landing point. Only after that does it run
 * the helper that makes the libpng calls. A libpng error copies its message into the caller's
 * local err string and longjmps back, where the structs are destroyed and the reason is built.
 */
#include "pngio.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ct {

namespace {

// Deleter for FilePtr: closes the stream when the owning pointer goes out of scope, so each early
// return in write_png and png_read releases the file.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Installed as libpng's error callback; the error pointer is the caller's local err string, so the
// message survives the longjmp back to the setjmp in write_png or png_read.
void on_png_error(png_structp png, png_const_charp msg) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  if (why) *why = msg;
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors abort a read or write.
void on_png_warning(png_structp, png_const_charp) {}

// The libpng calls of a write; errors leave through the caller's setjmp.
void write_rows(png_structp png, png_infop info, FILE* f, int w, int h, const uint8_t* px,
                int color_type, const uint8_t* palette768) {
  // Only RGB takes three bytes a pixel; palette and grey take one index or level each, so row y
  // starts at byte y * w * bpp of px.
  int bpp = color_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  png_init_io(png, f);
  // Fixed compression settings so that the same pixels give the same file bytes.
  png_set_compression_level(png, 9);
  // Palettised rows are written unfiltered; grey and RGB let libpng choose among all filters.
  png_set_filter(png, 0, color_type == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Always 256 entries, so palette768 must hold 768 bytes for a palettised write; it is read only
  // in that case, which is why grey and RGB pass nullptr.
  png_color pal[256];
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 256; ++i) {
      pal[i].red = palette768[i * 3];
      pal[i].green = palette768[i * 3 + 1];
      pal[i].blue = palette768[i * 3 + 2];
    }
    png_set_PLTE(png, info, pal, 256);
  }
  png_write_info(png, info);
  // Rows are taken straight from px with no padding between them; the const_cast only fits
  // libpng's parameter type.
  for (int y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(px + size_t(y) * w * bpp));
  png_write_end(png, info);
}

// color_type: PNG_COLOR_TYPE_PALETTE, _GRAY or _RGB; bytes per pixel follows from it.
bool write_png(const std::string& path, int w, int h, const uint8_t* px, int color_type,
               const uint8_t* palette768, std::string* why) {
  std::string err;
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    if (why) *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // &err becomes the error pointer that on_png_error writes the message through.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    if (why) *why = "out of memory writing " + path;
    return false;
  }
  // Landing point for on_png_error's longjmp; err already holds libpng's message when this branch
  // runs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why) *why = "cannot write " + path + ": " + err;
    return false;
  }
  write_rows(png, info, f.get(), w, h, px, color_type, palette768);
  png_destroy_write_struct(&png, &info);
  // libpng writes through stdio buffering, so a write failure may only show at flush; checking
  // fflush and ferror reports it as a failed write.
  if (std::fflush(f.get()) != 0 || std::ferror(f.get())) {
    if (why) *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool png_write_indexed(const std::string& path, int w, int h, const uint8_t* px,
                       const uint8_t* palette768, std::string* why) {
  return write_png(path, w, h, px, PNG_COLOR_TYPE_PALETTE, palette768, why);
}

bool png_write_grey(const std::string& path, int w, int h, const uint8_t* px, std::string* why) {
  return write_png(path, w, h, px, PNG_COLOR_TYPE_GRAY, nullptr, why);
}

bool png_write_rgb(const std::string& path, int w, int h, const uint8_t* rgb, std::string* why) {
  return write_png(path, w, h, rgb, PNG_COLOR_TYPE_RGB, nullptr, why);
}

namespace {

// The libpng calls of a read, into *d (owned by the caller); errors leave through the caller's
// setjmp. False when the file is of a kind not read here.
bool read_rows(png_structp png, png_infop info, FILE* f, PngData* d) {
  png_init_io(png, f);
  // The eight signature bytes were already consumed by png_read's check, so libpng is told not to
  // expect them.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  d->width = int(png_get_image_width(png, info));
  d->height = int(png_get_image_height(png, info));
  d->colorType = png_get_color_type(png, info);
  d->bitDepth = png_get_bit_depth(png, info);
  // Rejected kinds: bit depths other than 8, interlaced files, and pictures wider than 16384 or
  // taller than 65536, which bounds the pixel buffer.
  if (d->bitDepth != 8 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      d->width > 16384 || d->height > 65536)
    return false;
  png_colorp pal = nullptr;
  int count = 0;
  // The palette is copied as 3 bytes an entry and stays empty when the file has none, as in
  // greyscale.
  if (png_get_PLTE(png, info, &pal, &count) && pal) {
    for (int i = 0; i < count; ++i) {
      d->palette.push_back(pal[i].red);
      d->palette.push_back(pal[i].green);
      d->palette.push_back(pal[i].blue);
    }
  }
  // Rows are stored unpadded at libpng's row size: at 8-bit depth that is width bytes for palette
  // or grey and 3 * width for RGB, e.g. 960 for a 320-wide RGB picture.
  size_t rowbytes = png_get_rowbytes(png, info);
  d->pixels.resize(rowbytes * size_t(d->height));
  for (int y = 0; y < d->height; ++y)
    png_read_row(png, d->pixels.data() + rowbytes * size_t(y), nullptr);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool png_read(const std::string& path, PngData* out, std::string* why) {
  std::string err;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    if (why) *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t sig[8];
  // A short file or a wrong signature is reported before any libpng struct is made.
  if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    if (why) *why = path + " is not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    if (why) *why = "out of memory reading " + path;
    return false;
  }
  // d is filled in place and moved into *out only on success, so *out is unchanged when a read
  // fails.
  PngData d;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (why) *why = "damaged PNG " + path + ": " + err;
    return false;
  }
  bool ok = read_rows(png, info, f.get(), &d);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (why) *why = path + ": only 8-bit, non-interlaced PNGs of sane size are read here";
    return false;
  }
  *out = std::move(d);
  return true;
}

}  // namespace ct
