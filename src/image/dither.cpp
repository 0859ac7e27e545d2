// The program-wide random generator, the noise table and the per-pixel table lookups that mix
// two index pictures through a blend table.
#include <bit>
#include <cstring>

#include "image/image.h"

namespace {

// Linear congruential generator, 32-bit state, 15-bit results. State 1 at program start.
uint32_t gRandomState = 1;

inline uint32_t nextRandom() {
  gRandomState = gRandomState * 1103515245u + 12345u;
  return (gRandomState >> 16) & 0x7FFF;
}

uint8_t gNoise[kNoiseSize];

constexpr int kBlock = 16;               // pixels per noise window
constexpr uint32_t kWindowMask = 0xFF0;  // window start: a multiple of 16 in 0..4080

inline uint32_t pack4(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
  // Pixel k goes to the lowest-addressed byte of the 32-bit store.
  if constexpr (std::endian::native == std::endian::little) {
    return uint32_t{p0} | uint32_t{p1} << 8 | uint32_t{p2} << 16 | uint32_t{p3} << 24;
  } else {
    return uint32_t{p3} | uint32_t{p2} << 8 | uint32_t{p1} << 16 | uint32_t{p0} << 24;
  }
}

}  // namespace

uint32_t random_next() {
  return nextRandom();
}

uint32_t random_state() {
  return gRandomState;
}

void random_set_state(uint32_t state) {
  gRandomState = state;
}

uint8_t* noiseTable() {
  return gNoise;
}

void fillNoise(int n) {
  for (int i = 0; i < kNoiseSize; ++i) gNoise[i] = static_cast<uint8_t>(nextRandom() % uint32_t(n));
}

void compositeTable(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                    const uint8_t* row) {
  for (int k = 0; k < count; ++k) dst[k] = table[row[k] * 256 + col[k]];
}

void compositeTableFast(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                        const uint8_t* row) {
  const uint8_t* const t = table;
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const uint32_t quad = pack4(t[row[k] * 256 + col[k]], t[row[k + 1] * 256 + col[k + 1]],
                                t[row[k + 2] * 256 + col[k + 2]], t[row[k + 3] * 256 + col[k + 3]]);
    std::memcpy(dst + k, &quad, sizeof quad);
  }
  for (; k < count; ++k) dst[k] = t[row[k] * 256 + col[k]];
}

void compositeTableDithered(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                            const uint8_t* row) {
  int k0 = 0;
  for (; k0 + kBlock <= count; k0 += kBlock) {
    const uint8_t* noise = gNoise + (nextRandom() & kWindowMask);
    const uint8_t* c = col + k0;
    const uint8_t* r = row + k0;
    uint8_t* d = dst + k0;
    // The noise is added to the whole index: a column past 255 carries into the next row.
    for (int i = 0; i < kBlock; ++i) d[i] = table[c[i] + noise[i] + r[i] * 256];
  }
  if (k0 < count) {
    // A short last block draws its window like any other but stops at the end of the run.
    const uint8_t* noise = gNoise + (nextRandom() & kWindowMask);
    for (int i = 0; k0 + i < count; ++i)
      dst[k0 + i] = table[col[k0 + i] + noise[i] + row[k0 + i] * 256];
  }
}
