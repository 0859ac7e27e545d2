// The cell renderer: fills every 8x8 cell of the view whose corners carry no clip flag by
// interpolating the 24.8 texel coordinates of its four corners and copying the nearest texel.
// Two versions give the same bytes: a plain one that evaluates the sampling formula for every
// pixel, and the unrolled one the frames use.
#include <bit>
#include <cstddef>
#include <cstring>

#include "common/simd_choice.h"
#include "warp/warp.h"
#include "warp_private.h"

using warp_detail::cell_corners;
using warp_detail::cell_drawn;
using warp_detail::cell_edges;
using warp_detail::CellEdges;
using warp_detail::Corners;
using warp_detail::seam_step;
using warp_detail::wrap_add;
using warp_detail::wrap_mul;
using warp_detail::wrap_sub;

namespace {

// Checks shared by both renderers: something to draw from and a destination that holds the
// whole 8 (cols - 1) x 8 (rows - 1) region.
bool can_draw(const WarpGrid& grid, const Image& dest, const Image& texture) {
  if (grid.cols < 2 || grid.rows < 2 || !grid.texels || !grid.clipFlags) return false;
  if (!dest.pixels || !texture.pixels) return false;
  return dest.width >= 8 * (grid.cols - 1) && dest.height >= 8 * (grid.rows - 1);
}

// Samples whose flat index falls inside the texture or its guard read memory; the plain renderer
// reads 0 for samples further out, which only far-off texel coordinates can produce.
constexpr int64_t kGuard = static_cast<int64_t>(kPixelGuard);

}  // namespace

bool warp_draw_reference(const WarpGrid& grid, Image& dest, const Image& texture) {
  if (!can_draw(grid, dest, texture)) return false;
  const int32_t w = texture.width;
  const int64_t pixelCount = static_cast<int64_t>(w) * texture.height;
  const int32_t seamFlip = -32 * w;
  const size_t pitch = dest.width;
  for (int r = 0; r + 1 < grid.rows; ++r) {
    for (int c = 0; c + 1 < grid.cols; ++c) {
      if (!cell_drawn(grid, c, r)) continue;
      CellEdges e = cell_edges(cell_corners(grid, c, r), seamFlip);
      for (int i = 0; i < 8; ++i) {
        const int32_t uStart = e.uL, vStart = e.vL;
        const int32_t du = seam_step(wrap_sub(e.uR, e.uL), wrap_sub(e.uR, e.uL) >> 3, seamFlip);
        const int32_t dv = wrap_sub(e.vR, e.vL) >> 3;
        e.uL = wrap_add(e.uL, e.dUL);
        e.vL = wrap_add(e.vL, e.dVL);
        e.uR = wrap_add(e.uR, e.dUR);
        e.vR = wrap_add(e.vR, e.dVR);
        uint8_t* out = dest.pixels + (8 * static_cast<size_t>(r) + i) * pitch + 8 * c;
        for (int k = 0; k < 8; ++k) {
          const int32_t u = wrap_add(uStart, wrap_mul(k, du));
          const int32_t v = wrap_add(vStart, wrap_mul(k, dv));
          const int64_t index = static_cast<int64_t>(w) * (v >> 8) + (u >> 8);
          const bool owned = index >= -kGuard && index < pixelCount + kGuard;
          out[k] = owned ? texture.pixels[index] : 0;
        }
      }
    }
  }
  return true;
}

