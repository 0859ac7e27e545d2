// The program-wide random generator, the noise table and the per-pixel table lookups that mix
// two index pictures through a blend table.
#include <bit>
#include <cstring>

#include "common/simd_choice.h"
#include "image_private.h"

namespace image_detail {

uint32_t randomState = 1;
alignas(16) uint8_t noise[kNoiseSize];

}  // namespace image_detail

namespace {

using image_detail::noiseWindow;

constexpr int kBlock = 16;  // pixels per noise window

inline uint32_t nextRandom() {
  return image_detail::randomNext();
}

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
  return image_detail::randomState;
}

void random_set_state(uint32_t state) {
  image_detail::randomState = state;
}

uint8_t* noiseTable() {
  return image_detail::noise;
}

void fillNoise(int n) {
  for (int i = 0; i < kNoiseSize; ++i)
    image_detail::noise[i] = static_cast<uint8_t>(nextRandom() % uint32_t(n));
}

void compositeTable(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                    const uint8_t* row) {
  for (int k = 0; k < count; ++k) dst[k] = table[row[k] * 256 + col[k]];
}

void compositeTableFastWith(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                            const uint8_t* row, SimdLevel level) {
  const uint8_t* const t = table;
  int k = 0;
  if (!imageSimdAvailable(level)) level = SimdLevel::kNone;
#if TAVIK_SSE2_PATHS
  const int blocks = count > 0 ? count / kBlock : 0;
#if defined(__x86_64__)
  if (level == SimdLevel::kAvx2) {
    image_detail::compositeFastAvx2(dst, blocks, table, col, row);
    k = blocks * kBlock;
  }
#endif
  if (level == SimdLevel::kSse2) {
    image_detail::compositeFastSse2(dst, blocks, table, col, row);
    k = blocks * kBlock;
  }
#endif
  for (; k + 4 <= count; k += 4) {
    const uint32_t quad = pack4(t[row[k] * 256 + col[k]], t[row[k + 1] * 256 + col[k + 1]],
                                t[row[k + 2] * 256 + col[k + 2]], t[row[k + 3] * 256 + col[k + 3]]);
    std::memcpy(dst + k, &quad, sizeof quad);
  }
  for (; k < count; ++k) dst[k] = t[row[k] * 256 + col[k]];
}

void compositeTableFast(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                        const uint8_t* row) {
  compositeTableFastWith(dst, count, table, col, row, imageSimdBest());
}

void compositeTableDitheredWith(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                                const uint8_t* row, SimdLevel level) {
  int k0 = 0;
  const int blocks = count > 0 ? count / kBlock : 0;
  if (!imageSimdAvailable(level)) level = SimdLevel::kNone;
#if defined(__x86_64__)
  if (level == SimdLevel::kAvx2) {
    image_detail::compositeDitheredAvx2(dst, blocks, table, col, row);
    k0 = blocks * kBlock;
  }
#endif
  // WebAssembly runs the plain loop at the SSE2 level too: there the index vectors' widening and
  // lane extraction cost more than the plain loop's scalar index sums (node, a 64000-pixel
  // composite: 53 us with the SSE2 loop, 37 us plain).
#if TAVIK_SSE2_PATHS && !defined(__wasm__)
  if (level == SimdLevel::kSse2) {
    image_detail::compositeDitheredSse2(dst, blocks, table, col, row);
    k0 = blocks * kBlock;
  }
#endif
  for (; k0 + kBlock <= count; k0 += kBlock) {
    const uint8_t* noise = noiseWindow();
    const uint8_t* c = col + k0;
    const uint8_t* r = row + k0;
    uint8_t* d = dst + k0;
    // The noise is added to the whole index: a column past 255 carries into the next row.
    for (int i = 0; i < kBlock; ++i) d[i] = table[c[i] + noise[i] + r[i] * 256];
  }
  if (k0 < count) {
    // A short last block draws its window like any other but stops at the end of the run.
    const uint8_t* noise = noiseWindow();
    for (int i = 0; k0 + i < count; ++i)
      dst[k0 + i] = table[col[k0 + i] + noise[i] + row[k0 + i] * 256];
  }
}

void compositeTableDithered(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                            const uint8_t* row) {
  compositeTableDitheredWith(dst, count, table, col, row, imageSimdBest());
}
