// libpng reports errors by longjmp. The functions that call setjmp hold no objects with
// destructors in their own frame: buffers live in the caller's objects, which outlive the jump.
#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Carries libpng's error text from onError to the caller; it is registered as the error pointer
// and read after readBody or writeBody returns "libpng".
struct PngErrors {
  char message[256] = "";
};

// Copies the message, cut to 255 characters, then jumps back to the setjmp in readBody or
// writeBody; it never returns normally.
void onError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are not errors; the tool's stderr carries one line only on failure.
void onWarning(png_structp, png_const_charp) {}

// Everything between png_read_info and the last row. Returns null on success, else the reason
// (libpng's message sits in `errors`).
const char* readBody(png_structp png, png_infop info, PngPicture* out,
                     std::vector<png_bytep>* rows) {
  // setjmp returns non-zero when onError jumps back; the "libpng" marker then tells the caller to
  // use the text in PngErrors.
  if (setjmp(png_jmpbuf(png))) return "libpng";
  // libpng refuses a wider or taller picture while reading the header, before anything is
  // allocated for pixels.
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  // The product is taken in 64 bits so that it cannot wrap. With 2^26 = 67,108,864 as the limit,
  // 8192x8192 passes and 8193x8192 is refused.
  if (uint64_t(width) * height > kPngMaxPixels) return "picture too large for the tools";

  out->width = width;
  out->height = height;
  out->palettised = colour == PNG_COLOR_TYPE_PALETTE;
  out->grey = colour == PNG_COLOR_TYPE_GRAY;
  out->fileBitDepth = depth;
  if (out->palettised) {
    png_colorp entries = nullptr;
    int count = 0;
    // A palette image must carry a PLTE chunk of 1 to 256 entries.
    if (!png_get_PLTE(png, info, &entries, &count) || count < 1 || count > 256)
      return "palette image without a usable palette";
    out->palette.resize(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
      out->palette[3 * i] = entries[i].red;
      out->palette[3 * i + 1] = entries[i].green;
      out->palette[3 * i + 2] = entries[i].blue;
    }
    // Indices beyond the palette are kept; the picture's palette is padded to 256 entries.
    png_set_check_for_invalid_index(png, 0);
    // 1-, 2- and 4-bit indices are unpacked to one byte per pixel.
    if (depth < 8) png_set_packing(png);
  } else {
    // Together these transforms reduce every non-palette type to 3 bytes per pixel: 16-bit samples
    // keep their high byte, low-depth grey is widened to 8 bits, grey is copied into R, G and B,
    // and alpha is removed.
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  }
  // Lets png_read_image return whole deinterlaced rows for interlaced files.
  png_set_interlace_handling(png);
  // Must follow the transforms so that png_get_rowbytes below reports the converted layout.
  png_read_update_info(png, info);

  const size_t bytesPerPixel = out->palettised ? 1 : 3;
  // Makes sure every row fits the 1 or 3 bytes per pixel assumed for `pixels`, so no row is
  // written past its slot.
  if (png_get_rowbytes(png, info) != size_t(width) * bytesPerPixel)
    return "unexpected row layout after conversion";
  // `pixels` is sized before the row pointers are taken into it; resizing it afterwards would
  // leave them dangling.
  out->pixels.resize(size_t(width) * height * bytesPerPixel);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    (*rows)[y] = out->pixels.data() + size_t(y) * width * bytesPerPixel;
  png_read_image(png, rows->data());
  // Reads the chunks after the image data; a fault there also jumps back to the setjmp.
  png_read_end(png, nullptr);
  return nullptr;
}

// Always writes 8-bit samples without interlacing; the palette is copied into `entries`, which the
// caller owns, so that it outlives a jump.
const char* writeBody(png_structp png, png_infop info, const PngPicture& picture,
                      std::vector<png_bytep>* rows, std::vector<png_color>* entries) {
  if (setjmp(png_jmpbuf(png))) return "libpng";
  const size_t bytesPerPixel = picture.palettised ? 1 : 3;
  png_set_IHDR(png, info, picture.width, picture.height, 8,
               picture.palettised ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.palettised) {
    // The entry count is the byte count divided by 3; for example, 48 palette bytes give 16
    // entries.
    const size_t count = picture.palette.size() / 3;
    entries->resize(count);
    for (size_t i = 0; i < count; ++i)
      (*entries)[i] = {picture.palette[3 * i], picture.palette[3 * i + 1],
                       picture.palette[3 * i + 2]};
    png_set_PLTE(png, info, entries->data(), int(count));
  }
  png_write_info(png, info);
  rows->resize(picture.height);
  for (uint32_t y = 0; y < picture.height; ++y)
    (*rows)[y] =
        const_cast<png_bytep>(picture.pixels.data()) + size_t(y) * picture.width * bytesPerPixel;
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return nullptr;
}

}  // namespace

bool png_read_picture(const std::string& path, PngPicture* out, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  png_byte signature[8] = {};
  // The 8 signature bytes are read here and png_set_sig_bytes below tells libpng they are
  // consumed. A file shorter than 8 bytes, or one with a wrong signature, is reported as not a PNG
  // file.
  if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(f);
    *why = path + ": not a PNG file";
    return false;
  }
  PngErrors errors;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning);
  // The info struct is made only when the read struct exists; a failure of either is reported as
  // out of memory.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(f);
    *why = "out of memory";
    return false;
  }
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  std::vector<png_bytep> rows;
  const char* failure = readBody(png, info, out, &rows);
  // Destroyed and closed on success and failure alike; after a failure `out` may hold partial
  // data.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  // The "libpng" marker is compared by content; any other reason comes from readBody's own checks.
  if (failure) {
    *why =
        path + ": " +
        (std::strcmp(failure, "libpng") == 0 ? std::string("cannot decode PNG: ") + errors.message
                                             : std::string(failure));
    return false;
  }
  return true;
}

bool png_write_picture(const std::string& path, const PngPicture& picture, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  PngErrors errors;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    // The file was already created by fopen, so it is removed again.
    std::remove(path.c_str());
    *why = "out of memory";
    return false;
  }
  png_init_io(png, f);
  std::vector<png_bytep> rows;
  std::vector<png_color> entries;
  const char* failure = writeBody(png, info, picture, &rows, &entries);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes are flushed at fclose, so its failure also counts as a failed write.
  const bool closed = std::fclose(f) == 0;
  if (failure || !closed) {
    std::remove(path.c_str());
    *why = failure ? path + ": " + errors.message : "cannot write " + path;
    return false;
  }
  return true;
}
