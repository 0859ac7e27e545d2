// Grid record, conversion of map positions into texel coordinates, clamping and clip flags, and
// whole-view renders through warp_render.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "texture.h"
#include "warp/warp.h"

namespace {

// A grid created for a view, destroyed on scope exit.
struct Grid {
  WarpGrid g;
  Grid(int width, int height) { warp_create(g, width, height); }
  ~Grid() { warp_destroy(g); }
  WarpPoint& pos(int c, int r) { return g.positions[r * g.cols + c]; }
  WarpTexel& tex(int c, int r) { return g.texels[r * g.cols + c]; }
  uint8_t& flag(int c, int r) { return g.clipFlags[r * g.cols + c]; }
};

TEST(WarpCreate, SizesAndInitialValues) {
  Grid grid(320, 200);
  const WarpGrid& g = grid.g;
  EXPECT_EQ(g.cols, 41);
  EXPECT_EQ(g.rows, 26);
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.height, 200);
  EXPECT_EQ(g.scale, 1.0f);
  EXPECT_EQ(g.panX, 1.0f);
  EXPECT_EQ(g.panY, 1.0f);
  ASSERT_NE(g.texels, nullptr);
  ASSERT_NE(g.positions, nullptr);
  ASSERT_NE(g.clipFlags, nullptr);
  for (int n = 0; n < 41 * 26; ++n) {
    ASSERT_EQ(g.texels[n].u, 0);
    ASSERT_EQ(g.texels[n].v, 0);
    ASSERT_EQ(g.positions[n].x, 0.0f);
    ASSERT_EQ(g.positions[n].y, 0.0f);
    ASSERT_EQ(g.clipFlags[n], 0);
  }
}

TEST(WarpCreate, ColumnsAndRowsFloorTheEighth) {
  struct Case {
    int width, height, cols, rows;
  } cases[] = {{8, 8, 2, 2}, {15, 23, 2, 3}, {16, 9, 3, 2}, {321, 207, 41, 26}, {640, 400, 81, 51}};
  for (const Case& c : cases) {
    Grid grid(c.width, c.height);
    EXPECT_EQ(grid.g.cols, c.cols) << c.width;
    EXPECT_EQ(grid.g.rows, c.rows) << c.height;
  }
}

// A view narrower or lower than one cell has no cells; the grid stays empty and every
// operation on it is harmless.
TEST(WarpCreate, TooSmallViewGivesEmptyGrid) {
  for (auto [w, h] : {std::pair{7, 200}, std::pair{320, 0}, std::pair{-8, 16}}) {
    Grid grid(w, h);
    EXPECT_EQ(grid.g.cols, 0);
    EXPECT_EQ(grid.g.rows, 0);
    EXPECT_EQ(grid.g.texels, nullptr);
    Picture tex(16, 16), dest(16, 16);
    dest.fill(9);
    warp_reset(grid.g, 1, 1);
    warp_swirl(grid.g, 1, 1, 1);
    warp_waves(grid.g, 1, 1, 1, 1, 1, 1, 1);
    warp_rotate(grid.g, 1);
    EXPECT_FALSE(warp_render(grid.g, dest.image(), tex.image()));
    EXPECT_EQ(dest.at(0, 0), 9);
  }
}

TEST(WarpDestroy, LeavesGridEmptyAndCanRepeat) {
  WarpGrid g;
  warp_create(g, 64, 64);
  warp_destroy(g);
  EXPECT_EQ(g.texels, nullptr);
  EXPECT_EQ(g.positions, nullptr);
  EXPECT_EQ(g.clipFlags, nullptr);
  EXPECT_EQ(g.cols, 0);
  warp_destroy(g);  // second call is harmless
}

// One node's conversion: the map position, pan, scale and limits, and the expected result.
struct ConversionCase {
  const char* what;
  float x, y, panX, panY, scale;
  int32_t uMax, vMax;
  int32_t u, v;
  uint8_t flag;
};

