// Where the picture goes in the window: the 4:3 (or 8:5) rectangle and the integer prescale,
// and the upscale into it on the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

// The processor's upscale against the two steps done literally: the picture prescaled by the
// whole factors into a target, then each output pixel sampled linearly at its centre from that
// target (clamped to the edge). Surfaces with a pitch wider than a row, rectangles cut by the
// surface, and one smaller than the picture; the border colour everywhere outside.
TEST(DisplayUpscale, MatchesTheTwoStepsAndPaintsTheBorder) {
  struct Case {
    int width, height;
    DisplayLayout layout;
  };
  const Case cases[] = {
      {1280, 960, displayLayout(1280, 960, false)},   // 4 x 4, then 1.2 down the rows
      {1000, 600, displayLayout(1000, 600, false)},   // 2 x 3 with bars left and right
      {700, 500, displayLayout(700, 500, true)},      // 2 x 2, then 1.09 both ways
      {250, 180, displayLayout(250, 180, false)},     // smaller than the picture
      {300, 200, {-20, -10, 340, 220, 1, 1}},         // larger than the surface: cut
  };
  std::vector<uint8_t> screen(kDisplayBytes);
  for (int i = 0; i < kDisplayBytes; ++i) screen[size_t(i)] = uint8_t((i % 320) * 7 + (i / 320) * 13);
  uint32_t colours[256];
  for (uint32_t i = 0; i < 256; ++i) colours[i] = (i * 0x9E3779B1u) | 0xFF000000u;
  const uint32_t border = 0x12345678u;
  for (const Case& c : cases) {
    const DisplayLayout& l = c.layout;
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " rect " << l.x << "," << l.y
                                      << " " << l.width << "x" << l.height);
    const int pitchPixels = c.width + 3;
    std::vector<uint32_t> out(size_t(pitchPixels) * c.height + 1, 0xDEADBEEFu);
    displayUpscale(screen.data(), colours, l, border, out.data(), c.width, c.height, pitchPixels * 4);
    EXPECT_EQ(out.back(), 0xDEADBEEFu) << "wrote past the surface";
    const int targetW = kDisplayWidth * l.factorX, targetH = kDisplayHeight * l.factorY;
    auto texel = [&](int tx, int ty, int channel) {
      tx = std::clamp(tx, 0, targetW - 1);
      ty = std::clamp(ty, 0, targetH - 1);
      return double(colours[screen[size_t(ty / l.factorY * kDisplayWidth + tx / l.factorX)]] >> (8 * channel) & 255);
    };
    int wrong = 0;
    for (int y = 0; y < c.height && wrong < 5; ++y)
      for (int x = 0; x < c.width && wrong < 5; ++x) {
        const uint32_t got = out[size_t(y) * pitchPixels + x];
        const bool inside = x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height;
        if (!inside) {
          if (got != border) ++wrong, ADD_FAILURE() << "border pixel " << x << "," << y;
          continue;
        }
        const double u = (x - l.x + 0.5) * targetW / l.width - 0.5;
        const double v = (y - l.y + 0.5) * targetH / l.height - 0.5;
        const int tx = int(std::floor(u)), ty = int(std::floor(v));
        const double fx = u - tx, fy = v - ty;
        for (int ch = 0; ch < 4; ++ch) {
          const double want = (1 - fy) * ((1 - fx) * texel(tx, ty, ch) + fx * texel(tx + 1, ty, ch)) +
                              fy * ((1 - fx) * texel(tx, ty + 1, ch) + fx * texel(tx + 1, ty + 1, ch));
          if (std::abs(double(got >> (8 * ch) & 255) - want) > 2.0) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << " is " << (got >> (8 * ch) & 255)
                          << ", the two steps give " << want;
            ++wrong;
            break;
          }
        }
      }
  }
}
