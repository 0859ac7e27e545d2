// Coordinate layers: the lattice, pan, rotation, swirl, waves and pulse, and the program-wide
// pulse phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "warp/warp.h"

namespace {

constexpr double kPi = std::numbers::pi;

class WarpLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    warp_create(g, 320, 200);
    savedPhase = warp_pulse_phase();
  }
  void TearDown() override {
    warp_destroy(g);
    warp_set_pulse_phase(savedPhase);
  }
  WarpPoint& pos(int c, int r) { return g.positions[r * g.cols + c]; }
  std::vector<WarpPoint> positions() const {
    return {g.positions, g.positions + g.cols * g.rows};
  }
  // Random positions between 0.5 and 1.5 from the centre, so that their angles are well defined.
  void randomPositions(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(0.5, 1.5), angle(-kPi, kPi);
    for (int n = 0; n < g.cols * g.rows; ++n) {
      const double a = angle(rng), r = radius(rng);
      g.positions[n] = {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))};
    }
  }
  WarpGrid g;
  float savedPhase = 0;
};

bool samePoints(const std::vector<WarpPoint>& a, const std::vector<WarpPoint>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(WarpPoint)) == 0;
}

TEST_F(WarpLayers, ResetBuildsTheLatticeAndClearsPanAndFlags) {
  g.panX = 3;
  g.panY = -2;
  std::memset(g.clipFlags, 1, 41 * 26);
  warp_reset(g, 0.5f, 0.4f);
  EXPECT_EQ(g.panX, 1.0f);
  EXPECT_EQ(g.panY, 1.0f);
  for (int n = 0; n < 41 * 26; ++n) ASSERT_EQ(g.clipFlags[n], 0);
  struct Case {
    int c, r;
    float x, y;
  } cases[] = {
      {0, 0, -0.5f, -0.4f},   {40, 25, 0.5f, 0.4f}, {20, 0, 0.0f, -0.4f},
      {10, 5, -0.25f, -0.24f}, {30, 20, 0.25f, static_cast<float>(0.4 * (2.0 * 20 / 25 - 1))},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(pos(c.c, c.r).x, c.x) << c.c << "," << c.r;
    EXPECT_FLOAT_EQ(pos(c.c, c.r).y, c.y) << c.c << "," << c.r;
  }
  // Every column shares its x and every row its y.
  for (int r = 0; r < 26; ++r)
    for (int c = 0; c < 41; ++c) {
      ASSERT_EQ(pos(c, r).x, pos(c, 0).x);
      ASSERT_EQ(pos(c, r).y, pos(0, r).y);
    }
}

TEST_F(WarpLayers, PanReplacesThePanAndKeepsPositions) {
  warp_reset(g, 1, 1);
  const auto before = positions();
  warp_pan(g, 0.5f, -0.25f);
  EXPECT_EQ(g.panX, 1.5f);
  EXPECT_EQ(g.panY, 0.75f);
  warp_pan(g, 0.0f, 0.0f);  // replaces, does not accumulate
  EXPECT_EQ(g.panX, 1.0f);
  EXPECT_TRUE(samePoints(before, positions()));
}