namespace {

// While every drawable corner lies within [0, 256 W] x [0, 256 H], the interpolation keeps u
// within -10 W - 1 .. 11 W texels and v within rows -1 .. H, even with seam corrections (a step
// s XOR -32 W is smaller than 2 max(|s|, 32 W), which bounds the edge steps by 64 W and then the
// row steps by 288 W, in 24.8), so every sample falls within 11 W + 1 bytes of the picture:
// inside the guard for W <= kWarpFastMaxWidth.
bool samples_stay_in_guard(const WarpGrid& grid, const Image& texture) {
  // The AVX2 renderer reads 4 bytes at each sample address.
  static_assert(11 * static_cast<int64_t>(kWarpFastMaxWidth) + 1 + 3 <= kGuard);
  if (texture.width > kWarpFastMaxWidth) return false;
  const int32_t uMax = 256 * static_cast<int32_t>(texture.width);
  const int32_t vMax = 256 * static_cast<int32_t>(texture.height);
  const int nodes = grid.cols * grid.rows;
  for (int n = 0; n < nodes; ++n) {
    if (grid.clipFlags[n]) continue;  // its cells are skipped
    const WarpTexel t = grid.texels[n];
    if (t.u < 0 || t.u > uMax || t.v < 0 || t.v > vMax) return false;
  }
  return true;
}

// One pixel step of the span: the fractions of u and v ride in the top byte of two 32-bit
// accumulators, and the carries out of them pick the address increment t, t + 1, t + W or
// t + W + 1.
struct SpanState {
  ptrdiff_t address;  // flat texel index of the current sample
  uint32_t fu, fv;    // fractions of u and v in bits 24-31
};

[[gnu::always_inline]] inline uint32_t span_step(SpanState& s, uint32_t su, uint32_t sv,
                                                 const ptrdiff_t* increments,
                                                 const uint8_t* tex) {
  const uint32_t fu = s.fu + su;
  const uint32_t fv = s.fv + sv;
  const unsigned carries = unsigned{fu < s.fu} + 2 * unsigned{fv < s.fv};
  s.fu = fu;
  s.fv = fv;
  s.address += increments[carries];
  return tex[s.address];
}

// Packs four texels into one 32-bit word in memory order.
inline uint32_t pack4(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  if constexpr (std::endian::native == std::endian::little) {
    return p0 | (p1 << 8) | (p2 << 16) | (p3 << 24);
  } else {
    return p3 | (p2 << 8) | (p1 << 16) | (p0 << 24);
  }
}

// Eight pixels from (uStart, vStart) in steps (du, dv), 24.8, written with two 32-bit stores.
// Same bytes as texture[W * ((vStart + k dv) >> 8) + ((uStart + k du) >> 8)] for k = 0..7.
inline void draw_span(uint8_t* out, const uint8_t* tex, int32_t w, int32_t uStart, int32_t vStart,
                      int32_t du, int32_t dv) {
  const ptrdiff_t t = static_cast<ptrdiff_t>(w) * (dv >> 8) + (du >> 8);
  const ptrdiff_t increments[4] = {t, t + 1, t + w, t + w + 1};
  const uint32_t su = static_cast<uint32_t>(du) << 24;
  const uint32_t sv = static_cast<uint32_t>(dv) << 24;
  SpanState s{static_cast<ptrdiff_t>(w) * (vStart >> 8) + (uStart >> 8),
              static_cast<uint32_t>(uStart) << 24, static_cast<uint32_t>(vStart) << 24};
  const uint32_t p0 = tex[s.address];
  const uint32_t p1 = span_step(s, su, sv, increments, tex);
  const uint32_t p2 = span_step(s, su, sv, increments, tex);
  const uint32_t p3 = span_step(s, su, sv, increments, tex);
  const uint32_t p4 = span_step(s, su, sv, increments, tex);
  const uint32_t p5 = span_step(s, su, sv, increments, tex);
  const uint32_t p6 = span_step(s, su, sv, increments, tex);
  const uint32_t p7 = span_step(s, su, sv, increments, tex);
  const uint32_t lo = pack4(p0, p1, p2, p3);
  const uint32_t hi = pack4(p4, p5, p6, p7);
  std::memcpy(out, &lo, 4);
  std::memcpy(out + 4, &hi, 4);
}

// Start and steps of one pixel row, 24.8.
struct SpanSetup {
  int32_t uStart, vStart, du, dv;
};

// One cell of eight spans. The rows' values are worked out first, so that the spans run with
// few values live. Within the guard bound all 24.8 values stay far from the int32 limits, so
// plain arithmetic is exact here.
inline void draw_cell(uint8_t* out, size_t pitch, const uint8_t* tex, int32_t w,
                      int32_t seamFlip, CellEdges e) {
  SpanSetup spans[8];
  for (int i = 0; i < 8; ++i) {
    spans[i] = {e.uL, e.vL, seam_step(e.uR - e.uL, (e.uR - e.uL) >> 3, seamFlip),
                (e.vR - e.vL) >> 3};
    e.uL += e.dUL;
    e.vL += e.dVL;
    e.uR += e.dUR;
    e.vR += e.dVR;
  }
  for (int i = 0; i < 8; ++i, out += pitch)
    draw_span(out, tex, w, spans[i].uStart, spans[i].vStart, spans[i].du, spans[i].dv);
}

// The unrolled renderer in plain C++.
void draw_cells_unrolled(const WarpGrid& grid, Image& dest, const Image& texture) {
  const int32_t w = texture.width;
  const int32_t seamFlip = -32 * w;
  const size_t pitch = dest.width;
  const uint8_t* tex = texture.pixels;
  for (int r = 0; r + 1 < grid.rows; ++r) {
    uint8_t* rowOut = dest.pixels + 8 * static_cast<size_t>(r) * pitch;
    const WarpTexel* top = grid.texels + r * grid.cols;
    const WarpTexel* bottom = top + grid.cols;
    for (int c = 0; c + 1 < grid.cols; ++c) {
      if (!cell_drawn(grid, c, r)) continue;
      // Ordinary cells skip the edge-step checks inside cell_edges.
      const CellEdges e =
          cell_edges(Corners{top[c], top[c + 1], bottom[c], bottom[c + 1]}, seamFlip);
      draw_cell(rowOut + 8 * c, pitch, tex, w, seamFlip, e);
    }
  }
}

}  // namespace

bool warp_draw_with(const WarpGrid& grid, Image& dest, const Image& texture, SimdLevel level) {
  if (!can_draw(grid, dest, texture)) return false;
  // Far-off coordinates (never produced by the conversion or the panorama mapping) go through
  // the plain renderer, which keeps every read inside the texture's storage.
  if (!samples_stay_in_guard(grid, texture)) return warp_draw_reference(grid, dest, texture);
  if (!imageSimdAvailable(level) || texture.height > warp_detail::kWarpVectorMaxHeight)
    level = SimdLevel::kNone;
#if defined(__x86_64__)
  if (level == SimdLevel::kAvx2) {
    warp_detail::draw_cells_avx2(grid, dest, texture);
    return true;
  }
#endif
#if TAVIK_SSE2_PATHS
  if (level == SimdLevel::kSse2) {
    warp_detail::draw_cells_sse2(grid, dest, texture);
    return true;
  }
#endif
  draw_cells_unrolled(grid, dest, texture);
  return true;
}

bool warp_draw(const WarpGrid& grid, Image& dest, const Image& texture) {
  return warp_draw_with(grid, dest, texture, imageSimdBest());
}
