// The cell renderer on hand-placed texel coordinates: interpolation, seam correction, reads just
// outside the texture, and the unrolled renderer against the plain one over random grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "texture.h"
#include "warp/warp.h"

namespace {

// A one-cell grid (an 8x8 view) whose four corners are placed by hand.
struct Cell {
  WarpGrid g;
  Cell(WarpTexel a, WarpTexel b, WarpTexel c, WarpTexel d) {
    warp_create(g, 8, 8);
    g.texels[0] = a;
    g.texels[1] = b;
    g.texels[2] = c;
    g.texels[3] = d;
  }
  ~Cell() { warp_destroy(g); }
};

std::vector<SimdLevel> drawLevels();

// Draws the cell with the plain renderer, warp_draw and the unrolled renderer at every
// instruction-set level, and checks they agree; returns warp_draw's 64 pixels.
std::vector<uint8_t> drawCell(Cell& cell, const Image& texture) {
  Picture fast(8, 8), plain(8, 8);
  EXPECT_TRUE(warp_draw(cell.g, fast.image(), texture));
  EXPECT_TRUE(warp_draw_reference(cell.g, plain.image(), texture));
  EXPECT_EQ(fast.bytes(), plain.bytes());
  for (SimdLevel level : drawLevels()) {
    Picture other(8, 8);
    EXPECT_TRUE(warp_draw_with(cell.g, other.image(), texture, level));
    EXPECT_EQ(other.bytes(), plain.bytes()) << imageSimdName(level);
  }
  return fast.bytes();
}

// Texel at a flat index of the texture's pixel array (the index may be just outside it).
uint8_t flat(const Image& texture, long index) { return texture.pixels[index]; }

TEST(WarpDraw, EqualCornersFillTheCellWithOneTexel) {
  Picture tex(64, 64);
  tex.fillPattern();
  const WarpTexel t{37 * 256 + 200, 21 * 256 + 9};
  Cell cell(t, t, t, t);
  for (uint8_t b : drawCell(cell, tex.image())) ASSERT_EQ(b, tex.at(37, 21));
}

// Sampling truncates the 24.8 values toward minus infinity, one step of (right - left) >> 3
// per pixel and of (bottom - top) >> 3 per row.
TEST(WarpDraw, InterpolatesAcrossAndDown) {
  Picture tex(64, 64);
  tex.fillPattern();
  // u from texel 10 to 26 across (2 texels per pixel), v from row 5 to 13 down (1 per row),
  // with a quarter-texel offset that must not round up.
  Cell cell({10 * 256 + 64, 5 * 256 + 64}, {26 * 256 + 64, 5 * 256 + 64},
            {10 * 256 + 64, 13 * 256 + 64}, {26 * 256 + 64, 13 * 256 + 64});
  const auto px = drawCell(cell, tex.image());
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) ASSERT_EQ(px[i * 8 + k], tex.at(10 + 2 * k, 5 + i)) << i << k;
}

// A span from u = 131000 to u = 200 on a 512-wide texture crosses the seam the short way: the
// step -16350 becomes -16350 XOR -16384 = 34, so the pixels sample u = 131000, 131034, ...:
// three on texel 511 and five on texel 512, the first texel of the next texture row.
TEST(WarpDraw, SeamCorrectionTakesTheShortWay) {
  Picture tex(512, 16);
  tex.fillPattern();
  const int32_t v = 3 * 256 + 10;
  Cell cell({131000, v}, {200, v}, {131000, v}, {200, v});
  const auto px = drawCell(cell, tex.image());
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(px[i * 8 + k], tex.at(511, 3)) << i << k;
    for (int k = 3; k < 8; ++k) ASSERT_EQ(px[i * 8 + k], tex.at(0, 4)) << i << k;
  }
  ASSERT_NE(tex.at(511, 3), tex.at(0, 4));
}

// The same crossing down an edge: left corners at u = 131000 (top) and 200 (bottom) form a seam
// cell, so the left edge steps +34 per row; the right edge sits on the same u everywhere.
TEST(WarpDraw, SeamCorrectionOnTheEdges) {
  Picture tex(512, 16);
  tex.fillPattern();
  const int32_t v = 6 * 256;
  Cell cell({131000, v}, {131000, v}, {200, v}, {200, v});
  const auto px = drawCell(cell, tex.image());
  // Row i starts at 131000 + 34 i on both edges, so each row is one texel.
  for (int i = 0; i < 8; ++i) {
    const uint8_t want = (131000 + 34 * i) >> 8 == 511 ? tex.at(511, 6) : tex.at(0, 7);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(px[i * 8 + k], want) << i << k;
  }
}

