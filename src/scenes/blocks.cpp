// The steps the scenes share: the echo blend, the animation strip played into a canvas, and the
// text trail. Also the stage record itself, which the core fills.
#include <bit>
#include <cmath>
#include <cstring>

#include "scenes/scene_private.h"

SceneStage stage;

namespace {

using namespace scenes;

inline uint32_t load32le(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

inline void store32le(uint8_t* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  std::memcpy(p, &w, sizeof w);
}

// One 32-bit word: the sum wraps at 2^32 (a carry out of the top byte is lost), a carry out of a
// lower byte stays in the byte above it; the shift then brings bit 0 of each byte down into bit
// 7 of the byte below, and the mask clears it.
inline uint32_t echoWord(uint32_t d, uint32_t s, uint32_t k) {
  return ((d + k * s) >> 1) & 0x7F7F7F7Fu;
}

}  // namespace

void echoBlend(uint8_t* dest, const uint8_t* source, int byteCount, uint32_t k) {
  // Plain 32-bit steps: a 64-bit two-lane version measured slower than this loop (about 30 us
  // against 20 us per 64000 bytes), so there is no second path to keep equal.
  const int words = byteCount > 0 ? byteCount / 4 : 0;  // a last partial word is left alone
  for (int i = 0; i < words; ++i) {
    store32le(dest + 4 * i, echoWord(load32le(dest + 4 * i), load32le(source + 4 * i), k));
  }
}

void stripStep(Image& canvas, const uint8_t* strip, int frameCount) {
  const uint32_t frame = (stage.frameTick >> 2) % uint32_t(frameCount);
  const uint8_t* rows = strip + size_t{frame} * kStripFrameBytes + kStripHeaderBytes;
  uint8_t* first = canvas.pixels + kCanvasBorder + kCanvasBorder * kCanvasWidth;
  for (int r = 0; r < kStripRows; ++r) {
    echoBlend(first + r * kCanvasWidth, rows + r * kStripRowBytes, kStripRowBytes, 4);
  }
}

void textTrail(Image& dest) {
  const uint32_t t = stage.frameTick;
  const Image& text = stage.textPictures[(t >> 2) % 7];
  // Shake: 160 sin(t / 2), truncated toward zero, so -160..160 bytes around the offset 160.
  const int shake = static_cast<int>(160.0 * std::sin(t * 0.5));
  // The window reads up to 320 bytes past the 64000 of a 320 x 200 text picture. The text
  // pictures are views over archive entries, whose buffers end in kEntryGuard zero bytes, so
  // such reads yield 0 (bytes the picture does hold read as stored).
  echoBlend(dest.pixels, text.pixels + kTextWindowOffset + shake, kViewBytes, 2);
}
