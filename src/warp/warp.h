// WarpGrid and 3D mapping: a 320x200 view described by a coarse grid of texture coordinates
// (one node every 8 pixels across and down), the coordinate layers that move the grid every
// frame, the equirectangular panorama view, and the small float32 vector and matrix maths that
// the panorama uses.
//
// Numbers: layers and mappings compute in double and round to float32 only where a value is
// stored in a float32 field, parameter or vector component, or where a comment below says so.
// The C library's sin, cos, tan, atan, atan2 and sqrt are used as they are; the library is built
// without fused multiply-adds so that every machine draws the same bytes.
#pragma once

#include <cstdint>

#include "image/image.h"

// ---------------------------------------------------------------------------------------------
// Grid record.

struct WarpTexel {
  int32_t u;  // texel column, 24.8 fixed point
  int32_t v;  // texel row, 24.8 fixed point
};

struct WarpPoint {
  float x;  // -1 = the texture's left edge, +1 its right edge (pan 1, scale 1)
  float y;  // -1 = the texture's top edge, +1 its bottom edge
};

// Node (column c, row r) is entry r * cols + c of all three arrays and stands at pixel (8c, 8r)
// of the view; the last column and row lie just right of and just below the view. Cell (c, r)
// is the 8x8 block whose corners are nodes (c, r), (c + 1, r), (c, r + 1) and (c + 1, r + 1).
struct WarpGrid {
  int32_t cols = 0;                  // width / 8 + 1 (41 for 320)
  int32_t rows = 0;                  // height / 8 + 1 (26 for 200)
  WarpTexel* texels = nullptr;       // cols * rows texel coordinates, 24.8
  WarpPoint* positions = nullptr;    // cols * rows map positions, moved by the layers
  uint8_t* clipFlags = nullptr;      // cols * rows bytes: 1 when the node had to be clamped
  float scale = 1.0f;                // multiplier of the position-to-texel conversion
  int32_t width = 0;                 // view width given at creation
  int32_t height = 0;                // view height given at creation
  float panX = 1.0f;                 // added to x before conversion
  float panY = 1.0f;                 // added to y before conversion
};

// Sets width and height, cols = width / 8 + 1, rows = height / 8 + 1, allocates the three
// arrays zero-filled and sets scale and pan to 1. When width or height is below 8 (fewer than
// two node columns or rows) or an allocation fails, the grid comes out empty: cols = rows = 0
// and null arrays, and every operation below leaves it (and any destination) alone.
WarpGrid& warp_create(WarpGrid& grid, int width, int height);
// Frees the texel coordinates, the map positions and the clip flags, in that order, and leaves
// the grid empty; harmless on an empty grid.
void warp_destroy(WarpGrid& grid);

// Converts every node's map position into its texel coordinate:
//   Su = uMax * scale * 0.5 and Sv = vMax * scale * 0.5, each rounded to float32;
//   u = nearest integer to (panX + x) * Su, v likewise, ties to even, straight from double;
//   u < 0 -> 0, u > uMax -> uMax (v likewise), each clamp setting the node's clip flag.
// Conversion never clears a flag. A position that is not a number clamps to 0 and is flagged.
void warp_to_texels(WarpGrid& grid, int32_t uMax, int32_t vMax);

// Texture storage requirement. The renderers index the texture's pixels as one flat array,
// W * (v >> 8) + (u >> 8), and a drawn cell may sample a little outside the picture: one texel
// before or after it through the rounding of negative steps, a row before the first row or after
// the last, and up to several texture widths beyond a row through seam correction. Every
// texture must therefore carry at least kPixelGuard readable bytes before and after its pixels,
// as the pixel buffers of Image::create and the archive entry buffers (kEntryGuard) do; samples
// inside the picture read exactly the texel of the formula, samples in the guard read the guard.
// While every drawable node lies within [0, 256 W] x [0, 256 H] and W <= kWarpFastMaxWidth (as
// after warp_to_texels with 256 W, 256 H or after the panorama mapping), all samples fall within
// 11 W + 1 bytes of the picture; otherwise a sample that would fall beyond the guard reads 0.
constexpr int kWarpFastMaxWidth = 4096;