TEST_F(WarpLayers, RotateByQuarterTurn) {
  struct Case {
    WarpPoint in, out;
  } cases[] = {{{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}, {{-0.5f, 0.25f}, {-0.25f, -0.5f}}};
  for (const Case& c : cases) {
    pos(3, 4) = c.in;
    warp_rotate(g, static_cast<float>(kPi / 2));
    EXPECT_NEAR(pos(3, 4).x, c.out.x, 1e-7);
    EXPECT_NEAR(pos(3, 4).y, c.out.y, 1e-7);
  }
}

TEST_F(WarpLayers, ZeroAmplitudeChangesNothing) {
  randomPositions(5);
  const auto before = positions();
  warp_swirl(g, 0.0f, 5.0f, 1.3f);
  EXPECT_TRUE(samePoints(before, positions()));
  warp_waves(g, 0.0f, 0.7f, 0.9f, 9.0f, 11.5f, 8.3f, 7.7f);
  EXPECT_TRUE(samePoints(before, positions()));
}

// Each node turns by amplitude * sin(distance * frequency * k + phase) about the centre, k the
// circular normalisation of a 41 x 26 grid, 1 / sqrt((26^2 + 41^2) / 4) = 0.0411955: nodes at the
// same distance turn alike.
TEST_F(WarpLayers, SwirlTurnsByDistance) {
  randomPositions(6);
  const auto before = positions();
  const float amplitude = 0.8f, frequency = 5.0f, phase = 0.3f;
  warp_swirl(g, amplitude, frequency, phase);
  for (int r = 0; r < 26; ++r) {
    for (int c = 0; c < 41; ++c) {
      const WarpPoint a = before[r * 41 + c], b = pos(c, r);
      const double turned = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
      const double dist = std::hypot(c - 20.0, r - 12.5) / std::sqrt(589.25);
      const double want = amplitude * std::sin(dist * frequency + phase);
      ASSERT_NEAR(std::remainder(turned - want, 2 * kPi), 0.0, 2e-6) << c << "," << r;
      ASSERT_NEAR(std::hypot(b.x, b.y), std::hypot(a.x, a.y), 1e-6);
    }
  }
}

// With ratios chosen exact in float32 (colFreqX / 41 = 0.5, rowFreqX / 26 = 0.25, ...), node (j, i)
// moves by amplitude * (cos(0.5 j + 0.25 i + phaseX), sin(0.125 j + 0.75 i + phaseY)). Dividing
// by cols - 1 or rows - 1, or swapping the frequencies, moves the nodes elsewhere.
TEST_F(WarpLayers, WavesDivideByColsAndRows) {
  warp_reset(g, 1, 1);
  const auto before = positions();
  const float amplitude = 0.25f, phaseX = 0.1f, phaseY = -0.3f;
  warp_waves(g, amplitude, phaseX, phaseY, 26 * 0.25f, 41 * 0.5f, 26 * 0.75f, 41 * 0.125f);
  for (auto [j, i] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{17, 9},
                      std::pair{40, 25}}) {
    const WarpPoint a = before[i * 41 + j], b = pos(j, i);
    EXPECT_NEAR(b.x - a.x, amplitude * std::cos(0.5 * j + 0.25 * i + phaseX), 3e-7) << j << i;
    EXPECT_NEAR(b.y - a.y, amplitude * std::sin(0.125 * j + 0.75 * i + phaseY), 3e-7) << j << i;
  }
}

// The row term i * rowFreq / rows + phase is rounded to float32 once per row. With a phase near
// 1000 that rounding is 3e-5 wide, far above the float32 resolution of the result.
TEST_F(WarpLayers, WavesRoundTheRowTerm) {
  const float phaseX = 1000.3f;
  const int i = 7, j = 3;
  const float rfx = static_cast<float>(0.37 / 26), cfx = static_cast<float>(1.9 / 41);
  const float rowTerm = static_cast<float>(i * static_cast<double>(rfx) + phaseX);
  const double rounded = std::cos(j * static_cast<double>(cfx) + rowTerm);
  const double unrounded = std::cos(j * static_cast<double>(cfx) + i * static_cast<double>(rfx) + phaseX);
  ASSERT_GT(std::fabs(rounded - unrounded), 1e-6);  // the case tells the two apart
  warp_waves(g, 1.0f, phaseX, 0.0f, 0.37f, 1.9f, 0.0f, 0.0f);
  EXPECT_NEAR(pos(j, i).x, rounded, 1e-7);
}

// Pulse factors on a 41 x 26 grid with phase 0: f = 0.917841 next to the centre (d = 0.0250781)
// and 0.878677 in the corners (d = 0.969652).
TEST_F(WarpLayers, PulseFactors) {
  warp_reset(g, 1, 1);
  const auto before = positions();
  warp_set_pulse_phase(0.0f);
  warp_pulse(g);
  struct Case {
    int c, r;
    double f;
  } cases[] = {{20, 12, 0.917841}, {20, 13, 0.917841}, {0, 0, 0.878677},
               {40, 0, 0.878677}, {0, 25, 0.878677},  {40, 25, 0.878677}};
  for (const Case& c : cases) {
    const WarpPoint a = before[c.r * 41 + c.c], b = pos(c.c, c.r);
    EXPECT_NEAR(b.y / a.y, c.f, 2e-6) << c.c << "," << c.r;
    if (a.x != 0) {
      EXPECT_NEAR(b.x / a.x, c.f, 2e-6) << c.c << "," << c.r;
    }
  }
  // Every factor lies between 0.75 and 1.
  for (int n = 0; n < 41 * 26; ++n) {
    if (before[n].y == 0) continue;
    const double f = g.positions[n].y / before[n].y;
    ASSERT_GE(f, 0.75);
    ASSERT_LE(f, 1.0);
  }
}

