// Helpers shared by the warp sources; not part of the interface.
#pragma once

#include <cmath>
#include <cstdint>

#include "warp/warp.h"

namespace warp_detail {

// Nearest integer of a double, ties to even (the default rounding mode, which the program never
// changes), still as a double so that callers can range-check before converting.
inline double nearest_even(double x) { return std::nearbyint(x); }

// 32-bit two's-complement arithmetic without signed overflow.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Distance measure of the seam tests: d for d >= 0, the bitwise complement (-d - 1) below 0.
inline int32_t seam_measure(int32_t d) { return d >= 0 ? d : ~d; }

// Two nodes whose u differ by this much or more (in 24.8, i.e. 256 texels) make a seam cell.
constexpr int32_t kSeamDistance = 65536;

// ---------------------------------------------------------------------------------------------
// The cell renderer's shared steps.

// The four corners of cell (c, r): A top left, B top right, C bottom left, D bottom right.
struct Corners {
  WarpTexel a, b, c, d;
};

// True when no corner of the cell is flagged (the flag bytes sum to 0).
inline bool cell_drawn(const WarpGrid& grid, int c, int r) {
  const uint8_t* f = grid.clipFlags + r * grid.cols + c;
  const uint8_t* g = f + grid.cols;
  return f[0] + f[1] + g[0] + g[1] == 0;
}

inline Corners cell_corners(const WarpGrid& grid, int c, int r) {
  const WarpTexel* t = grid.texels + r * grid.cols + c;
  return {t[0], t[1], t[grid.cols], t[grid.cols + 1]};
}

// A seam cell has two corners 256 texels or more apart in u, along an edge or a diagonal.
[[gnu::always_inline]] inline bool is_seam_cell(const Corners& k) {
  return seam_measure(wrap_sub(k.b.u, k.a.u)) >= kSeamDistance ||
         seam_measure(wrap_sub(k.d.u, k.c.u)) >= kSeamDistance ||
         seam_measure(wrap_sub(k.a.u, k.d.u)) >= kSeamDistance ||
         seam_measure(wrap_sub(k.c.u, k.b.u)) >= kSeamDistance;
}

// Steps one 24.8 coordinate a texture width per 8 pixels the other way (s -+ 32 W for a
// power-of-two W and |s| < 32 W), so that the interpolation crosses the seam the short way,
// when the distance it covers is more than 256 texels.
inline int32_t seam_step(int32_t distance, int32_t step, int32_t seamFlip) {
  return seam_measure(distance) > kSeamDistance ? (step ^ seamFlip) : step;
}

// Start values and edge steps of one cell, per pixel row, after the seam corrections.
struct CellEdges {
  int32_t uL, vL, uR, vR;      // left and right edge positions, 24.8
  int32_t dUL, dVL, dUR, dVR;  // their steps per pixel row, 24.8
};

inline CellEdges cell_edges(const Corners& k, int32_t seamFlip) {
  CellEdges e{k.a.u, k.a.v, k.b.u, k.b.v,
              wrap_sub(k.c.u, k.a.u) >> 3, wrap_sub(k.c.v, k.a.v) >> 3,
              wrap_sub(k.d.u, k.b.u) >> 3, wrap_sub(k.d.v, k.b.v) >> 3};
  if (is_seam_cell(k)) {
    e.dUL = seam_step(wrap_sub(k.c.u, k.a.u), e.dUL, seamFlip);
    e.dUR = seam_step(wrap_sub(k.d.u, k.b.u), e.dUR, seamFlip);
  }
  return e;
}


// Vector renderers, x86-64 builds only (draw_simd.cpp). Each draws every cell of the grid that no
// flag touches, with the bytes of warp_draw_reference, under the unrolled renderer's conditions
// (warp_draw checks them): the grid and pictures drawable, every drawable node within
// [0, 256 W] x [0, 256 H], W <= kWarpFastMaxWidth, and H <= kWarpVectorMaxHeight, so that a
// texel row (v >> 8, from -1 to H) fits the 16-bit multiply that forms W * row. The AVX2 one
// gathers 4 bytes at each sample address, reading up to 3 bytes past the sample.
constexpr int kWarpVectorMaxHeight = 32767;
void draw_cells_sse2(const WarpGrid& grid, Image& dest, const Image& texture);
void draw_cells_avx2(const WarpGrid& grid, Image& dest, const Image& texture);

}  // namespace warp_detail