// Outside seam cells the edge steps are taken as they are, even across more than 256 texels;
// the step across a pixel row is corrected in every cell.
TEST(WarpDraw, EdgeStepsCorrectedOnlyInSeamCells) {
  Picture tex(512, 16);
  tex.fillPattern();
  {
    // Left edge 0 -> 70000, but no pair of corners along an edge or a diagonal is 65536 apart,
    // so the left edge steps 8750 per row, uncorrected.
    Cell cell({0, 0}, {35000, 0}, {70000, 0}, {35000, 0});
    const auto px = drawCell(cell, tex.image());
    for (int i = 0; i < 8; ++i) ASSERT_EQ(px[i * 8], tex.at((8750 * i) >> 8, 0)) << i;
  }
  {
    // Not a seam cell either (the largest measure is 65535), but the left edge loses a unit per
    // row to the floor of -1 / 8, so from row 3 on a row spans 65537 or more and its step
    // 8192 becomes 8192 XOR -16384 = -8192: the second pixel lands 32 texels before the row.
    Cell cell({8, 512}, {65542, 512}, {7, 512}, {65542, 512});
    const auto px = drawCell(cell, tex.image());
    for (int i = 0; i < 8; ++i)
      ASSERT_EQ(px[i * 8 + 1], i < 3 ? tex.at(32, 2) : tex.at(480, 1)) << i;
  }
}

// The seam tests at their thresholds, on a 512-wide texture (steps flip by -16384) and texture
// row 2: a pair of corners 65536 apart makes a seam cell, 65535 does not; a row span is
// corrected when its measure (d, or -d - 1 below 0) exceeds 65536. Each case names one pixel
// and the flat texel index it must read.
TEST(WarpDraw, SeamThresholds) {
  Picture tex(512, 16);
  tex.fillPattern();
  const int32_t v = 2 * 256;
  struct Case {
    const char* what;
    int32_t uA, uB, uC, uD;
    int i, k;    // pixel row and column in the cell
    long index;  // flat texel index it reads
  } cases[] = {
      // Left edge 0 -> 70000 steps 8750, or 8750 - 16384 = -7634 once corrected.
      {"corners 65536 apart: seam cell, edge corrected", 0, 65536, 70000, 65536, 1, 0, 1024 - 30},
      {"corners 65535 apart: edge taken as it is", 0, 65535, 70000, 65535, 1, 0, 1024 + 34},
      // Span -65537 measures 65536: step -8193 stays; -65538 measures 65537: -8193 becomes 8191.
      {"span -65537 is not corrected", 65537, 0, 65537, 0, 0, 1, 1024 + 224},
      {"span -65538 is corrected", 65538, 0, 65538, 0, 0, 1, 1024 + 288},
      // Span 65536 steps 8192 as it is; 65537 makes 8192 XOR -16384 = -8192.
      {"span 65536 is not corrected", 0, 65536, 0, 65536, 0, 1, 1024 + 32},
      {"span 65537 is corrected", 0, 65537, 0, 65537, 0, 1, 1024 - 32},
  };
  for (const Case& c : cases) {
    Cell cell({c.uA, v}, {c.uB, v}, {c.uC, v}, {c.uD, v});
    const auto px = drawCell(cell, tex.image());
    EXPECT_EQ(px[c.i * 8 + c.k], flat(tex.image(), c.index)) << c.what;
  }
}

// Left corners at uA = 5 and uC = 0 step by -5 >> 3 = -1 per row, so the last two rows start on
// u = -1 and -2: texel -1 of the row, the byte just before it (the previous row's last texel).
// The same on v reaches the row before the first row, which lies in the texture's guard.
TEST(WarpDraw, NegativeStepsReachJustOutside) {
  Picture tex(32, 32);
  tex.fillPattern();
  const Image& t = tex.image();
  {
    Cell cell({5, 2 * 256}, {5, 2 * 256}, {0, 2 * 256}, {0, 2 * 256});
    const auto px = drawCell(cell, t);
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(px[i * 8 + k], i < 6 ? tex.at(0, 2) : flat(t, 2 * 32 - 1)) << i << k;
  }
  {
    Cell cell({7 * 256, 5}, {7 * 256, 5}, {7 * 256, 0}, {7 * 256, 0});
    const auto px = drawCell(cell, t);
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(px[i * 8 + k], i < 6 ? tex.at(7, 0) : 0) << "guard before row 0, " << i << k;
  }
}

// Random grids: corners anywhere on the texture (including exactly on its edges), runs of
// corners across the seam, negative and positive steps, and a few flagged nodes. The unrolled
// renderer must write the same bytes as the plain one, and leave the same cells alone.
struct RandomCase {
  int texWidth, texHeight;
  int mode;  // 0 smooth warp, 1 corners anywhere, 2 corners on 0 or the limit
};

