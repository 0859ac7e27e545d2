// The Gouraud triangle filler: the exclusive right end, the undrawn bottom row, clipping that
// keeps the visible colours where they would have been, and the 16.16 / 8.8 interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "advert.h"

namespace {

using advert::Corner;
using advert::Frame;
using advert::kHeight;
using advert::kWidth;

constexpr uint8_t kBlank = 7;  // a value the torus colours (64-255 in tests) never take

Frame blankFrame() {
  Frame f;
  f.fill(kBlank);
  return f;
}

uint8_t at(const Frame& f, int x, int y) { return f[y * kWidth + x]; }

int countDrawn(const Frame& f) {
  return static_cast<int>(std::count_if(f.begin(), f.end(), [](uint8_t v) { return v != kBlank; }));
}

TEST(GouraudTriangle, ExampleTriangleFillsRowsZeroToNine) {
  // Corners (0,0), (10,0), (0,10) in every order: row y runs from x = 0 to 9 - y.
  std::array<Corner, 3> corners = {Corner{0, 0, 100}, Corner{10, 0, 100}, Corner{0, 10, 100}};
  std::sort(corners.begin(), corners.end(), [](Corner a, Corner b) { return a.x * 100 + a.y < b.x * 100 + b.y; });
  int permutation = 0;
  do {
    SCOPED_TRACE(permutation++);
    Frame f = blankFrame();
    advert::drawGouraudTriangle(f, corners[0], corners[1], corners[2]);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = y <= 9 && x <= 9 - y;
        ASSERT_EQ(at(f, x, y), inside ? 100 : kBlank) << "pixel " << x << "," << y;
      }
  } while (std::next_permutation(corners.begin(), corners.end(),
                                 [](Corner a, Corner b) { return a.x * 100 + a.y < b.x * 100 + b.y; }));
  EXPECT_EQ(permutation, 6);
}

