// strip: a greyscale PNG of stacked 192x128 frames -> an animation strip (frames of a 128-byte
// header and 128 rows of 192 level bytes, back to back).
#include <cstring>

#include "commands.h"
#include "fileio/fileio.h"

namespace {

// 192 x 128 = 24576 level bytes per frame; adding the 128-byte header gives 24704, which the
// static_assert holds.
constexpr uint32_t kStripWidth = 192;
constexpr uint32_t kStripRows = 128;
constexpr size_t kStripHeader = 128;  // written as zero; the show never reads it
constexpr size_t kStripLevels = size_t(kStripWidth) * kStripRows;
constexpr size_t kStripFrameBytes = kStripHeader + kStripLevels;
static_assert(kStripFrameBytes == 24704, "a strip frame is 24704 bytes");

}  // namespace

// `name` is used only in messages. A `frames` of 0 accepts any frame count, while a positive value
// demands exactly that many.
bool datatool_strip_from_png(const PngImage& png, const std::string& name, int frames,
                             std::vector<uint8_t>* out, std::string* why) {
  constexpr int kGreyFile = 0;  // PNG colour type: grey without alpha
  if (png.fileColourType != kGreyFile || png.fileBitDepth != 8) {
    *why = name + ": a strip must be a greyscale PNG with 8-bit samples (no palette, colour or " +
           "alpha)";
    return false;
  }
  const std::string shape = std::to_string(png.width) + "x" + std::to_string(png.height);
  // The height must be a whole number of 128-row frames; for example, 192x384 gives 3 frames.
  if (png.width != kStripWidth || png.height % kStripRows != 0) {
    *why = name + ": a strip is 192 pixels wide and 128 rows per frame, not " + shape;
    return false;
  }
  const uint32_t count = png.height / kStripRows;
  // For example, 3 frames against `frames` = 4 gives "3 frames (192x384), the show plays 4 (512
  // rows)".
  if (frames > 0 && count != uint32_t(frames)) {
    *why = name + ": " + std::to_string(count) + " frames (" + shape + "), the show plays " +
           std::to_string(frames) + " (" + std::to_string(kStripRows * frames) + " rows)";
    return false;
  }
  // assign zero-fills the whole strip, so each header stays zero and only the level part of each
  // frame is copied in.
  out->assign(size_t(count) * kStripFrameBytes, 0);
  for (size_t f = 0; f < count; ++f)
    std::memcpy(out->data() + f * kStripFrameBytes + kStripHeader,
                png.pixels.data() + f * kStripLevels, kStripLevels);
  return true;
}

int datatool_strip(const CommandArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  PngImage png;
  std::string why;
  if (!pngRead(in, &png, &why)) return datatool_fail(why);
  std::vector<uint8_t> strip;
  // Passing 0 for `frames` lets this command accept any number of frames.
  if (!datatool_strip_from_png(png, in, 0, &strip, &why)) return datatool_fail(why);
  // The output is checked only after conversion, so bad input is reported before an existing
  // output file.
  if (!datatool_may_write(out, args)) return kExitFailed;
  if (!datatool_write_file(out, strip.data(), strip.size(), &why)) return datatool_fail(why);
  return 0;
}