void fillRandomGrid(WarpGrid& g, const RandomCase& rc, std::mt19937& rng) {
  const int32_t uMax = 256 * rc.texWidth, vMax = 256 * rc.texHeight;
  std::uniform_int_distribution<int32_t> anyU(0, uMax), anyV(0, vMax);
  std::uniform_int_distribution<int32_t> jitter(-3000, 3000);
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      WarpTexel& t = g.texels[r * g.cols + c];
      switch (rc.mode) {
        case 0:  // smooth, wrapping round the texture like a panorama
          t.u = (c * 3100 + r * 700 + jitter(rng) + uMax) % uMax;
          t.v = std::clamp(r * 2048 + jitter(rng), 0, vMax);
          break;
        case 1:
          t.u = anyU(rng);
          t.v = anyV(rng);
          break;
        default:
          t.u = (rng() & 1) ? uMax : static_cast<int32_t>(rng() % 3);
          t.v = (rng() & 1) ? vMax : static_cast<int32_t>(rng() % 3);
          break;
      }
      g.clipFlags[r * g.cols + c] = (rng() % 40 == 0) ? 1 : 0;
    }
  }
}

// The instruction sets this build and CPU draw with: the plain unrolled renderer always, the
// vector ones where present.
std::vector<SimdLevel> drawLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2})
    if (imageSimdAvailable(level)) levels.push_back(level);
  return levels;
}

TEST(WarpDraw, UnrolledEqualsPlainOverRandomGrids) {
  const RandomCase cases[] = {{256, 256, 0}, {512, 256, 0}, {256, 256, 1}, {512, 256, 1},
                              {1024, 64, 1}, {320, 200, 1}, {64, 32, 2},   {512, 256, 2},
                              {4096, 8, 2},  {7, 5, 1},     {224, 160, 1}, {3, 40000, 1}};
  std::mt19937 rng(12345);
  WarpGrid g;
  warp_create(g, 320, 200);
  for (const RandomCase& rc : cases) {
    Picture tex(rc.texWidth, rc.texHeight);
    tex.fillRandom(rng);
    for (int round = 0; round < 6; ++round) {
      fillRandomGrid(g, rc, rng);
      Picture plain(320, 200);
      plain.fillRandom(rng);
      const std::vector<uint8_t> before = plain.bytes();
      ASSERT_TRUE(warp_draw_reference(g, plain.image(), tex.image()));
      for (SimdLevel level : drawLevels()) {
        Picture fast(320, 200);
        std::memcpy(fast.pixels(), before.data(), before.size());
        ASSERT_TRUE(warp_draw_with(g, fast.image(), tex.image(), level));
        ASSERT_EQ(fast.bytes(), plain.bytes()) << rc.texWidth << "x" << rc.texHeight << " mode "
                                               << rc.mode << " round " << round << " "
                                               << imageSimdName(level);
      }
    }
  }
  warp_destroy(g);
}

// Grids as the show moves them: the layer recipes of the warped scenes over many frames, and the
// panorama mapping turning through whole circles, drawn at every level against the plain renderer.
TEST(WarpDraw, EveryLevelEqualsPlainOnTheShowsGrids) {
  std::mt19937 rng(2718);
  Picture square(256, 256), canvas(224, 160), panorama(512, 256);
  square.fillRandom(rng);
  canvas.fillRandom(rng);
  panorama.fillRandom(rng);
  WarpGrid g;
  warp_create(g, 320, 200);
  const float savedPhase = warp_pulse_phase();
  auto compare = [&](const Image& texture, const char* what, uint32_t t) {
    Picture plain(320, 200);
    ASSERT_TRUE(warp_draw_reference(g, plain.image(), texture));
    for (SimdLevel level : drawLevels()) {
      Picture fast(320, 200);
      ASSERT_TRUE(warp_draw_with(g, fast.image(), texture, level));
      ASSERT_EQ(fast.bytes(), plain.bytes()) << what << " t " << t << " " << imageSimdName(level);
    }
  };
  for (uint32_t t = 0; t < 12000; t += 397) {
    const double td = t;
    warp_reset(g, 0.5f, 0.4f);  // swirled and pulsed background
    warp_swirl(g, 0.5f, 2.0f, static_cast<float>(td * 0.12));
    warp_pulse(g);
    warp_to_texels(g, 256 * 256, 256 * 256);
    compare(square.image(), "swirl", t);
    warp_reset(g, 1.6f, 1.28f);  // zoomed out past the picture's edges: flagged nodes
    warp_waves(g, 0.05f, static_cast<float>(td * 0.06), static_cast<float>(td * 0.09), 9.0f,
               11.5f, 8.3f, 7.7f);
    warp_pan(g, 0.1f, -0.2f);
    warp_swirl(g, 0.3f, 5.0f, static_cast<float>(td * 0.08));
    warp_to_texels(g, 256 * 256, 256 * 256);
    compare(square.image(), "waves", t);
    warp_reset(g, 0.8f, 0.6f);  // the figure canvas, rocking
    warp_rotate(g, static_cast<float>(0.2 * std::sin(td * 0.03)));
    warp_pulse(g);
    warp_to_texels(g, 256 * 224, 256 * 160);
    compare(canvas.image(), "canvas", t);
    Mat3 m;  // the panorama turning about all three axes, seam cells included
    mat3_identity(m);
    mat3_rotate_z(m, static_cast<float>(td * 0.015), m);
    mat3_rotate_x(m, static_cast<float>(td * 0.013), m);
    mat3_rotate_y(m, static_cast<float>(td * 0.019), m);
    warp_reset(g, 0.0f, 0.0f);
    warp_map_panorama(g, m, t % 2 ? 2.7f : 2.0f, 512, 256);
    compare(panorama.image(), "panorama", t);
  }
  warp_set_pulse_phase(savedPhase);
  warp_destroy(g);
}