TEST(WarpToTexels, ConversionTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ConversionCase cases[] = {
      {"centre", 0, 0, 1, 1, 1, 65536, 65536, 32768, 32768, 0},
      {"edges exactly at the limits", -1, 1, 1, 1, 1, 81920, 51200, 0, 51200, 0},
      {"x = -1.5 goes negative and clamps", -1.5f, 0, 1, 1, 1, 65536, 65536, 0, 32768, 1},
      {"beyond the right edge clamps to uMax", 1.002f, 0, 1, 1, 1, 1000, 1000, 1000, 500, 1},
      {"below the bottom edge clamps to vMax", 0, 2, 1, 1, 1, 1000, 1000, 500, 1000, 1},
      {"above the top edge clamps to 0", 0, -1.01f, 1, 1, 1, 1000, 1000, 500, 0, 1},
      // (1 + x) * 4 lands on x.5: ties go to the even integer.
      {"tie 0.5 -> 0", -0.875f, 0, 1, 1, 1, 8, 8, 0, 4, 0},
      {"tie 1.5 -> 2", -0.625f, 0, 1, 1, 1, 8, 8, 2, 4, 0},
      {"tie 2.5 -> 2", -0.375f, 0, 1, 1, 1, 8, 8, 2, 4, 0},
      {"tie 4.5 -> 4", 0.125f, 0, 1, 1, 1, 8, 8, 4, 4, 0},
      {"tie 5.5 -> 6", 0.375f, 0.375f, 1, 1, 1, 8, 8, 6, 6, 0},
      {"a small negative rounds to 0 unflagged", -1.0001f, 0, 1, 1, 1, 1000, 1000, 0, 500, 0},
      {"pan shifts before scaling", 0.25f, -0.25f, 1.5f, 0.5f, 1, 1000, 1000, 875, 125, 0},
      {"scale multiplies the half-limits", 0.5f, 0.5f, 1, 1, 0.5f, 1000, 1000, 375, 375, 0},
      // Su = 8388608.5 rounds to the float32 8388608 before it is used.
      {"Su is a float32", 1, 0, 1, 1, 1, 16777217, 2, 16777216, 1, 0},
      // 1 + x is 1 in float32 but not in double: the product is formed in double.
      {"pan + x stays in double", 4.76837158e-8f, 0, 1, 1, 1, 67108864, 2, 33554434, 1, 0},
      {"not a number clamps to 0", nan, 0, 1, 1, 1, 1000, 1000, 0, 500, 1},
      {"far off stays clamped", 1e30f, -1e30f, 1, 1, 1, 1000, 1000, 1000, 0, 1},
  };
  for (const ConversionCase& c : cases) {
    Grid grid(8, 8);
    grid.pos(1, 1) = {c.x, c.y};
    grid.g.panX = c.panX;
    grid.g.panY = c.panY;
    grid.g.scale = c.scale;
    warp_to_texels(grid.g, c.uMax, c.vMax);
    EXPECT_EQ(grid.tex(1, 1).u, c.u) << c.what;
    EXPECT_EQ(grid.tex(1, 1).v, c.v) << c.what;
    EXPECT_EQ(grid.flag(1, 1), c.flag) << c.what;
  }
}

TEST(WarpToTexels, ConversionNeverClearsAFlag) {
  Grid grid(16, 16);
  grid.pos(2, 1).x = -1.5f;
  warp_to_texels(grid.g, 1024, 1024);
  ASSERT_EQ(grid.flag(2, 1), 1);
  grid.pos(2, 1).x = 0.0f;  // back on the texture
  warp_to_texels(grid.g, 1024, 1024);
  EXPECT_EQ(grid.tex(2, 1).u, 512);
  EXPECT_EQ(grid.flag(2, 1), 1);
  warp_reset(grid.g, 1, 1);
  EXPECT_EQ(grid.flag(2, 1), 0);
}

// Spans (1, 1) with a texture of the view's own size put node (c, r) on texel (8c, 8r): the
// render copies the texture pixel for pixel, and the last column and row sit exactly on the
// limits without being clamped.
TEST(WarpRender, UnitSpansCopyASameSizedTexture) {
  Grid grid(320, 200);
  Picture tex(320, 200), dest(320, 200);
  tex.fillPattern();
  warp_reset(grid.g, 1, 1);
  ASSERT_TRUE(warp_render(grid.g, dest.image(), tex.image()));
  for (int r = 0; r < 26; ++r) {
    for (int c = 0; c < 41; ++c) {
      ASSERT_EQ(grid.tex(c, r).u, 2048 * c) << c << "," << r;
      ASSERT_EQ(grid.tex(c, r).v, 2048 * r) << c << "," << r;
      ASSERT_EQ(grid.flag(c, r), 0) << c << "," << r;
    }
  }
  EXPECT_EQ(dest.bytes(), tex.bytes());
}

TEST(WarpRender, ZeroSpansFillWithTheCentreTexel) {
  Grid grid(320, 200);
  Picture tex(256, 128), dest(320, 200);
  tex.fillPattern();
  warp_reset(grid.g, 0, 0);
  ASSERT_TRUE(warp_render(grid.g, dest.image(), tex.image()));
  const uint8_t centre = tex.at(128, 64);
  for (uint8_t b : dest.bytes()) ASSERT_EQ(b, centre);
}

