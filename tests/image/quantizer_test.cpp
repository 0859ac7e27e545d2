// The colour quantizer: hand-worked pictures for each rule (cut score, cut position, axis and
// box ties, failed cuts, truncated means), and byte-for-byte agreement with a plain second
// reading of the algorithm on larger pictures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "plain_quantizer.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint8_t kUntouched = 0xEE;

struct Quantized {
  std::vector<uint8_t> index;
  std::vector<Rgb> palette;  // the entries the run wrote (up to the first untouched one)
};

// Quantizes `pixels` into a sentinel-filled palette so that the produced entries can be counted.
Quantized quantizeColours(const std::vector<Rgb>& pixels, int k) {
  std::vector<uint8_t> rgb;
  for (const Rgb& c : pixels) rgb.insert(rgb.end(), c.begin(), c.end());
  std::vector<uint8_t> palette(256 * 3, kUntouched);
  Quantized run;
  run.index.assign(pixels.size(), kUntouched);
  quantizeWu(rgb.data(), run.index.data(), palette.data(), int(pixels.size()), 1, k);
  for (int n = 0; n < 256; ++n) {
    Rgb e{palette[3 * n], palette[3 * n + 1], palette[3 * n + 2]};
    if (e == Rgb{kUntouched, kUntouched, kUntouched}) break;
    run.palette.push_back(e);
  }
  return run;
}

int cellAt(int r, int g, int b) {
  return r * 1089 + g * 33 + b;
}