// Fills the destination from the texel coordinates and clip flags as they stand: every cell none
// of whose corners is flagged gets its 8x8 pixels by interpolating the corners' 24.8 coordinates
// (down the left and right edges, then across each row, eight steps per side, arithmetic shifts)
// and copying the nearest texel; flagged cells keep their pixels. Between nodes further apart
// than 256 texels horizontally the interpolation crosses the texture's left-right seam (exact
// for power-of-two widths). The destination's width is its row pitch; the region written is
// 8 * (cols - 1) by 8 * (rows - 1) from its top-left corner. Returns false and writes nothing
// when the grid is empty, either picture has no pixels or the destination is smaller than that
// region. Textures are 1 byte per pixel; only their width, height and pixels are read.
bool warp_draw(const WarpGrid& grid, Image& dest, const Image& texture);
// warp_draw on a chosen instruction set: SimdLevel::kNone is the unrolled renderer in plain C++
// (what a build without SSE2 / AVX2 draws with), kSse2 forms each cell's 64 sample addresses in
// vector registers, kAvx2 also gathers the texels (reading 4 bytes at a sample's address, so up
// to 3 bytes past it: within the guard). A level this build or CPU lacks, or a texture over 32767
// rows, draws with kNone. warp_draw uses imageSimdBest(); every level gives the same bytes.
bool warp_draw_with(const WarpGrid& grid, Image& dest, const Image& texture, SimdLevel level);
// The same pictures, computed one pixel at a time straight from the formulas: the yardstick for
// warp_draw.
bool warp_draw_reference(const WarpGrid& grid, Image& dest, const Image& texture);
// warp_to_texels with uMax = 256 * texture width, vMax = 256 * texture height, then warp_draw.
bool warp_render(WarpGrid& grid, Image& dest, const Image& texture);

// ---------------------------------------------------------------------------------------------
// Coordinate layers. Each works in place on the map positions (and pan), visiting the nodes in
// row-major order; a frame starts with warp_reset. Angles are radians.
//
// Centred indices for the radial layers: rx = j - (cols - 1) / 2, ry = i - (rows - 1) / 2
// (-20..20 and -12.5..12.5 on a 41 x 26 grid).
//   circular distance: k = 1 / sqrt((rows^2 + cols^2) * 0.25), d = k * sqrt(rx^2 + ry^2)
//   elliptic distance: s = float32(0.87 * (rows - 1) / (cols - 1)),
//                      k = 1 / sqrt((rows^2 + s * cols^2) * 0.25), d = k * sqrt(s rx^2 + ry^2)

// x = spanX * (2j / (cols - 1) - 1), y = spanY * (2i / (rows - 1) - 1); pan back to (1, 1);
// clears every clip flag. Span 1 shows the whole texture, 0 puts every node on its centre.
void warp_reset(WarpGrid& grid, float spanX, float spanY);
// pan = (1 + dx, 1 + dy); the positions stay. In a unit of half the texture's size.
void warp_pan(WarpGrid& grid, float dx, float dy);
// (x, y) <- (x cos a - y sin a, x sin a + y cos a), about the texture's centre.
void warp_rotate(WarpGrid& grid, float angle);
// Rotates each node by amplitude * sin(sqrt(rx^2 + ry^2) * frequency * k + phase), k circular.
void warp_swirl(WarpGrid& grid, float amplitude, float frequency, float phase);
// x += amplitude * cos(j * cfx + rowX), y += amplitude * sin(j * cfy + rowY), where the four
// ratios rfx = rowFreqX / rows, cfx = colFreqX / cols, rfy = rowFreqY / rows, cfy = colFreqY / cols
// and the row terms rowX = i * rfx + phaseX, rowY = i * rfy + phaseY are rounded to float32.
void warp_waves(WarpGrid& grid, float amplitude, float phaseX, float phaseY, float rowFreqX,
                float colFreqX, float rowFreqY, float colFreqY);
