// The cell renderer on vector registers (SSE2 on x86-64 and WebAssembly, AVX2 on x86-64). One lane per pixel row of the cell: the
// rows' start values and steps, the seam correction of each row's step, and the 64 flat texel
// indices W * (v >> 8) + (u >> 8) are formed for the eight rows at once, in the 32-bit two's
// complement arithmetic of the plain renderer (adding a step k times is k times the step, modulo
// 2^32), so the samples are the same. SSE2 then reads the texels one by one; AVX2 gathers them.
#include "common/simd_choice.h"
#include "warp_private.h"

#if TAVIK_SSE2_PATHS

#include <immintrin.h>

#include <cstddef>
#include <cstring>

using warp_detail::cell_drawn;
using warp_detail::cell_edges;
using warp_detail::CellEdges;
using warp_detail::Corners;
using warp_detail::kSeamDistance;

namespace {

// Everything a cell needs besides its corners.
struct CellTarget {
  const uint8_t* tex;
  int32_t w;
  int32_t seamFlip;  // -32 W, XORed into a step to cross the seam the short way
  size_t pitch;
};

// --- SSE2: two registers of four rows each ------------------------------------------------------

// (0, x, 2x, 3x), modulo 2^32, without a 32-bit multiply (SSE2 has none).
inline __m128i times0123(__m128i x) {
  const __m128i odd = _mm_set_epi32(-1, 0, -1, 0);   // lanes 1 and 3
  const __m128i high = _mm_set_epi32(-1, -1, 0, 0);  // lanes 2 and 3
  return _mm_add_epi32(_mm_and_si128(x, odd), _mm_and_si128(_mm_add_epi32(x, x), high));
}

// The step across a pixel row, (right - left) >> 3, XORed with -32 W where the distance measures
// more than 256 texels (d, or its complement below 0, above 65536).
inline __m128i row_step_u_sse2(__m128i left, __m128i right, __m128i flip) {
  const __m128i distance = _mm_sub_epi32(right, left);
  const __m128i measure = _mm_xor_si128(distance, _mm_srai_epi32(distance, 31));
  const __m128i far = _mm_cmpgt_epi32(measure, _mm_set1_epi32(kSeamDistance));
  return _mm_xor_si128(_mm_srai_epi32(distance, 3), _mm_and_si128(far, flip));
}

// Flat texel index W * (v >> 8) + (u >> 8). The row v >> 8 lies in -1..H and fits 16 bits, and
// the multiplier's upper half is 0, so one 16-bit multiply-add forms W * row exactly.
inline __m128i texel_index_sse2(__m128i u, __m128i v, __m128i w16) {
  return _mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(v, 8), w16), _mm_srai_epi32(u, 8));
}

// Four rows of the cell (rows first..first+3): their 32 indices into idx[k * 8 + row].
inline void cell_indices_sse2(const CellEdges& e, int first, const CellTarget& t, int32_t* idx) {
  const __m128i flip = _mm_set1_epi32(t.seamFlip);
  const __m128i w16 = _mm_set1_epi32(t.w);
  const __m128i dUL = _mm_set1_epi32(e.dUL), dVL = _mm_set1_epi32(e.dVL);
  const __m128i dUR = _mm_set1_epi32(e.dUR), dVR = _mm_set1_epi32(e.dVR);
  // Row i of the cell starts at uL + i dUL (and likewise for the other three edges).
  __m128i uL = _mm_add_epi32(_mm_set1_epi32(e.uL), times0123(dUL));
  __m128i vL = _mm_add_epi32(_mm_set1_epi32(e.vL), times0123(dVL));
  __m128i uR = _mm_add_epi32(_mm_set1_epi32(e.uR), times0123(dUR));
  __m128i vR = _mm_add_epi32(_mm_set1_epi32(e.vR), times0123(dVR));
  if (first == 4) {
    uL = _mm_add_epi32(uL, _mm_slli_epi32(dUL, 2));
    vL = _mm_add_epi32(vL, _mm_slli_epi32(dVL, 2));
    uR = _mm_add_epi32(uR, _mm_slli_epi32(dUR, 2));
    vR = _mm_add_epi32(vR, _mm_slli_epi32(dVR, 2));
  }
  const __m128i du = row_step_u_sse2(uL, uR, flip);
  const __m128i dv = _mm_srai_epi32(_mm_sub_epi32(vR, vL), 3);
  __m128i u = uL, v = vL;
  for (int k = 0; k < 8; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + k * 8 + first), texel_index_sse2(u, v, w16));
    u = _mm_add_epi32(u, du);
    v = _mm_add_epi32(v, dv);
  }
}

inline void draw_cell_sse2(uint8_t* out, const CellEdges& e, const CellTarget& t) {
  alignas(16) int32_t idx[64];
  cell_indices_sse2(e, 0, t, idx);
  cell_indices_sse2(e, 4, t, idx);
  for (int i = 0; i < 8; ++i, out += t.pitch) {
    const uint8_t* tex = t.tex;
    const uint64_t row = uint64_t{tex[idx[i]]} | uint64_t{tex[idx[8 + i]]} << 8 |
                         uint64_t{tex[idx[16 + i]]} << 16 | uint64_t{tex[idx[24 + i]]} << 24 |
                         uint64_t{tex[idx[32 + i]]} << 32 | uint64_t{tex[idx[40 + i]]} << 40 |
                         uint64_t{tex[idx[48 + i]]} << 48 | uint64_t{tex[idx[56 + i]]} << 56;
    std::memcpy(out, &row, 8);  // x86: pixel k in byte k
  }
}

#if defined(__x86_64__)
// --- AVX2: one register of eight rows -----------------------------------------------------------

