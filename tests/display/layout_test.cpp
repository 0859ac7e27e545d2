// Where the picture goes in the window: the 4:3 (or 8:5) rectangle and the integer prescale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/display.h"

namespace {

struct LayoutCase {
  int drawableW, drawableH;
  bool square;
  DisplayLayout expected;
};

TEST(DisplayLayout, RectanglesAndFactorsForTypicalWindows) {
  const LayoutCase cases[] = {
      // 4:3: pixels 5 wide for 6 high.
      {1600, 1200, false, {0, 0, 1600, 1200, 5, 6}},   // whole factors both ways
      {1920, 1080, false, {240, 0, 1440, 1080, 4, 5}},  // pillar-boxed
      {1280, 1024, false, {0, 32, 1280, 960, 4, 4}},    // letter-boxed
      {1000, 600, false, {100, 0, 800, 600, 2, 3}},
      {640, 480, false, {0, 0, 640, 480, 2, 2}},
      {320, 200, false, {26, 0, 267, 200, 1, 1}},       // 266.67 rounds to 267
      {100, 100, false, {0, 12, 100, 75, 1, 1}},        // smaller than the picture
      // Square pixels: 8:5.
      {960, 600, true, {0, 0, 960, 600, 3, 3}},
      {1000, 600, true, {20, 0, 960, 600, 3, 3}},
      {1920, 1080, true, {96, 0, 1728, 1080, 5, 5}},
      {640, 480, true, {0, 40, 640, 400, 2, 2}},
      {0, 0, false, {0, 0, 0, 0, 1, 1}},
      {-5, 300, true, {0, 0, 0, 0, 1, 1}},
  };
  for (const LayoutCase& c : cases) {
    const DisplayLayout l = displayLayout(c.drawableW, c.drawableH, c.square);
    SCOPED_TRACE(::testing::Message() << c.drawableW << "x" << c.drawableH << (c.square ? " square" : " 4:3"));
    EXPECT_EQ(l.x, c.expected.x);
    EXPECT_EQ(l.y, c.expected.y);
    EXPECT_EQ(l.width, c.expected.width);
    EXPECT_EQ(l.height, c.expected.height);
    EXPECT_EQ(l.factorX, c.expected.factorX);
    EXPECT_EQ(l.factorY, c.expected.factorY);
  }
}

// Over many window sizes: the rectangle fits, is centred, touches two opposite sides, keeps the
// aspect within rounding, and the prescale is the largest whole factor that fits (at least 1), so
// the linear stretch after it is by less than a factor of two.
TEST(DisplayLayout, PropertiesOverManySizes) {
  for (int square = 0; square < 2; ++square)
    for (int w = 40; w <= 2600; w += 37)
      for (int h = 30; h <= 1700; h += 23) {
        const DisplayLayout l = displayLayout(w, h, square != 0);
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " square " << square);
        ASSERT_GE(l.x, 0);
        ASSERT_GE(l.y, 0);
        ASSERT_LE(l.x + l.width, w);
        ASSERT_LE(l.y + l.height, h);
        ASSERT_LE(std::abs((w - l.width) - 2 * l.x), 1);
        ASSERT_LE(std::abs((h - l.height) - 2 * l.y), 1);
        ASSERT_TRUE(l.width == w || l.height == h);
        const int num = square ? 8 : 4, den = square ? 5 : 3;
        // |width * den - height * num| is at most what rounding one side by half a pixel allows.
        ASSERT_LE(std::abs(l.width * den - l.height * num), num) << l.width << "x" << l.height;
        ASSERT_GE(l.factorX, 1);
        ASSERT_GE(l.factorY, 1);
        if (l.width >= kDisplayWidth) {
          ASSERT_LE(l.factorX * kDisplayWidth, l.width);
          ASSERT_GT((l.factorX + 1) * kDisplayWidth, l.width);
        } else {
          ASSERT_EQ(l.factorX, 1);
        }
        if (l.height >= kDisplayHeight) {
          ASSERT_LE(l.factorY * kDisplayHeight, l.height);
          ASSERT_GT((l.factorY + 1) * kDisplayHeight, l.height);
        } else {
          ASSERT_EQ(l.factorY, 1);
        }
      }
}

TEST(DisplayWiden, SixBitsToEightRepeatTheTopBits) {
  const int cases[][2] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {47, 190}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(displayWiden6(uint8_t(c[0])), c[1]) << c[0];
  // Only the low six bits of the DAC byte count.
  EXPECT_EQ(displayWiden6(64 + 63), 255);
  for (int v = 1; v < 64; ++v) EXPECT_GT(displayWiden6(uint8_t(v)), displayWiden6(uint8_t(v - 1)));
}

}  // namespace