struct Case {
  std::string name;
  std::vector<Rgb> pixels;
  int k;
  std::vector<uint8_t> index;
  std::vector<Rgb> palette;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class QuantizerCases : public testing::TestWithParam<Case> {};

TEST_P(QuantizerCases, GivesTheWorkedIndicesAndPalette) {
  const Case& c = GetParam();
  const Quantized run = quantizeColours(c.pixels, c.k);
  EXPECT_EQ(run.index, c.index);
  EXPECT_EQ(run.palette, c.palette);
}

// Each expectation below is worked by hand from the cut score
// (lr^2 + lg^2 + lb^2) / lw + (ur^2 + ug^2 + ub^2) / uw and the box variance.
INSTANTIATE_TEST_SUITE_P(
    Worked, QuantizerCases,
    testing::Values(
        // One colour: the first cut fails on every axis, one box with exactly that colour.
        Case{"OneColour",
             {{90, 140, 230}, {90, 140, 230}, {90, 140, 230}},
             256,
             {0, 0, 0},
             {{90, 140, 230}}},
        // Two colours in different cells: two boxes, the colours exact, further cuts fail.
        Case{"TwoColours",
             {{10, 200, 30}, {250, 5, 128}, {10, 200, 30}},
             256,
             {0, 1, 0},
             {{10, 200, 30}, {250, 5, 128}}},
        // Same cell (differ only in the low 3 bits): one index, the truncated mean
        // ((16+23+17)/3, (32+39+33)/3, (64+71+66)/3) = (18.67, 34.67, 67) -> (18, 34, 67).
        Case{"SharedCellTruncatedMean",
             {{16, 32, 64}, {23, 39, 71}, {17, 33, 66}, {200, 200, 200}},
             256,
             {0, 0, 0, 1},
             {{18, 34, 67}, {200, 200, 200}}},
        // K = 1: no cut, the mean of everything (265/3, 275/3, 286/3) truncated.
        Case{"OneColourWanted",
             {{0, 0, 0}, {255, 255, 255}, {10, 20, 31}},
             1,
             {0, 0, 0},
             {{88, 91, 95}}},
        // Reds 0 | 16, 24: score 0 + 40^2/2 = 800 beats 16^2/2 + 24^2 = 704.
        Case{"BestScoreWins",
             {{0, 0, 0}, {16, 0, 0}, {24, 0, 0}},
             2,
             {0, 1, 1},
             {{0, 0, 0}, {20, 0, 0}}},
        // Reds 0, 8 | 200: 8^2/2 + 200^2 = 40032 beats 0 + 208^2/2 = 21632 (the later cut).
        Case{"LaterCutWhenBetter",
             {{0, 0, 0}, {8, 0, 0}, {200, 0, 0}},
             2,
             {0, 0, 1},
             {{4, 0, 0}, {200, 0, 0}}},
        // Mirror-symmetric in red and green: equal best scores, red is cut, so (0,0,0) pairs
        // with (0,100,0). A green cut would pair it with (100,0,0).
        Case{"AxisTieRedFirst",
             {{0, 0, 0}, {100, 100, 0}, {0, 100, 0}, {100, 0, 0}},
             2,
             {0, 1, 0, 1},
             {{0, 50, 0}, {100, 50, 0}}},
        // Red flat, green and blue symmetric: green is cut before blue.
        Case{"AxisTieGreenBeforeBlue",
             {{0, 0, 0}, {0, 100, 100}, {0, 0, 100}, {0, 100, 0}},
             2,
             {0, 1, 0, 1},
             {{0, 0, 50}, {0, 100, 50}}},
        // Reds 0, 40 | 200, 240: both boxes have variance 800 exactly; box 0 is cut next, so
        // red 40 gets the third index.
        Case{"EqualVariancesCutLowestBox",
             {{0, 0, 0}, {40, 0, 0}, {200, 0, 0}, {240, 0, 0}},
             3,
             {0, 2, 1, 1},
             {{0, 0, 0}, {220, 0, 0}, {40, 0, 0}}},
        // Box 0 = {(0,0,0), (7,7,7)} has variance 73.5 but one cell, so its cut fails; the
        // retry of the same box number then cuts box 1 (variance 32) into 200 | 208. Only
        // three colours come out although four were asked for.
        Case{"FailedCutRetriesSameBox",
             {{0, 0, 0}, {7, 7, 7}, {200, 0, 0}, {208, 0, 0}},
             4,
             {0, 0, 1, 2},
             {{3, 3, 3}, {200, 0, 0}, {208, 0, 0}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Quantizer, EqualScoresCutAtTheLowestPosition) {
  // Reds 0 and 100 (cells 1 and 13): every cut from 1 to 12 scores the same; the lowest wins,
  // so the upper box starts right after cell 1 and cell 2 (reds 8..15) belongs to it.
  quantizeColours({{0, 0, 0}, {100, 0, 0}}, 2);
  const uint8_t* cells = quantizeWuCells();
  EXPECT_EQ(cells[cellAt(1, 1, 1)], 0);
  EXPECT_EQ(cells[cellAt(2, 1, 1)], 1);
  EXPECT_EQ(cells[cellAt(12, 32, 32)], 1);
  EXPECT_EQ(cells[cellAt(1, 32, 32)], 0);
}

TEST(Quantizer, CellTableCoversTheWholeSpace) {
  // Every cell belongs to exactly one box: after a full run every inner cell holds an index
  // below the produced count, and the border coordinate 0 holds 0.
  std::vector<Rgb> pixels;
  std::mt19937 gen(7);
  for (int i = 0; i < 2000; ++i) pixels.push_back({uint8_t(gen()), uint8_t(gen()), uint8_t(gen())});
  const Quantized run = quantizeColours(pixels, 40);
  ASSERT_EQ(run.palette.size(), 40u);
  const uint8_t* cells = quantizeWuCells();
  std::vector<int> population(40, 0);
  for (int r = 0; r < 33; ++r) {
    for (int g = 0; g < 33; ++g) {
      for (int b = 0; b < 33; ++b) {
        const uint8_t v = cells[cellAt(r, g, b)];
        if (r == 0 || g == 0 || b == 0) {
          EXPECT_EQ(v, 0);
        } else {
          ASSERT_LT(v, 40);
          ++population[v];
        }
      }
    }
  }
  for (int n = 0; n < 40; ++n) EXPECT_GT(population[n], 0) << "box " << n << " owns no cell";
  for (size_t p = 0; p < pixels.size(); ++p) {
    const Rgb& c = pixels[p];
    EXPECT_EQ(run.index[p], cells[cellAt((c[0] >> 3) + 1, (c[1] >> 3) + 1, (c[2] >> 3) + 1)]);
  }
}

TEST(Quantizer, EmptyPictureGivesOneBlackColour) {
  std::vector<uint8_t> palette(768, kUntouched);
  quantizeWu(nullptr, nullptr, palette.data(), 0, 0, 256);
  EXPECT_EQ(palette[0], 0);
  EXPECT_EQ(palette[1], 0);
  EXPECT_EQ(palette[2], 0);
  EXPECT_EQ(palette[3], kUntouched);
}

// --- agreement with the plain reading -------------------------------------------------------

std::vector<uint8_t> randomPicture(uint32_t seed, int pixels, int spread) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> rgb(size_t(pixels) * 3);
  if (spread == 0) {
    for (auto& v : rgb) v = uint8_t(gen());
    return rgb;
  }
  // Clusters around a few centres, so that boxes hold many pixels in few cells.
  std::vector<Rgb> centres(12);
  for (auto& c : centres) c = {uint8_t(gen()), uint8_t(gen()), uint8_t(gen())};
  for (int p = 0; p < pixels; ++p) {
    const Rgb& c = centres[gen() % centres.size()];
    for (int i = 0; i < 3; ++i) {
      int v = c[i] + int(gen() % (2 * spread + 1)) - spread;
      rgb[3 * p + i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return rgb;
}

void expectSameAsPlain(const std::vector<uint8_t>& rgb, int k, const std::string& what) {
  const int pixels = int(rgb.size() / 3);
  const PlainQuantized plain = plainQuantize(rgb.data(), pixels, k);
  std::vector<uint8_t> index(pixels, kUntouched);
  std::vector<uint8_t> palette(768, kUntouched);
  quantizeWu(rgb.data(), index.data(), palette.data(), pixels, 1, k);
  EXPECT_EQ(index, plain.index) << what;
  const std::vector<uint8_t> produced(palette.begin(), palette.begin() + plain.palette.size());
  EXPECT_EQ(produced, plain.palette) << what;
  if (plain.palette.size() < 768) {
    EXPECT_EQ(palette[plain.palette.size()], kUntouched) << what;
  }
}

TEST(Quantizer, MatchesPlainReadingOnRandomPictures) {
  struct Picture {
    uint32_t seed;
    int pixels;
    int spread;  // 0: uniform noise, else clusters of this half-width
  };
  const Picture pictures[] = {{1, 1, 0},     {2, 50, 0},     {3, 4096, 0},  {4, 65536, 0},
                              {5, 20000, 3}, {6, 20000, 20}, {7, 65536, 9}, {8, 300, 1}};
  for (const Picture& pic : pictures) {
    const std::vector<uint8_t> rgb = randomPicture(pic.seed, pic.pixels, pic.spread);
    for (int k : {1, 2, 3, 17, 255, 256}) {
      expectSameAsPlain(rgb, k, "seed " + std::to_string(pic.seed) + " k " + std::to_string(k));
    }
  }
}

TEST(Quantizer, MatchesPlainReadingOnBlendPictures) {
  // The pictures the show actually quantizes: 65536 mixes of two palettes, where the float
  // sums of squares are large enough to round.
  std::mt19937 gen(11);
  uint8_t p1[768], p2[768];
  for (int i = 0; i < 768; ++i) {
    p1[i] = uint8_t(gen());
    p2[i] = uint8_t((i / 3) * (i % 3 + 1) / 3);
  }
  const struct {
    float a, b;
    int n;
  } mixes[] = {{0.6f, 0.9f, 0}, {0.4f, 0.7f, 0}, {1.0f, 1.0f, 16}, {1.0f, 0.0f, 16}};
  for (const auto& m : mixes) {
    Image work = buildBlendPicture(p1, p2, m.a, m.b, m.n);
    ASSERT_NE(work.pixels, nullptr);
    std::vector<uint8_t> rgb(work.pixels, work.pixels + 256 * 256 * 3);
    Image::release(work);
    expectSameAsPlain(rgb, 256, "a " + std::to_string(m.a) + " b " + std::to_string(m.b));
  }
}

}  // namespace