// Pixel k of every row, gathered as the low byte of a 32-bit read at its address W * (v >> 8) +
// (u >> 8) (formed as in texel_index_sse2); then u and v step to pixel k + 1.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i gather_texels_avx2(
    const int* tex, __m256i& u, __m256i& v, __m256i du, __m256i dv, __m256i w16, __m256i low) {
  const __m256i index =
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_srai_epi32(v, 8), w16), _mm256_srai_epi32(u, 8));
  u = _mm256_add_epi32(u, du);
  v = _mm256_add_epi32(v, dv);
  return _mm256_and_si256(_mm256_i32gather_epi32(tex, index, 1), low);
}

[[gnu::target("avx2")]] inline void draw_cell_avx2(uint8_t* out, const CellEdges& e,
                                                   const CellTarget& t) {
  const __m256i rows = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i uL = _mm256_add_epi32(_mm256_set1_epi32(e.uL),
                                      _mm256_mullo_epi32(rows, _mm256_set1_epi32(e.dUL)));
  const __m256i vL = _mm256_add_epi32(_mm256_set1_epi32(e.vL),
                                      _mm256_mullo_epi32(rows, _mm256_set1_epi32(e.dVL)));
  const __m256i uR = _mm256_add_epi32(_mm256_set1_epi32(e.uR),
                                      _mm256_mullo_epi32(rows, _mm256_set1_epi32(e.dUR)));
  const __m256i vR = _mm256_add_epi32(_mm256_set1_epi32(e.vR),
                                      _mm256_mullo_epi32(rows, _mm256_set1_epi32(e.dVR)));
  // Row steps, with the seam correction of the u step as in row_step_u_sse2.
  const __m256i distance = _mm256_sub_epi32(uR, uL);
  const __m256i measure = _mm256_xor_si256(distance, _mm256_srai_epi32(distance, 31));
  const __m256i far = _mm256_cmpgt_epi32(measure, _mm256_set1_epi32(kSeamDistance));
  const __m256i du = _mm256_xor_si256(_mm256_srai_epi32(distance, 3),
                                      _mm256_and_si256(far, _mm256_set1_epi32(t.seamFlip)));
  const __m256i dv = _mm256_srai_epi32(_mm256_sub_epi32(vR, vL), 3);
  const __m256i w16 = _mm256_set1_epi32(t.w);
  const __m256i low = _mm256_set1_epi32(0xFF);
  const int* tex = reinterpret_cast<const int*>(t.tex);
  __m256i u = uL, v = vL;
  // Lane i of `first` holds pixels 0-3 of row i, one per byte, and `second` pixels 4-7.
  __m256i pixel[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) pixel[k] = gather_texels_avx2(tex, u, v, du, dv, w16, low);
  // Lane i of `first` holds pixels 0-3 of row i, one per byte, and `second` pixels 4-7.
  const __m256i first = _mm256_or_si256(
      _mm256_or_si256(pixel[0], _mm256_slli_epi32(pixel[1], 8)),
      _mm256_or_si256(_mm256_slli_epi32(pixel[2], 16), _mm256_slli_epi32(pixel[3], 24)));
  const __m256i second = _mm256_or_si256(
      _mm256_or_si256(pixel[4], _mm256_slli_epi32(pixel[5], 8)),
      _mm256_or_si256(_mm256_slli_epi32(pixel[6], 16), _mm256_slli_epi32(pixel[7], 24)));
  // Interleaved: rows 0, 1 | 4, 5 in `even`, rows 2, 3 | 6, 7 in `odd`, 8 bytes each.
  const __m256i even = _mm256_unpacklo_epi32(first, second);
  const __m256i odd = _mm256_unpackhi_epi32(first, second);
  const __m128i r01 = _mm256_castsi256_si128(even), r45 = _mm256_extracti128_si256(even, 1);
  const __m128i r23 = _mm256_castsi256_si128(odd), r67 = _mm256_extracti128_si256(odd, 1);
  const size_t p = t.pitch;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r01);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), _mm_unpackhi_epi64(r01, r01));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * p), r23);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * p), _mm_unpackhi_epi64(r23, r23));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * p), r45);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 5 * p), _mm_unpackhi_epi64(r45, r45));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6 * p), r67);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 7 * p), _mm_unpackhi_epi64(r67, r67));
}
#endif  // __x86_64__

// Runs a cell drawer over every cell no flag touches.
template <typename DrawCell>
[[gnu::always_inline]] inline void draw_cells(const WarpGrid& grid, Image& dest,
                                              const Image& texture, DrawCell draw_cell) {
  const CellTarget t{texture.pixels, texture.width, -32 * static_cast<int32_t>(texture.width),
                     dest.width};
  for (int r = 0; r + 1 < grid.rows; ++r) {
    uint8_t* rowOut = dest.pixels + 8 * static_cast<size_t>(r) * t.pitch;
    const WarpTexel* top = grid.texels + r * grid.cols;
    const WarpTexel* bottom = top + grid.cols;
    for (int c = 0; c + 1 < grid.cols; ++c) {
      if (!cell_drawn(grid, c, r)) continue;
      draw_cell(rowOut + 8 * c,
                cell_edges(Corners{top[c], top[c + 1], bottom[c], bottom[c + 1]}, t.seamFlip), t);
    }
  }
}

}  // namespace

namespace warp_detail {

void draw_cells_sse2(const WarpGrid& grid, Image& dest, const Image& texture) {
  draw_cells(grid, dest, texture, draw_cell_sse2);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void draw_cells_avx2(const WarpGrid& grid, Image& dest,
                                             const Image& texture) {
  draw_cells(grid, dest, texture, draw_cell_avx2);
}
#endif

}  // namespace warp_detail

#endif  // TAVIK_SSE2_PATHS