// With every corner on the texture, all samples stay within 11 W + 1 bytes of the picture,
// however far the seam corrections swing. The texture's storage here ends exactly there (3 bytes
// further for the AVX2 renderer, which reads 4 bytes at each sample), so a build with
// AddressSanitizer catches any read beyond it.
TEST(WarpDraw, SamplesStayNearThePicture) {
  std::mt19937 rng(777);
  WarpGrid g;
  warp_create(g, 320, 200);
  for (SimdLevel level : drawLevels()) {
    const size_t over = level == SimdLevel::kAvx2 ? 3 : 0;
    for (auto [w, h] :
         {std::pair{512, 4}, std::pair{256, 1}, std::pair{1, 1}, std::pair{300, 3}}) {
      TightTexture tex(w, h, 11 * static_cast<size_t>(w) + 1 + over, rng);
      for (int round = 0; round < 20; ++round) {
        fillRandomGrid(g, RandomCase{w, h, round % 2 ? 1 : 2}, rng);
        Picture fast(320, 200), plain(320, 200);
        warp_draw_with(g, fast.image(), tex.image(), level);
        warp_draw_reference(g, plain.image(), tex.image());
        ASSERT_EQ(fast.bytes(), plain.bytes()) << w << "x" << h << " " << imageSimdName(level);
      }
    }
  }
  warp_destroy(g);
}

// Texel coordinates far off the texture (which only hand-written grids can hold) go through
// the plain renderer: samples inside the texture's guard read it, samples further out read 0,
// and nothing is read outside the storage.
TEST(WarpDraw, FarOffCoordinatesStayInsideTheStorage) {
  Picture tex(64, 64);
  tex.fillPattern();
  struct Case {
    WarpTexel t;
    uint8_t want;
  } cases[] = {
      {{-(1 << 30), 0}, 0},            // far before the picture
      {{0, 1 << 30}, 0},               // far below it
      {{INT32_MAX, INT32_MAX}, 0},     // at the very limits of the arithmetic
      {{INT32_MIN, INT32_MIN}, 0},
      {{64 * 256, 63 * 256}, 0},       // one past the last texel: the zero guard
      {{63 * 256 + 255, 63 * 256}, 0}, // the last texel itself
  };
  cases[5].want = tex.at(63, 63);
  for (const Case& c : cases) {
    Cell cell(c.t, c.t, c.t, c.t);
    Picture dest(8, 8);
    dest.fill(77);
    ASSERT_TRUE(warp_draw(cell.g, dest.image(), tex.image()));
    for (uint8_t b : dest.bytes()) ASSERT_EQ(b, c.want) << c.t.u << "," << c.t.v;
  }
  // Mixed extremes in one cell, with a texture too wide for the unrolled renderer: every
  // sample lies millions of texels away and reads 0, whatever the wrapping arithmetic does.
  std::mt19937 rng(99);
  Picture wide(8192, 2);
  wide.fillRandom(rng);
  Cell cell({INT32_MIN, 0}, {INT32_MAX, 0}, {0, INT32_MAX}, {1 << 24, -(1 << 24)});
  Picture dest(8, 8);
  dest.fill(77);
  ASSERT_TRUE(warp_draw(cell.g, dest.image(), wide.image()));
  for (uint8_t b : dest.bytes()) ASSERT_EQ(b, 0);
}

}  // namespace
