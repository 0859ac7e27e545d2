// PNG files through libpng. libpng reports errors by longjmp: the functions that call setjmp hold
// no objects with destructors in their own frames; buffers live in the callers' objects, which
// outlive the jump.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio_private.h"

namespace {

// The error record handed to libpng as its error pointer. It lives in pngRead's or pngWrite's
// frame, so the message survives both the jump and the destruction of the libpng structs, and the
// reason is built from it afterwards.
struct PngErrors {
  char message[256] = "";
};

// Copies libpng's message into the record, cut to 255 characters, then jumps back to the setjmp in
// readBody or writeBody; this handler never returns to libpng.
void onError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are not failures, and the programs print one line only when something fails.
void onWarning(png_structp, png_const_charp) {}

// Compared by address, not by text: it tells the callers that the message is in the error record
// rather than in the returned string.
constexpr const char* kLibpngFailed = "libpng";

size_t bytesPerPixel(PngFormat format) { return format == PngFormat::kRgb ? 3 : 1; }

// Everything from png_read_info to the last row. Returns null, kLibpngFailed (libpng's message
// sits in the error record) or the reason.
const char* readBody(png_structp png, png_infop info, PngImage* out, std::vector<png_bytep>* rows) {
  // A libpng error anywhere below lands here with setjmp returning nonzero. The user limits make
  // png_read_info fail through this path when either side is over 65535.
  if (setjmp(png_jmpbuf(png))) return kLibpngFailed;
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  // The pixel cap is checked in 64 bits before anything is allocated: 8192 x 8192 is exactly 2^26
  // and passes, while 8193 x 8192 is refused.
  if (uint64_t(width) * height > kPngMaxPixels) return "picture too large";

  out->width = width;
  out->height = height;
  out->fileColourType = colour;
  out->fileBitDepth = depth;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    out->format = PngFormat::kIndexed;
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &entries, &count) || count < 1 || count > 256)
      return "palette image without a usable palette";
    out->palette.resize(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
      out->palette[3 * i] = entries[i].red;
      out->palette[3 * i + 1] = entries[i].green;
      out->palette[3 * i + 2] = entries[i].blue;
    }
    // Indices past the palette are kept as they are.
    png_set_check_for_invalid_index(png, 0);
    // Packing spreads 1, 2 and 4-bit indices to one byte each without scaling them, so the stored
    // index values are kept.
    if (depth < 8) png_set_packing(png);
  } else {
    out->format = (colour & PNG_COLOR_MASK_COLOR) ? PngFormat::kRgb : PngFormat::kGrey;
    if (depth == 16) png_set_strip_16(png);
    // The PNG format allows grey + alpha only at 8 or 16 bits, so only plain grey needs the
    // scale-up to 0..255.
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  }
  // Lets png_read_image run every interlace pass into the full rows. This call and the transforms
  // above all have to come before png_read_update_info.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const size_t rowBytes = size_t(width) * bytesPerPixel(out->format);
  // After the transforms each pixel should take 1 byte (indexed, grey) or 3 bytes (RGB), e.g. 30
  // bytes a row for a 10-pixel RGB row. Any other layout is refused rather than read into a buffer
  // of the wrong size.
  if (png_get_rowbytes(png, info) != rowBytes) return "unexpected row layout after conversion";
  out->pixels.resize(rowBytes * height);
  rows->resize(height);
  // The row pointers aim into out->pixels, which lives in pngRead's frame, so libpng fills the
  // picture in place.
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->pixels.data() + rowBytes * y;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return nullptr;
}

