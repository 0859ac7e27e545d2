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

// Two words per 64-bit step, for k = 2 and 4 (shift 1 or 2) on little-endian hosts. The lanes are
// kept apart: bits of the low word's k x S that the shift pushes past bit 31 are dropped, and the
// lane-wise add keeps the low word's carry out of the high word. The final shift brings bit 32
// into bit 31, which the mask clears exactly as the 32-bit shift clears nothing there.
void echoBlend64(uint8_t* dest, const uint8_t* source, int words, int shift) {
  constexpr uint64_t kTopBits = 0x8000000080000000ull;
  constexpr uint64_t kByteMask = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t crossed = ((uint64_t{1} << shift) - 1) << 32;  // low lane spilled into high
  for (int i = 0; i + 2 <= words; i += 2) {
    uint64_t d, s;
    std::memcpy(&d, dest + 4 * i, sizeof d);
    std::memcpy(&s, source + 4 * i, sizeof s);
    const uint64_t ks = (s << shift) & ~crossed;
    const uint64_t sum = ((d & ~kTopBits) + (ks & ~kTopBits)) ^ ((d ^ ks) & kTopBits);
    const uint64_t out = (sum >> 1) & kByteMask;
    std::memcpy(dest + 4 * i, &out, sizeof out);
  }
}

}  // namespace

void echoBlend(uint8_t* dest, const uint8_t* source, int byteCount, uint32_t k) {
  if (byteCount <= 0) return;
  const int words = byteCount / 4;  // a last partial word is left alone
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (k == 2 || k == 4) {
      echoBlend64(dest, source, words, k == 2 ? 1 : 2);
      i = words & ~1;
    }
  }
  for (; i < words; ++i) {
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