TEST(GouraudTriangle, NothingDrawnForFlatOrOutsideTriangles) {
  struct Case {
    const char* name;
    Corner a, b, c;
  };
  const Case cases[] = {
      {"three corners on one row", {10, 50, 80}, {200, 50, 90}, {100, 50, 100}},
      {"wholly left of column 0", {-90, 10, 80}, {-1, 60, 90}, {-50, 120, 100}},
      {"wholly right of column 319", {320, 10, 80}, {400, 60, 90}, {330, 120, 100}},
      {"wholly below row 199", {10, 200, 80}, {100, 260, 90}, {50, 230, 100}},
      {"wholly above row 0", {10, -60, 80}, {100, -1, 90}, {50, -30, 100}},
      {"only its undrawn bottom row on screen", {10, -60, 80}, {100, 0, 90}, {50, -30, 100}},
      {"top corner on row 199", {10, 199, 80}, {100, 260, 90}, {50, 230, 100}},
      {"a single point", {5, 5, 80}, {5, 5, 90}, {5, 5, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f = blankFrame();
    advert::drawGouraudTriangle(f, c.a, c.b, c.c);
    EXPECT_EQ(countDrawn(f), 0);
  }
}

TEST(GouraudTriangle, CrossingRow199StopsAtRow198) {
  Frame f = blankFrame();
  advert::drawGouraudTriangle(f, Corner{100, 150, 80}, Corner{60, 260, 80}, Corner{140, 260, 80});
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(at(f, x, 199), kBlank) << x;
  int row198 = 0;
  for (int x = 0; x < kWidth; ++x) row198 += at(f, x, 198) != kBlank;
  EXPECT_GT(row198, 0);
  // Nothing above the top corner's row.
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(at(f, x, 149), kBlank) << x;
}

TEST(GouraudTriangle, CrossingTheRightEdgeStopsAtColumn318) {
  Frame f = blankFrame();
  advert::drawGouraudTriangle(f, Corner{250, 20, 90}, Corner{600, 60, 90}, Corner{250, 100, 90});
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(at(f, 319, y), kBlank) << y;
  for (int y = 30; y < 90; ++y) EXPECT_EQ(at(f, 318, y), 90) << y;
}

TEST(GouraudTriangle, BottomRowAndRightEndAreNeverDrawn) {
  // A right triangle with its right angle at the bottom right: the bottom row and every span's
  // right end (the long edge) are left out.
  Frame f = blankFrame();
  advert::drawGouraudTriangle(f, Corner{50, 10, 70}, Corner{50, 40, 70}, Corner{80, 40, 70});
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(at(f, x, 40), kBlank) << x;
  // Row 10 is the top corner: a span of one point (l = r) draws nothing.
  EXPECT_EQ(at(f, 50, 10), kBlank);
  for (int y = 11; y < 40; ++y) {
    // The long edge runs from (50,10) to (80,40): x = 50 + (y - 10) exactly on these rows.
    const int r = 50 + (y - 10);
    EXPECT_EQ(at(f, 49, y), kBlank) << y;
    EXPECT_EQ(at(f, 50, y), 70) << y;
    EXPECT_EQ(at(f, r - 1, y), 70) << y;
    EXPECT_EQ(at(f, r, y), kBlank) << y;
  }
}

// Row 5 of this triangle is one span from x = -20 (colour 64, the long edge) to x = 400
// (colour 159, the middle corner).
void drawWideSpan(Frame& f, int16_t shift) {
  advert::drawGouraudTriangle(f, Corner{static_cast<int16_t>(-20 + shift), 0, 64},
                              Corner{static_cast<int16_t>(400 + shift), 5, 159},
                              Corner{static_cast<int16_t>(-20 + shift), 10, 64});
}

TEST(GouraudTriangle, WideSpanIsClippedWithoutMovingItsColours) {
  Frame clipped = blankFrame();
  drawWideSpan(clipped, 0);
  // Columns 0-318 are filled, 319 is not.
  for (int x = 0; x <= 318; ++x) ASSERT_NE(at(clipped, x, 5), kBlank) << x;
  EXPECT_EQ(at(clipped, 319, 5), kBlank);

  // The same span moved 20 columns right starts at column 0: its pixel x + 20 is the clipped
  // span's pixel x, so clipping on the left advanced the colour by the hidden columns.
  Frame unclipped = blankFrame();
  drawWideSpan(unclipped, 20);
  EXPECT_EQ(at(unclipped, 0, 5), 64);  // its left end, no longer hidden
  for (int x = 0; x + 20 <= 318; ++x) ASSERT_EQ(at(clipped, x, 5), at(unclipped, x + 20, 5)) << x;

  // 64 to 159 across one stripe: rising, never wrapping out of the stripe.
  uint8_t previous = at(clipped, 0, 5);
  EXPECT_GT(previous, 64);  // 20 hidden steps of 57/256
  for (int x = 0; x <= 318; ++x) {
    const uint8_t c = at(clipped, x, 5);
    ASSERT_GE(c, previous) << x;
    ASSERT_LE(c, 159) << x;
    previous = c;
  }
}

TEST(GouraudTriangle, SpanColourStepIsTruncatedPerRow) {
  // Colours 64 -> 159 over x = 0..421 (422 pixels with both ends): step = 95 * 256 / 422 = 57
  // (57.6 truncated), so the accumulator reaches 64 * 256 + 57 x at pixel x.
  Frame f = blankFrame();
  advert::drawGouraudTriangle(f, Corner{0, 0, 64}, Corner{421, 5, 159}, Corner{0, 10, 64});
  for (int x = 0; x <= 318; ++x) ASSERT_EQ(at(f, x, 5), (64 * 256 + 57 * x) >> 8) << x;
}

TEST(GouraudTriangle, NegativeColourDifferenceInterpolatesDownward) {
  // 159 on the left, 64 on the right: the difference is a signed 8-bit -95.
  Frame f = blankFrame();
  advert::drawGouraudTriangle(f, Corner{0, 0, 159}, Corner{100, 5, 64}, Corner{0, 10, 159});
  uint8_t previous = 255;
  for (int x = 0; x < 100; ++x) {
    const uint8_t c = at(f, x, 5);
    ASSERT_LE(c, previous) << x;
    ASSERT_GE(c, 64) << x;
    previous = c;
  }
  EXPECT_EQ(at(f, 0, 5), 159);
  // step = -95 * 256 / 101 = -240 (truncated toward zero; rounding down would give -241 and
  // end the span on 65).
  EXPECT_EQ(at(f, 99, 5), (159 * 256 - 240 * 99) >> 8);
  EXPECT_EQ(at(f, 99, 5), 66);
}

TEST(GouraudTriangle, ClippingAtTheTopKeepsTheEdgePositions) {
  // The same triangle drawn 37 rows higher, partly above row 0, shows the same rows: the edge
  // walk advances by the hidden rows rather than restarting at row 0.
  const Corner a{30, 20, 70}, b{290, 70, 150}, c{120, 180, 100};
  Frame whole = blankFrame(), cut = blankFrame();
  advert::drawGouraudTriangle(whole, a, b, c);
  const auto up = [](Corner k) { return Corner{k.x, static_cast<int16_t>(k.y - 37), k.colour}; };
  advert::drawGouraudTriangle(cut, up(a), up(b), up(c));
  for (int y = 0; y + 37 < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(at(cut, x, y), at(whole, x, y + 37)) << x << "," << y;
  EXPECT_GT(countDrawn(cut), 1000);
}

TEST(GouraudTriangle, EdgeColoursFollowTheCorners) {
  // The long edge carries the top and bottom colours, 16.16 between them.
  Frame f = blankFrame();
  advert::drawGouraudTriangle(f, Corner{10, 0, 64}, Corner{10, 100, 164}, Corner{200, 50, 64});
  for (int y = 0; y < 100; ++y) {
    // (164 - 64) * 65536 / 100 = 65536 exactly: one level per row on the left edge.
    ASSERT_EQ(at(f, 10, y), y == 0 ? kBlank : 64 + y) << y;
  }
}

}  // namespace