// Everything from png_set_IHDR to png_write_end; returns null or kLibpngFailed.
const char* writeBody(png_structp png, png_infop info, const PngView& p, int compression,
                      std::vector<png_bytep>* rows, std::vector<png_color>* entries) {
  // The same jump target as in readBody. Compression and filters are set before png_write_info
  // writes the header.
  if (setjmp(png_jmpbuf(png))) return kLibpngFailed;
  const int colour = p.format == PngFormat::kIndexed ? PNG_COLOR_TYPE_PALETTE
                     : p.format == PngFormat::kGrey  ? PNG_COLOR_TYPE_GRAY
                                                     : PNG_COLOR_TYPE_RGB;
  if (compression >= 0) png_set_compression_level(png, compression);
  // libpng's own choice, stated so that the bytes cannot drift with its defaults.
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 colour == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  png_set_IHDR(png, info, p.width, p.height, 8, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    // The palette is copied into png_color records held by the caller's vector, which stays alive
    // until png_write_end.
    entries->resize(size_t(p.paletteEntries));
    for (size_t i = 0; i < entries->size(); ++i)
      (*entries)[i] = {p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
    png_set_PLTE(png, info, entries->data(), p.paletteEntries);
  }
  png_write_info(png, info);
  const size_t rowBytes = size_t(p.width) * bytesPerPixel(p.format);
  rows->resize(p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    (*rows)[y] = const_cast<png_bytep>(p.pixels) + rowBytes * y;
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return nullptr;
}

}  // namespace

bool pngRead(const std::string& path, PngImage* image, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return fileio_fail(why, "cannot read " + path + ": " + std::strerror(errno));
  png_byte signature[8] = {};
  // Checking the signature here gives a non-PNG file a plain message. png_set_sig_bytes below
  // tells libpng that these 8 bytes are already consumed.
  if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(f);
    return fileio_fail(why, path + ": not a PNG file");
  }
  PngErrors errors;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning);
  // When png_create_read_struct fails, png is null and so is info, so one check covers both
  // allocations.
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(f);
    return fileio_fail(why, path + ": out of memory");
  }
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  // The picture is decoded into a local and moved out only on success, so no failure changes
  // *image.
  PngImage read;
  std::vector<png_bytep> rows;
  const char* failure = readBody(png, info, &read, &rows);
  // On every path the structs are destroyed and the file is closed before the outcome is looked
  // at.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  if (failure == kLibpngFailed)
    return fileio_fail(why, path + ": cannot decode PNG: " + errors.message);
  if (failure != nullptr) return fileio_fail(why, path + ": " + failure);
  *image = std::move(read);
  return true;
}

std::vector<uint8_t> pngToRgb(const PngImage& image) {
  const size_t count = size_t(image.width) * image.height;
  // RGB pixels are returned as they are. A pixel vector shorter than width x height leaves the
  // missing pixels black. So does an index past the palette: for index 5 with 4 entries, 5*3+2 =
  // 17 is not below 12.
  if (image.format == PngFormat::kRgb) return image.pixels;
  std::vector<uint8_t> rgb(count * 3, 0);
  for (size_t i = 0; i < count && i < image.pixels.size(); ++i) {
    const uint8_t v = image.pixels[i];
    if (image.format == PngFormat::kGrey) {
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
    } else if (size_t(v) * 3 + 2 < image.palette.size()) {
      std::memcpy(&rgb[3 * i], &image.palette[size_t(v) * 3], 3);
    }
  }
  return rgb;
}

bool pngWrite(const std::string& path, const PngView& picture, const PngWriteOptions& options,
              std::string* why) {
  const bool indexed = picture.format == PngFormat::kIndexed;
  // The inputs are checked before any file is created, so a refused picture leaves nothing on
  // disk.
  if (picture.width == 0 || picture.height == 0 || picture.pixels == nullptr ||
      (indexed && (picture.palette == nullptr || picture.paletteEntries < 1 ||
                   picture.paletteEntries > 256)))
    return fileio_fail(why, path + ": nothing to write (no pixels, or no palette of 1 to 256 "
                                   "entries)");
  if (options.compression < -1 || options.compression > 9)
    return fileio_fail(why, path + ": compression level " + std::to_string(options.compression) +
                                " is not one of -1..9");
  std::FILE* f = fileio_create(path, options.replace, why);
  if (f == nullptr) return false;
  PngErrors errors;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    fileio_discard(path);
    return fileio_fail(why, path + ": out of memory");
  }
  png_init_io(png, f);
  std::vector<png_bytep> rows;
  std::vector<png_color> entries;
  const char* failure = writeBody(png, info, picture, options.compression, &rows, &entries);
  png_destroy_write_struct(&png, &info);
  // The flush pushes stdio's buffered bytes into the file, so a late write error is seen. Each
  // errno is saved right after its own call, because the next call may change it.
  const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(f) == 0;
  const int closeError = errno;
  // Any failed step removes the file. libpng's message comes first; otherwise the flush error is
  // reported, or the close error when the flush worked.
  if (failure == nullptr && flushed && closed) return true;
  fileio_discard(path);
  if (failure != nullptr) return fileio_fail(why, "cannot write " + path + ": " + errors.message);
  return fileio_fail(why, "cannot write " + path + ": " +
                              std::strerror(flushed ? closeError : flushError));
}
