// Blend-table builders: the exact mixed colours of the working picture (single-precision
// weights, sum in double, truncation, cap, the integer fade rows) and the quantized tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

using Palette = std::array<uint8_t, 768>;

Palette randomPalette(uint32_t seed) {
  std::mt19937 gen(seed);
  Palette p;
  for (auto& v : p) v = uint8_t(gen());
  return p;
}

// Working-picture component (row r, column j, component c).
uint8_t workAt(const Image& work, int r, int j, int c) {
  return work.pixels[(r * 256 + j) * 3 + c];
}

struct MixCase {
  const char* name;
  uint8_t first, second;  // P1[r].c and P2[j].c
  float a, b;
  uint8_t expected;
};

// Hand-worked values of trunc(first * a + second * b), capped at 255, with a and b the
// single-precision weights (0.6f = 0.60000002384, 0.9f = 0.89999997616, 0.7f = 0.69999998808).
const MixCase kMixes[] = {
    {"SixTenthsOfWhite", 255, 0, 0.6f, 0.9f, 153},     // 153.0000061
    {"NineTenthsOfWhite", 0, 255, 0.6f, 0.9f, 229},    // 229.4999939
    {"ExactSum", 100, 100, 0.6f, 0.9f, 150},           // 0.6f + 0.9f is exactly 1.5
    {"TruncatesNotRounds", 0, 10, 0.4f, 0.7f, 6},      // 6.99999988
    {"TruncatesJustBelowNine", 0, 10, 0.6f, 0.9f, 8},  // 8.99999976 (9 in float products)
    {"SumInDoubleNotFloat", 1, 16, 0.6f, 0.9f, 14},    // 14.99999964 (15 if summed in float)
    {"SaturatesWhite", 255, 255, 1.0f, 1.0f, 255},     // 510 capped
    {"TwoProducts", 200, 100, 0.8f, 0.6f, 220},        // 160.0000024 + 60.0000024
    {"CapsAt255", 255, 10, 1.0f, 0.2f, 255},           // 257.0000000298
    {"ZeroWeights", 255, 255, 0.0f, 0.0f, 0},
};

TEST(BlendPicture, MixesWithSingleWeightsDoubleSumAndTruncation) {
  for (const MixCase& m : kMixes) {
    Palette p1{}, p2{};
    // Put the case in row 37, column 201, green; every other entry stays black.
    p1[37 * 3 + 1] = m.first;
    p2[201 * 3 + 1] = m.second;
    Image work = buildBlendPicture(p1.data(), p2.data(), m.a, m.b, 0);
    ASSERT_NE(work.pixels, nullptr);
    EXPECT_EQ(work.width, 256);
    EXPECT_EQ(work.height, 256);
    EXPECT_EQ(work.bytesPerPixel, 3);
    EXPECT_EQ(workAt(work, 37, 201, 1), m.expected) << m.name;
    EXPECT_EQ(workAt(work, 37, 201, 0), 0) << m.name;
    Image::release(work);
  }
}

TEST(BlendPicture, OverlayFadesFromTheSecondPaletteInIntegerSteps) {
  const Palette p1 = randomPalette(1);
  const Palette p2 = randomPalette(2);
  Image work = buildBlendPicture(p1.data(), p2.data(), 1.0f, 1.0f, 16);
  ASSERT_NE(work.pixels, nullptr);
  for (int j = 0; j < 256; ++j) {
    for (int c = 0; c < 3; ++c) {
      // Row 0 is P2 component for component.
      ASSERT_EQ(workAt(work, 0, j, c), p2[3 * j + c]) << "column " << j;
      // Row 8 is the integer midpoint of P2[j] and P1[8].
      ASSERT_EQ(workAt(work, 8, j, c), (p2[3 * j + c] * 8 + p1[8 * 3 + c] * 8) / 16);
      // Row 15 is one step short of P1[15].
      ASSERT_EQ(workAt(work, 15, j, c), (p2[3 * j + c] * 1 + p1[15 * 3 + c] * 15) / 16);
      // Row 16 on is the additive mix, capped.
      const int sum = p1[16 * 3 + c] + p2[3 * j + c];
      ASSERT_EQ(workAt(work, 16, j, c), sum > 255 ? 255 : sum);
    }
  }
  Image::release(work);
}

