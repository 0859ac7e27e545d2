// quantize, topng, frompng: pictures in the show's picture format ("mhwanh" header, palette,
// pixels) to and from PNG, through the show's own quantizer.
#include <algorithm>

#include "commands.h"
#include "fileio/fileio.h"
#include "image/image.h"

namespace {

// A picture file read whole and checked against its header; `image` views `bytes`.
struct PictureFile {
  std::vector<uint8_t> bytes;
  Image image;
};

bool loadPicture(const std::string& path, PictureFile* picture) {
  std::string why;
  if (!datatool_read_file(path, &picture->bytes, &why)) {
    datatool_fail(why);
    return false;
  }
  std::string reason;
  if (!hsiCheck(picture->bytes.data(), picture->bytes.size(), &reason)) {
    datatool_fail(path + ": " + reason);
    return false;
  }
  picture->image = Image::fromHsi(picture->bytes.data());
  return true;
}

// Quantizes an RGB Image to k colours and writes it as a picture file. False with a reason.
bool saveQuantized(const Image& rgb, int k, const std::string& out, std::string* why) {
  Image indexed = Image::quantize(rgb, k);
  const int saved = Image::saveHsi(indexed, out.c_str());
  Image::release(indexed);
  if (!saved) *why = "cannot create " + out;
  return saved != 0;
}

}  // namespace

int datatool_quantize(const CommandArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  int k = 0;
  if (!datatool_parse_colours(args.positional[2], &k))
    return datatool_fail("K must be a number of colours from 1 to 256, not \"" +
                         args.positional[2] + "\"");
  PictureFile picture;
  if (!loadPicture(in, &picture)) return kExitFailed;
  if (picture.image.paletteCount != 0)
    return datatool_fail(in + ": already palettised (" +
                         std::to_string(picture.image.paletteCount) +
                         " colours); quantize takes RGB pictures");
  if (!datatool_may_write(out, args)) return kExitFailed;
  std::string why;
  if (!saveQuantized(picture.image, k, out, &why)) return datatool_fail(why);
  return 0;
}

int datatool_topng(const CommandArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  PictureFile picture;
  if (!loadPicture(in, &picture)) return kExitFailed;
  const Image& image = picture.image;

  PngView png{image.width, image.height, PngFormat::kRgb, image.pixels};
  std::vector<uint8_t> palette;
  if (image.paletteCount != 0) {
    // A PNG palette holds at most 256 entries (all a byte index can reach); it is lengthened with
    // black when pixels use indices past the picture's own palette.
    const size_t pixelCount = size_t(image.width) * image.height;
    const int highest =
        pixelCount == 0 ? 0 : *std::max_element(image.pixels, image.pixels + pixelCount);
    const size_t count = std::max<size_t>(std::min<size_t>(image.paletteCount, 256), highest + 1);
    palette.assign(count * 3, 0);
    std::copy(image.palette, image.palette + std::min<size_t>(image.paletteCount, count) * 3,
              palette.begin());
    png.format = PngFormat::kIndexed;
    png.palette = palette.data();
    png.paletteEntries = int(count);
  }
  if (!datatool_may_write(out, args)) return kExitFailed;
  std::string why;
  if (!pngWrite(out, png, {}, &why)) return datatool_fail(why);
  return 0;
}

bool datatool_picture_from_png(PngImage& png, int k, const std::string& out, std::string* why) {
  Image image;
  image.width = uint16_t(png.width);
  image.height = uint16_t(png.height);
  image.pixels = png.pixels.data();
  if (png.format != PngFormat::kIndexed) {
    // Grey levels become RGB, each level repeated.
    std::vector<uint8_t> rgb = pngToRgb(png);
    image.pixels = rgb.data();
    image.bytesPerPixel = 3;
    return saveQuantized(image, k, out, why);
  }
  // The palette and indices as they are, the palette padded with black to 256 entries.
  png.palette.resize(256 * 3, 0);
  image.bytesPerPixel = 1;
  image.paletteCount = 256;
  image.palette = png.palette.data();
  if (Image::saveHsi(image, out.c_str())) return true;
  *why = "cannot create " + out;
  return false;
}

int datatool_frompng(const CommandArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  int k = 256;
  if (args.positional.size() > 2 && !datatool_parse_colours(args.positional[2], &k))
    return datatool_fail("K must be a number of colours from 1 to 256, not \"" +
                         args.positional[2] + "\"");
  PngImage png;
  std::string why;
  if (!pngRead(in, &png, &why)) return datatool_fail(why);
  if (!datatool_may_write(out, args)) return kExitFailed;
  if (!datatool_picture_from_png(png, k, out, &why)) return datatool_fail(why);
  return 0;
}