// (x, y) <- f * (x, y), f = (7 + (1 - d) * sin(d * 45 / pi + phase)) * 0.125 with d elliptic and
// phase the program-wide pulse phase, which then grows by kWarpPulseStep (once per call).
void warp_pulse(WarpGrid& grid);

// The pulse phase: one float32 for the whole program, 0 at start, shared by every grid. Not
// re-entrant. The setter serves fast-forwarding to a later point of the show, and tests.
constexpr float kWarpPulseStep = 0.095492966f;  // 0.3 / pi in float32
float warp_pulse_phase();
void warp_set_pulse_phase(float phase);

// ---------------------------------------------------------------------------------------------
// Vectors and matrices, float32. Operations that yield a record write it into the caller's `out`
// and return it; every operation reads all of its inputs first, so `out` may alias an input.
// Arithmetic is done in double and each stored component is rounded to float32.

struct Vec3 {
  float x, y, z;
};

// Row-major: row 0 (m[0..2]) is the frame's x axis in world coordinates, row 1 its y axis,
// row 2 its z axis (a camera's viewing direction).
struct Mat3 {
  float m[9];
};

Mat3& mat3_identity(Mat3& m);
// Every row replaced by the matching vec3_rotate_* of it: the whole frame turns about the world
// axis.
Mat3& mat3_rotate_x(const Mat3& m, float angle, Mat3& out);
Mat3& mat3_rotate_y(const Mat3& m, float angle, Mat3& out);
Mat3& mat3_rotate_z(const Mat3& m, float angle, Mat3& out);
// v.x * row 0 + v.y * row 1 + v.z * row 2: the world direction of a vector given in the frame's
// own axes. Each partial sum is rounded to float32, in that order.
Vec3& mat3_apply(const Mat3& m, const Vec3& v, Vec3& out);

// Right-handed turns by +angle: about X from +y toward +z, about Y from +z toward +x, about Z
// from +x toward +y.
Vec3& vec3_rotate_x(const Vec3& v, float angle, Vec3& out);
Vec3& vec3_rotate_y(const Vec3& v, float angle, Vec3& out);
Vec3& vec3_rotate_z(const Vec3& v, float angle, Vec3& out);
// atan2(x, z) brought into [0, 2 pi) by adding 6.2831855 to a negative result; for z = +-0 it is
// 1.5707964 when x > 0 and 4.712389 otherwise.
float vec3_yaw(const Vec3& v);

// ---------------------------------------------------------------------------------------------
// Panorama view. The texture is an equirectangular picture: its width spans the full circle of
// longitude, its height the half circle of latitude from straight up (row 0) to straight down.

// Builds the orientation (identity, rows turned about Z by roll, then about X by pitch, then
// about Y by yaw), maps the grid with it and draws the grid. Clip flags are neither set nor
// cleared: run warp_reset on the grid first in every frame.
bool warp_panorama(WarpGrid& grid, Image& dest, const Image& texture, float yaw, float pitch,
                   float roll, float fov);
// Writes every node's texel coordinate from the view ray through it, for a panorama of
// texWidth x texHeight texels: U = nearest((-(yaw + yaw0) / 2 pi + 0.5) * 256 W),
// V = nearest((lat / pi + 0.5) * 256 H), ties to even, wrapped into [0, 256 W) x [0, 256 H).
// The wrap is the mask 256 W - 1 (256 H - 1) for power-of-two sizes; other sizes take the
// remainder, so values already in range stay as they are. A ray with z = +-0 takes its exact
// latitude atan2(y, |x|) (0 for a zero ray) instead of the quotient y / z.
void warp_map_panorama(WarpGrid& grid, const Mat3& orientation, float fov, int texWidth,
                       int texHeight);