// One phase for the whole program: two grids pulsed in one frame and one in the next use the
// phases 0, 0.095492966 and 0.19098593, and leave 0.28647891.
TEST_F(WarpLayers, PulsePhaseIsSharedByAllGrids) {
  WarpGrid other;
  warp_create(other, 320, 200);
  warp_set_pulse_phase(0.0f);
  auto centreFactor = [](double phase) {
    const double d = 0.0250781;
    return (7 + (1 - d) * std::sin(d * 45 / kPi + phase)) / 8;
  };
  const float phases[] = {0.0f, 0.095492966f, 0.19098593f};
  WarpGrid* grids[] = {&g, &other, &g};
  for (int call = 0; call < 3; ++call) {
    WarpGrid& grid = *grids[call];
    EXPECT_EQ(warp_pulse_phase(), phases[call]) << call;
    warp_reset(grid, 1, 1);
    const float y = grid.positions[12 * 41 + 20].y;
    warp_pulse(grid);
    EXPECT_NEAR(grid.positions[12 * 41 + 20].y / y, centreFactor(phases[call]), 2e-6) << call;
  }
  EXPECT_EQ(warp_pulse_phase(), 0.28647891f);
  EXPECT_EQ(kWarpPulseStep, static_cast<float>(0.3 / kPi));
  warp_destroy(other);
}

// The radial layers straight from their formulas, one node at a time, as the yardstick for
// warp_swirl and warp_pulse (which work the per-node values out once for the four mirrored nodes).
void plainSwirl(WarpGrid& g, float amplitude, float frequency, float phase) {
  const double k = 1.0 / std::sqrt((g.rows * g.rows + g.cols * g.cols) * 0.25);
  for (int i = 0; i < g.rows; ++i) {
    for (int j = 0; j < g.cols; ++j) {
      const double rx = j - (g.cols - 1) * 0.5, ry = i - (g.rows - 1) * 0.5;
      const double theta =
          amplitude * std::sin(std::sqrt(rx * rx + ry * ry) * frequency * k + phase);
      WarpPoint& p = g.positions[i * g.cols + j];
      const double x = p.x, y = p.y, c = std::cos(theta), s = std::sin(theta);
      p.x = static_cast<float>(x * c - y * s);
      p.y = static_cast<float>(x * s + y * c);
    }
  }
}

void plainPulse(WarpGrid& g, float phase) {
  const float s = static_cast<float>(0.87 * (g.rows - 1) / (g.cols - 1));
  const double k =
      1.0 / std::sqrt((g.rows * g.rows + static_cast<double>(s) * (g.cols * g.cols)) * 0.25);
  for (int i = 0; i < g.rows; ++i) {
    for (int j = 0; j < g.cols; ++j) {
      const double rx = j - (g.cols - 1) * 0.5, ry = i - (g.rows - 1) * 0.5;
      const double d = k * std::sqrt(s * (rx * rx) + ry * ry);
      const double f = (7.0 + (1.0 - d) * std::sin(d * 45.0 / kPi + static_cast<double>(phase))) *
                       0.125;
      WarpPoint& p = g.positions[i * g.cols + j];
      p.x = static_cast<float>(f * p.x);
      p.y = static_cast<float>(f * p.y);
    }
  }
}

// Bit for bit the per-node formulas, on grids with odd and even node counts (a centre column or
// row of their own, or none), the smallest grid, and phases as large as late in the show.
TEST(WarpRadialLayers, EqualThePerNodeFormulas) {
  struct Case {
    int width, height;
    float amplitude, frequency, phase;
  } cases[] = {{320, 200, 0.5f, 2.0f, 1234.56f}, {312, 192, 0.7f, 11.0f, 0.3f},
               {8, 8, 0.1f, 8.0f, 3.0f},         {320, 8, 2.0f, 5.0f, -7.5f},
               {16, 200, 0.05f, 1.0f, 600.0f},   {640, 480, 0.5f, 1.0f, 1500.0f}};
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> any(-1.5f, 1.5f);
  for (const Case& c : cases) {
    WarpGrid fast, plain;
    warp_create(fast, c.width, c.height);
    warp_create(plain, c.width, c.height);
    const int nodes = fast.cols * fast.rows;
    for (int n = 0; n < nodes; ++n) fast.positions[n] = plain.positions[n] = {any(rng), any(rng)};
    warp_swirl(fast, c.amplitude, c.frequency, c.phase);
    plainSwirl(plain, c.amplitude, c.frequency, c.phase);
    EXPECT_EQ(std::memcmp(fast.positions, plain.positions, nodes * sizeof(WarpPoint)), 0)
        << "swirl " << c.width << "x" << c.height;
    const float saved = warp_pulse_phase();
    warp_set_pulse_phase(c.phase);
    warp_pulse(fast);
    plainPulse(plain, c.phase);
    warp_set_pulse_phase(saved);
    EXPECT_EQ(std::memcmp(fast.positions, plain.positions, nodes * sizeof(WarpPoint)), 0)
        << "pulse " << c.width << "x" << c.height;
    warp_destroy(fast);
    warp_destroy(plain);
  }
}

}  // namespace