// A node pushed off the texture is clamped and flagged; the up to four cells around it are
// left alone in this frame and in later frames until warp_reset clears the flag.
TEST(WarpRender, FlaggedNodeKeepsItsCellsUntilTheNextReset) {
  Grid grid(320, 200);
  Picture tex(320, 200), dest(320, 200);
  tex.fillPattern();
  dest.fill(0);
  const int nodeC = 10, nodeR = 5;
  auto inHeldCells = [&](int x, int y) {
    return x >= 8 * (nodeC - 1) && x < 8 * (nodeC + 1) && y >= 8 * (nodeR - 1) &&
           y < 8 * (nodeR + 1);
  };
  auto frame = [&](bool reset) {
    if (reset) warp_reset(grid.g, 1, 1);
    grid.pos(nodeC, nodeR).x = -1.5f;
    warp_render(grid.g, dest.image(), tex.image());
  };
  frame(true);
  EXPECT_EQ(grid.tex(nodeC, nodeR).u, 0);
  EXPECT_EQ(grid.flag(nodeC, nodeR), 1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(dest.at(x, y), inHeldCells(x, y) ? 0 : tex.at(x, y)) << x << "," << y;

  // Later frame without a reset: the node is back on the texture, but its flag still holds.
  dest.fill(0);
  grid.pos(nodeC, nodeR).x = static_cast<float>(2.0 * nodeC / 40 - 1);
  warp_render(grid.g, dest.image(), tex.image());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(dest.at(x, y), inHeldCells(x, y) ? 0 : tex.at(x, y));

  // The next reset clears the flag, and the whole view is drawn again.
  warp_reset(grid.g, 1, 1);
  warp_render(grid.g, dest.image(), tex.image());
  EXPECT_EQ(dest.bytes(), tex.bytes());
}

// Pan (0.5, 0) after spans (1, 1) moves every u by a quarter of the texture: column 30 lands
// exactly on uMax, columns 31 to 40 clamp, and the rightmost 80 pixels (cell columns 30-39) are
// not drawn.
TEST(WarpRender, PanHalfClampsTheRightColumns) {
  Grid grid(320, 200);
  Picture tex(256, 256), dest(320, 200);
  tex.fillPattern();
  dest.fill(0);
  warp_reset(grid.g, 1, 1);
  warp_pan(grid.g, 0.5f, 0.0f);
  warp_render(grid.g, dest.image(), tex.image());
  for (int r = 0; r < 26; ++r) {
    for (int c = 0; c <= 30; ++c) {
      // 65536 * c / 40 + 64 * 256, never a tie
      ASSERT_EQ(grid.tex(c, r).u, std::lround(1638.4 * c) + 16384) << c;
      ASSERT_EQ(grid.flag(c, r), 0) << c;
    }
    for (int c = 31; c <= 40; ++c) {
      ASSERT_EQ(grid.tex(c, r).u, 65536) << c;
      ASSERT_EQ(grid.flag(c, r), 1) << c;
    }
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 240; x < 320; ++x) ASSERT_EQ(dest.at(x, y), 0) << x << "," << y;
    ASSERT_NE(dest.at(239, y), 0);
  }
}

TEST(WarpRender, RefusesTooSmallDestinationOrMissingPixels) {
  Grid grid(320, 200);
  Picture tex(64, 64), small(312, 200), low(320, 192);
  small.fill(5);
  low.fill(5);
  warp_reset(grid.g, 1, 1);
  EXPECT_FALSE(warp_render(grid.g, small.image(), tex.image()));
  EXPECT_FALSE(warp_render(grid.g, low.image(), tex.image()));
  for (uint8_t b : small.bytes()) ASSERT_EQ(b, 5);
  for (uint8_t b : low.bytes()) ASSERT_EQ(b, 5);
  Image none{};
  Picture dest(320, 200);
  EXPECT_FALSE(warp_render(grid.g, dest.image(), none));
  EXPECT_FALSE(warp_draw_reference(grid.g, dest.image(), none));
}

// A wider destination is written with its own width as the row pitch, and only the grid's
// region changes.
TEST(WarpRender, DestinationWidthIsThePitch) {
  Grid grid(64, 32);
  Picture tex(64, 32), dest(100, 40);
  tex.fillPattern();
  dest.fill(0);
  warp_reset(grid.g, 1, 1);
  ASSERT_TRUE(warp_render(grid.g, dest.image(), tex.image()));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(dest.at(x, y), (x < 64 && y < 32) ? tex.at(x, y) : 0) << x << "," << y;
}

}  // namespace
