// The table lookups on vector registers (SSE2 on x86-64 and WebAssembly, AVX2 on x86-64; the
// dithered lookup's SSE2 loop runs on x86-64 only, see dither.cpp). Each 16-pixel block draws its
// noise window exactly as the plain loop does, one random number per block in order; only the
// forming of the 16 indices col + noise + row * 256 (and, with AVX2, the table reads) is vector.
// The plain lookup likewise, without noise.
#include "common/simd_choice.h"
#include "image_private.h"

#if TAVIK_SSE2_PATHS

#include <immintrin.h>

#include <cstring>

namespace {

constexpr int kBlock = 16;

// The plain block, for the rare block with an index past 65535 (row 255 with col + noise > 255).
inline void blockPlain(uint8_t* d, const uint8_t* table, const uint8_t* c, const uint8_t* r,
                       const uint8_t* noise) {
  for (int i = 0; i < kBlock; ++i) d[i] = table[c[i] + noise[i] + r[i] * 256];
}

}  // namespace

namespace image_detail {

// Looks up the 16 table indices of a block and stores the 16 bytes, eight at a time.
static inline void lookupBlock(uint8_t* dst, const uint8_t* table, const uint16_t* index) {
  for (int half = 0; half < 2; ++half) {
    const uint16_t* x = index + 8 * half;
    const uint64_t bytes = uint64_t{table[x[0]]} | uint64_t{table[x[1]]} << 8 |
                           uint64_t{table[x[2]]} << 16 | uint64_t{table[x[3]]} << 24 |
                           uint64_t{table[x[4]]} << 32 | uint64_t{table[x[5]]} << 40 |
                           uint64_t{table[x[6]]} << 48 | uint64_t{table[x[7]]} << 56;
    std::memcpy(dst + 8 * half, &bytes, 8);  // x86: pixel k in byte k
  }
}

// Indices in 16-bit lanes: row * 256 + (col + noise); a lane whose sum passes 65535 (told by the
// saturating sum differing from the wrapped one) sends its block to the plain loop.
void compositeDitheredSse2(uint8_t* dst, int blocks, const uint8_t* table, const uint8_t* col,
                           const uint8_t* row) {
  const __m128i zero = _mm_setzero_si128();
  alignas(16) uint16_t index[kBlock];
  for (int b = 0; b < blocks; ++b) {
    const int k0 = b * kBlock;
    const uint8_t* noise = noiseWindow();
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + k0));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k0));
    const __m128i cnLow = _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(n, zero));
    const __m128i cnHigh = _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(n, zero));
    const __m128i rLow = _mm_unpacklo_epi8(zero, r);  // row * 256
    const __m128i rHigh = _mm_unpackhi_epi8(zero, r);
    const __m128i low = _mm_add_epi16(rLow, cnLow);
    const __m128i high = _mm_add_epi16(rHigh, cnHigh);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(low, _mm_adds_epu16(rLow, cnLow)),
                                       _mm_cmpeq_epi16(high, _mm_adds_epu16(rHigh, cnHigh)));
    if (_mm_movemask_epi8(same) != 0xFFFF) {
      blockPlain(dst + k0, table, col + k0, row + k0, noise);
      continue;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(index), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), high);
    lookupBlock(dst + k0, table, index);
  }
}

#if defined(__x86_64__)
// Indices in 32-bit lanes, eight pixels a register, and the table read as the low byte of a
// 32-bit gather at each index (up to 3 bytes past it: within the table's guard).
[[gnu::target("avx2")]] void compositeDitheredAvx2(uint8_t* dst, int blocks, const uint8_t* table,
                                                   const uint8_t* col, const uint8_t* row) {
  const int* base = reinterpret_cast<const int*>(table);
  const __m256i low = _mm256_set1_epi32(0xFF);
  for (int b = 0; b < blocks; ++b) {
    const int k0 = b * kBlock;
    const uint8_t* noise = noiseWindow();
    __m256i texel[2];
    for (int half = 0; half < 2; ++half) {
      const int k = k0 + 8 * half;
      auto widen = [](const uint8_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      };
      const __m256i c = _mm256_cvtepu8_epi32(widen(col + k));
      const __m256i n = _mm256_cvtepu8_epi32(widen(noise + 8 * half));
      const __m256i r = _mm256_cvtepu8_epi32(widen(row + k));
      const __m256i index = _mm256_add_epi32(_mm256_add_epi32(c, n), _mm256_slli_epi32(r, 8));
      texel[half] = _mm256_and_si256(_mm256_i32gather_epi32(base, index, 1), low);
    }
    // 16 words, then 16 bytes; the packs work within 128-bit halves, the permute puts the
    // pixels back in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(texel[0], texel[1]), 0xD8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words),
                                           _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k0), bytes);
  }
}
#endif  // __x86_64__

// The plain lookup, 16 pixels a step: the index row * 256 + col is the 16-bit pair (col, row).
void compositeFastSse2(uint8_t* dst, int blocks, const uint8_t* table, const uint8_t* col,
                       const uint8_t* row) {
  alignas(16) uint16_t index[kBlock];
  for (int b = 0; b < blocks; ++b) {
    const int k0 = b * kBlock;
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + k0));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k0));
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi8(c, r));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), _mm_unpackhi_epi8(c, r));
    lookupBlock(dst + k0, table, index);
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void compositeFastAvx2(uint8_t* dst, int blocks, const uint8_t* table,
                                               const uint8_t* col, const uint8_t* row) {
  const int* base = reinterpret_cast<const int*>(table);
  const __m256i low = _mm256_set1_epi32(0xFF);
  for (int b = 0; b < blocks; ++b) {
    const int k0 = b * kBlock;
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + k0));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k0));
    const __m256i first = _mm256_cvtepu16_epi32(_mm_unpacklo_epi8(c, r));
    const __m256i second = _mm256_cvtepu16_epi32(_mm_unpackhi_epi8(c, r));
    const __m256i texel0 = _mm256_and_si256(_mm256_i32gather_epi32(base, first, 1), low);
    const __m256i texel1 = _mm256_and_si256(_mm256_i32gather_epi32(base, second, 1), low);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(texel0, texel1), 0xD8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words),
                                           _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k0), bytes);
  }
}

#endif  // __x86_64__

}  // namespace image_detail

#endif  // TAVIK_SSE2_PATHS
