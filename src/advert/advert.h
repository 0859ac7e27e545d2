// advert: the board advertisement intro. A striped, Gouraud-shaded torus flies across a
// flickering grey noise background behind eight lines of text.
//
// This header is the whole interface of the advert_core library: the picture logic (noise,
// palette, font, torus, triangle filler), the 50 Hz timer state, the frame composition and the
// capture writers. The SDL window lives in window.h. Nothing here is shared with the demo.
//
// Arithmetic follows the original 16-bit program: 8-bit angles, a 256-entry sine table of
// amplitude 256, products in 32 bits, results kept in 16 bits, and the stated truncations.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace advert {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kFrameBytes = kWidth * kHeight;  // 64000

// A 320 x 200 picture of palette indices, row after row (pitch 320).
using Frame = std::array<uint8_t, kFrameBytes>;

// 256 entries of red, green, blue, each a 6-bit intensity 0-63 (as the DAC takes them).
using Palette = std::array<uint8_t, 768>;

// ---------------------------------------------------------------------------------------------
// Background noise

// The noise generator: two 32-bit words and the last output byte v.
struct NoiseGenerator {
  uint32_t a = 0x8CD19563u;
  uint32_t b = 0x7F202D6Eu;
  uint8_t v = 0;  // value before the first byte: only the first pixel of frame 0 sees it
};

// Returns the next noise pixel (v AND 15, 0-15) and advances the generator.
uint8_t noise_next(NoiseGenerator& gen);

// The four noise frames, filled 0, 1, 2, 3 in turn from one generator run.
using NoiseFrames = std::array<Frame, 4>;
void noise_fill_frames(NoiseFrames& frames, NoiseGenerator& gen);

// ---------------------------------------------------------------------------------------------
// Palette: seven grey ramps (0-63 background, 64-159 light stripes, 160-255 dark stripes).

void buildGreyPalette(Palette& palette);

// ---------------------------------------------------------------------------------------------
// Font and text

// Glyph rows top to bottom, bit 7 the leftmost pixel; all-zero for characters without a glyph.
const std::array<uint8_t, 8>& advert_glyph(uint8_t ch);

// The advert text: '#' starts a new line, ended by the byte 0.
extern const char kAdvertText[];

// Draws text with the cursor starting at (20, 12): '#' returns x to 20 and moves y down by 10;
// every other character adds 32 (modulo 256) to the frame pixels under its set glyph bits and
// moves x by 8. The advert text fits the frame; glyph pixels of a text that does not are
// dropped where they would fall outside it.
void drawAdvertText(Frame& frame, const char* text = kAdvertText);

// ---------------------------------------------------------------------------------------------
// Torus tables and model

// sin(a) = entry (a AND 255), cos(a) = entry ((a + 64) AND 255); peak 255, amplitude 256.
struct SineTable {
  std::array<int16_t, 256> v{};
  int16_t sin(unsigned a) const { return v[a & 255]; }
  int16_t cos(unsigned a) const { return v[(a + 64) & 255]; }
};
void sine_build(SineTable& table);

// n = 0, 10, ..., 9990 and n squared, walked by integerSqrt.
struct SquareTable {
  std::array<uint16_t, 1000> n{};
  std::array<uint32_t, 1000> square{};
};
void squares_build(SquareTable& table);

// Floor of the square root of s, through the square table. Exact for s up to 9990 squared;
// larger s give 9990 (the walk stops at the last entry instead of running past the table).
uint16_t integerSqrt(const SquareTable& table, uint32_t s);

struct Vec3 {
  int16_t x, y, z;
  bool operator==(const Vec3&) const = default;
};

constexpr int kRings = 32;
constexpr int kRingPoints = 16;
constexpr int kVertices = kRings * kRingPoints;  // 512; vertex v = 16 r + p
constexpr int kTriangles = 2 * kVertices;        // 1024; 2v and 2v + 1 halve the quad at v

struct TorusMesh {
  std::array<Vec3, kVertices> vertices{};
  std::array<std::array<uint16_t, 3>, kTriangles> triangles{};
  std::array<Vec3, kVertices> normals{};   // vertex normals
  std::array<uint16_t, kVertices> lengths{};  // integerSqrt of the squared normal, never 0
};

// Rotates each point about x by angle a1, then about y by a2, then about z by a3. Products are
// 16 x 16 -> 32 bits, shifts arithmetic, each intermediate and result cut to its low 16 bits.
// Since the table peaks at 255, even angle 0 scales by 255/256 (rounding down).
void rotatePoints(const SineTable& sine, std::span<const Vec3> src, std::span<Vec3> dst,
                  uint8_t a1, uint8_t a2, uint8_t a3);

// Builds vertices and triangles (needs the sine table).
void torus_build_mesh(TorusMesh& mesh, const SineTable& sine);
// Normal of triangle (i, j, k): e1 = Pi - Pj, e2 = Pi - Pk, the (y, x, z)-written cross product
// with its second component negated, each component cut to 16 bits then shifted right by 2.
Vec3 torus_triangle_normal(const TorusMesh& mesh, int triangle);
// A vertex normal from the 16-bit sums of its triangles' normals: each sum divided by the
// number of triangles, truncated toward zero.
Vec3 torus_average_normal(int16_t sumX, int16_t sumY, int16_t sumZ, int count);
// Vertex normals and their lengths (integerSqrt of the 32-bit squared length; 0 becomes 1).
void torus_build_normals(TorusMesh& mesh, const SquareTable& squares);