TEST(BlendPicture, FadeRowsDivideTowardZero) {
  Palette p1{}, p2{};
  p2[0] = 10;       // P2[0].red
  p1[3 * 3] = 250;  // P1[3].red
  // Row 3 of n = 16: (10 * 13 + 250 * 3) / 16 = 880 / 16 = 55; row 1: (150 + 0) / 16 = 9.
  Image work = buildBlendPicture(p1.data(), p2.data(), 1.0f, 0.0f, 16);
  EXPECT_EQ(workAt(work, 3, 0, 0), 55);
  EXPECT_EQ(workAt(work, 1, 0, 0), 9);
  // With b = 0 the rows from n on are P1 alone: opaque.
  EXPECT_EQ(workAt(work, 16, 0, 0), 0);
  Image::release(work);
}

TEST(BlendTable, OverlayWithNoFadeRowsIsTheBlend) {
  const Palette p1 = randomPalette(3);
  const Palette p2 = randomPalette(4);
  BlendTable blend = buildBlendTable(p1.data(), p2.data(), 0.8f, 0.3f);
  BlendTable overlay = buildOverlayTable(p1.data(), p2.data(), 0.8f, 0.3f, 0);
  ASSERT_NE(blend.pixels, nullptr);
  ASSERT_NE(overlay.pixels, nullptr);
  EXPECT_EQ(0, std::memcmp(blend.pixels, overlay.pixels, 65536));
  EXPECT_EQ(0, std::memcmp(blend.palette, overlay.palette, 768));
  Image::release(blend);
  Image::release(overlay);
}

TEST(BlendTable, IsTheQuantizedWorkingPicture) {
  const Palette p1 = randomPalette(5);
  const Palette p2 = randomPalette(6);
  const struct {
    float a, b;
    int n;
  } builds[] = {{0.6f, 0.9f, 0}, {1.0f, 1.0f, 16}, {1.0f, 0.0f, 16}};
  for (const auto& build : builds) {
    BlendTable table = build.n ? buildOverlayTable(p1.data(), p2.data(), build.a, build.b, build.n)
                               : buildBlendTable(p1.data(), p2.data(), build.a, build.b);
    Image work = buildBlendPicture(p1.data(), p2.data(), build.a, build.b, build.n);
    Image direct = Image::quantize(work, 256);
    EXPECT_EQ(table.width, 256);
    EXPECT_EQ(table.height, 256);
    EXPECT_EQ(table.bytesPerPixel, 1);
    EXPECT_EQ(table.paletteCount, 256);
    EXPECT_EQ(0, std::memcmp(table.pixels, direct.pixels, 65536));
    EXPECT_EQ(0, std::memcmp(table.palette, direct.palette, 768));
    Image::release(direct);
    Image::release(work);
    Image::release(table);
  }
}

TEST(BlendTable, OpaqueFirstPaletteShowsItsOwnColours) {
  // a = 1, b = 0: row r is P1[r] throughout. With 64 colours in distinct cells, each repeated
  // on four rows, the quantizer keeps every one exactly.
  Palette p1{}, p2 = randomPalette(7);
  for (int r = 0; r < 256; ++r) {
    const int n = r / 4;  // 64 colours: corners of a 4 x 4 x 4 lattice 80 apart
    p1[3 * r] = uint8_t(15 + 80 * (n % 4));
    p1[3 * r + 1] = uint8_t(15 + 80 * (n / 4 % 4));
    p1[3 * r + 2] = uint8_t(15 + 80 * (n / 16));
  }
  BlendTable table = buildBlendTable(p1.data(), p2.data(), 1.0f, 0.0f);
  for (int r = 0; r < 256; ++r) {
    for (int j = 0; j < 256; ++j) {
      const uint8_t* entry = table.palette + 3 * table.pixels[r * 256 + j];
      ASSERT_TRUE(std::equal(entry, entry + 3, p1.data() + 3 * r)) << "row " << r << " col " << j;
    }
  }
  Image::release(table);
}

TEST(BlendTable, WhitePlusWhiteIsWhite) {
  Palette white;
  white.fill(255);
  BlendTable table = buildBlendTable(white.data(), white.data(), 1.0f, 1.0f);
  const uint8_t* entry = table.palette + 3 * table.pixels[123 * 256 + 45];
  EXPECT_EQ(entry[0], 255);
  EXPECT_EQ(entry[1], 255);
  EXPECT_EQ(entry[2], 255);
  Image::release(table);
}

TEST(BlendTable, GuardAbsorbsTheLookupPastTheLastRow) {
  // The dithered lookup can index up to 255 + 255 + 255 * 256 = 65790: 254 bytes past the
  // table. Those bytes are owned (ASan would object otherwise) and read 0.
  const Palette p = randomPalette(8);
  BlendTable table = buildBlendTable(p.data(), p.data(), 0.4f, 0.7f);
  for (int i = 65536; i <= 65790; ++i) ASSERT_EQ(table.pixels[i], 0) << "index " << i;
  Image::release(table);
}

}  // namespace