// A triangle's depth key (sum of its rotated y + 10000, 16 bits) and its index.
struct DepthPair {
  uint16_t key;
  uint16_t triangle;
};

// Stable ascending sort by key: four least-significant-digit radix passes on 4-bit digits.
// scratch must be as large as pairs.
void torus_sort_depth(std::span<DepthPair> pairs, std::span<DepthPair> scratch);

// shade = truncated (-96 x normal y) / length - 1 in 32-bit signed arithmetic, 0 if negative.
uint8_t torus_shade(int16_t rotatedNormalY, uint16_t length);

// The corner a rotated vertex projects to: x = (x * 256) / (y - 800) + cx,
// y = (z * 256) / (y - 800) + 100, 16-bit signed division truncated toward zero.
struct Corner {
  int16_t x, y;
  uint8_t colour;
};
Corner torus_project(Vec3 rotated, int16_t cx, uint8_t colour);

// Colour base of triangle t: 64 (light stripe) when bit 1 of t is 0, 160 (dark stripe) otherwise.
constexpr uint8_t torus_colour_base(int triangle) { return (triangle & 2) ? 160 : 64; }

// Everything the torus needs, built once at start-up, plus fixed per-frame arrays.
struct Torus {
  SineTable sine;
  SquareTable squares;
  TorusMesh mesh;
  std::array<Vec3, kVertices> rotatedVertices{};
  std::array<Vec3, kVertices> rotatedNormals{};
  std::array<uint8_t, kVertices> shades{};
  std::array<DepthPair, kTriangles> order{};
  std::array<DepthPair, kTriangles> sortScratch{};
};

// Start-up order: sine table, mesh, square table, normals and lengths.
void torus_build(Torus& torus);

// Rotates, lights, depth-sorts and projects the torus with spin angle a and horizontal
// centre cx, drawing the lit triangles far-to-near into frame. The two halves:
// torus_prepare fills the rotated vertices and normals, the sorted order and the shades;
// torus_draw_sorted draws from them, skipping triangles whose three shades are 0.
void drawTorus(Torus& torus, Frame& frame, uint8_t a, int16_t cx);
void torus_prepare(Torus& torus, uint8_t a);
void torus_draw_sorted(const Torus& torus, Frame& frame, int16_t cx);

// ---------------------------------------------------------------------------------------------
// Gouraud triangle filler

// Fills one triangle, interpolating the palette index between its corners: 16.16 along the
// edges, 8.8 along each row. Writes only rows 0-198 and columns 0-318: the bottom row of every
// triangle and the right end of every span are left undrawn.
void drawGouraudTriangle(Frame& frame, Corner c0, Corner c1, Corner c2);

// ---------------------------------------------------------------------------------------------
// Timer and frame loop

constexpr int kTicksPerSecond = 50;
constexpr int kRetracesPerSecond = 70;  // the virtual clock's display rate

// Written only by the 50 Hz tick.
struct TimerState {
  uint16_t spin = 0;                // high byte: the spin angle
  int32_t position = -100 * 65536;  // 16.16: horizontal centre of the torus
};

// One 50 Hz step: the spin angle advances by 1; the position by 2.0, and from 1000.0 it
// restarts at -100.0 (550 ticks per pass).
void advertTick(TimerState& timer);

// What a frame takes from the timer at its start.
struct FrameInfo {
  uint8_t angle;
  int16_t centre;
  uint8_t noise;  // the noise frame the picture was composed on
};

// The whole program state. About 330 KB: allocate it with advert_create.
struct Advert {
  NoiseFrames noise{};
  Frame work{};
  Palette palette{};
  Torus torus;
  TimerState timer;
  uint8_t noiseIndex = 0;  // next noise frame
};

// Start-up: fills the noise frames, builds the torus and the palette.
std::unique_ptr<Advert> advert_create();

// Composes one picture into advert.work: samples the timer, copies the next noise frame,
// draws the text and the torus.
FrameInfo advert_compose_frame(Advert& advert);

// Runs the 50 Hz ticks that fall due by the given time. Real time passes the monotonic
// nanoseconds since start; the tick count is floor(time x 50 / 1 s), whatever the frame rate.
struct TickClock {
  uint64_t ticksRun = 0;
};
void tickClock_advanceTo(TickClock& clock, TimerState& timer, uint64_t elapsedNs);

// Ticks due on the virtual clock when frame f starts (70 frames and 50 ticks per second).
constexpr uint64_t virtualTicksAtFrame(uint64_t frame) {
  return frame * kTicksPerSecond / kRetracesPerSecond;
}

// 6-bit DAC component to 8 bits (63 -> 255).
constexpr uint8_t dacTo8(uint8_t v) {
  v &= 63;
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// ---------------------------------------------------------------------------------------------
// Pictures and capture

// Writes an indexed PNG of width x height pixels with the palette (6-bit, expanded to 8).
// Refuses to overwrite an existing file. Returns an empty string or a short reason.
std::string png_write_indexed(const std::string& path, const uint8_t* pixels, int width,
                             int height, const Palette& palette);

// Nearest-neighbour 5 x 6 enlargement of a frame: 1600 x 1200, the 4:3 picture.
void frame_enlarge4x3(const Frame& frame, uint8_t* out /* 1600 * 1200 */);

// Runs the advert on the virtual clock for frames pictures and writes them to path:
// a directory receives PNG frames, a .raw file the 64000 bytes of every frame back to back,
// a .mkv or .mp4 file a video through the ffmpeg program. The frame log goes to path + ".log".
// Returns an empty string or a one-line reason.
std::string advert_capture(const std::string& path, uint64_t frames);

}  // namespace advert
