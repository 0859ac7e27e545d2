// The light curve, the palette upload through the DAC, the retrace callback's black palette, and
// the sync values 80, 64 and 96 shaping the curve over the retraces that follow them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core_internal.h"
#include "display/display.h"
#include "image/image.h"

namespace {

using Curve = std::array<uint8_t, 64>;

Curve curveOf(float exponent, float offset, float flicker) {
  Curve c;
  light_curve_build(c.data(), exponent, offset, flicker);
  return c;
}

// The light as start-up leaves it: square law (2.0, at rest) and offset 0.
LightRamps startupLight() {
  LightRamps l;
  ramp_set(l.exponent, 2.0f, 0.1f, 1.0f, 0.0f);
  ramp_set(l.offset, 0.0f, -1.0f, 1.0f, 0.0f);
  return l;
}

class Light : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    displayUseOutput(displayOutputOffscreen());
    std::string why;
    ASSERT_NE(displaySetGraphicsMode(&why), nullptr) << why;
  }
  void SetUp() override {
    light_set_ramps(startupLight());
    lightFlicker = 0.0f;
    stage.currentPalette = nullptr;
    light_publish_palette(nullptr);
    fillDac(17);
  }
  void TearDown() override { stage.currentPalette = nullptr; }

  static void fillDac(uint8_t v) {
    dacWriteIndex(0);
    for (int i = 0; i < kDacBytes; ++i) dacWriteData(v);
  }
  static std::vector<uint8_t> dac() { return {dacPalette(), dacPalette() + kDacBytes}; }
};

TEST_F(Light, CurveCases) {
  struct Case {
    const char* name;
    float exponent, offset;
    std::vector<std::pair<int, int>> entries;  // (i, curve[i])
  };
  const Case cases[] = {
      {"identity", 1.0f, 0.0f, {{0, 0}, {1, 1}, {31, 31}, {32, 32}, {63, 63}}},
      {"square law", 2.0f, 0.0f, {{0, 0}, {8, 1}, {32, 16}, {48, 36}, {63, 62}}},  // 63*63/64 = 62.02
      {"white", 2.0f, 1.0f, {{0, 63}, {1, 63}, {32, 63}, {63, 63}}},
      {"black", 1.0f, -1.0f, {{0, 0}, {1, 0}, {32, 0}, {63, 0}}},
      {"half offset", 1.0f, 0.5f, {{0, 32}, {10, 42}, {31, 63}, {32, 63}}},
      {"exponent 1.02", 1.02f, 0.0f, {{32, 31}, {63, 62}}},
  };
  for (const Case& c : cases) {
    const Curve curve = curveOf(c.exponent, c.offset, 0.0f);
    for (auto [i, level] : c.entries) EXPECT_EQ(curve[i], level) << c.name << " entry " << i;
  }
  // The identity is exact over the whole curve, and every curve is non-decreasing.
  const Curve id = curveOf(1.0f, 0.0f, 0.0f);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(id[i], i);
  for (float e : {0.1f, 1.0f, 1.5f, 2.0f})
    for (float o : {-0.5f, 0.0f, 0.3f}) {
      const Curve c = curveOf(e, o, 0.0f);
      for (int i = 1; i < 64; ++i) ASSERT_LE(c[i - 1], c[i]) << e << " " << o << " " << i;
    }
}

TEST_F(Light, FlickerDrawsOneNumberPerEntryInOrder) {
  random_set_state(12345);
  std::vector<uint32_t> draws;
  for (int i = 0; i < 64; ++i) draws.push_back(random_next());
  const uint32_t after = random_state();

  random_set_state(12345);
  const Curve c = curveOf(1.0f, 0.0f, -1.0f);
  EXPECT_EQ(random_state(), after);
  for (int i = 0; i < 64; ++i) {
    // Level i scaled by (32 + r mod 32) / 64: between half and 63/64 of its steady value.
    const int scale = 32 + int(draws[size_t(i)] % 32);
    EXPECT_EQ(c[i], (scale * i) / 64) << "entry " << i;
  }
  // No flicker at 0.0 and above: no draws.
  random_set_state(12345);
  curveOf(1.0f, 0.0f, 0.0f);
  EXPECT_EQ(random_state(), 12345u);
}

TEST_F(Light, FlickerOnAWhiteCurveStillClampsAndDraws) {
  random_set_state(99);
  const Curve c = curveOf(1.0f, 1.0f, -1.0f);
  // (32 + r mod 32) * b with b from 1.0 to 1.98: at least 32, at most 63.
  for (int i = 0; i < 64; ++i) {
    EXPECT_GE(c[i], 32);
    EXPECT_LE(c[i], 63);
  }
  EXPECT_EQ(c[63], 63);  // 32 * 1.98 = 63.4 at the least
  random_set_state(99);
  for (int i = 0; i < 64; ++i) random_next();
  EXPECT_NE(random_state(), 99u);
}

TEST_F(Light, UploadSendsThePaletteThroughTheCurve) {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[size_t(i)] = uint8_t((i * 7 + 3) & 255);
  palette[0] = 255;
  palette[1] = 3;
  palette[2] = 128;
  stage.currentPalette = palette.data();

  // Identity: every component shows as its top six bits.
  LightRamps l = startupLight();
  ramp_set(l.exponent, 1.0f, 0.1f, 1.0f);
  light_set_ramps(l);
  light_upload();
  std::vector<uint8_t> shown = dac();
  EXPECT_EQ(shown[0], 63);
  EXPECT_EQ(shown[1], 0);
  EXPECT_EQ(shown[2], 32);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(shown[size_t(i)], palette[size_t(i)] >> 2) << i;

  // Square law: level 32 (byte 128) shows at 16, level 63 (byte 255) at 62.
  light_set_ramps(startupLight());
  light_upload();
  shown = dac();
  EXPECT_EQ(shown[0], 62);
  EXPECT_EQ(shown[2], 16);
  const Curve sq = curveOf(2.0f, 0.0f, 0.0f);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(shown[size_t(i)], sq[palette[size_t(i)] >> 2]) << i;
}

TEST_F(Light, UploadWithoutAPaletteSendsNothingButStillFlickers) {
  lightFlicker = -1.0f;
  random_set_state(4242);
  for (int i = 0; i < 64; ++i) random_next();
  const uint32_t after = random_state();
  random_set_state(4242);
  light_upload();
  EXPECT_EQ(random_state(), after);
  EXPECT_EQ(dac(), std::vector<uint8_t>(768, 17));
}

TEST_F(Light, RetraceBlacksTheDacOnlyWhileNoPaletteIsShown) {
  inRetrace();
  EXPECT_EQ(dac(), std::vector<uint8_t>(768, 0));

  std::vector<uint8_t> palette(768, 200);
  light_publish_palette(palette.data());
  fillDac(17);
  inRetrace();
  EXPECT_EQ(dac(), std::vector<uint8_t>(768, 17));
}

TEST_F(Light, RetracesCountAndStepBothLightRamps) {
  const uint32_t before = retraceCount.load();
  preRetrace();
  atRetrace();
  preRetrace();
  EXPECT_EQ(retraceCount.load(), before + 2);

  LightRamps l;
  ramp_set(l.exponent, 1.0f, 0.0f, 3.0f, 0.5f);
  ramp_set(l.offset, 0.0f, -1.0f, 1.0f, -0.25f);
  light_set_ramps(l);
  inRetrace();
  EXPECT_EQ(light_ramps().exponent.value, 1.5f);
  EXPECT_EQ(light_ramps().offset.value, -0.25f);
}

TEST_F(Light, ReadersNeverSeeAHalfReplacedPair) {
  // The timer thread's side replaces the pair again and again with one of two records; the frame
  // loop's side must only ever read one of the two whole.
  LightRamps a, b;
  ramp_set(a.exponent, 1.0f, 1.0f, 2.0f, 1.02f, kRampMultiplicative);
  ramp_set(a.offset, 1.0f, 0.0f, 1.0f, -0.15f);
  ramp_set(b.exponent, 2.0f, 0.1f, 1.0f, 0.0f);
  ramp_set(b.offset, -1.0f, -1.0f, 0.0f, 0.15f);
  light_set_ramps(b);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 1000000; ++i) light_set_ramps(i % 2 ? a : b);
    done.store(true);
  });
  int torn = 0, reads = 0;
  while (!done.load()) {
    const LightRamps r = light_ramps();
    torn += std::memcmp(&r, &a, sizeof r) != 0 && std::memcmp(&r, &b, sizeof r) != 0;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const LightRamps last = light_ramps();
  EXPECT_EQ(std::memcmp(&last, &a, sizeof last), 0);  // the last write (i = 999999) is seen
}

// What a frame drawn after each of the retraces that follow a sync value would show.
std::vector<Curve> curvesAfterSync(unsigned value, int retraces) {
  syncCallback(value, 3, 17);
  std::vector<Curve> out;
  for (int n = 0; n < retraces; ++n) {
    inRetrace();
    const LightRamps l = light_ramps();
    out.push_back(curveOf(l.exponent.value, l.offset.value, 0.0f));
  }
  return out;
}

TEST_F(Light, Sync64FlashesWhiteAndFadesBackInSevenRetraces) {
  syncCallback(64, 0, 0);
  EXPECT_EQ(light_ramps().offset.value, 1.0f);
  Curve white;
  white.fill(63);
  EXPECT_EQ(curveOf(2.0f, light_ramps().offset.value, 0.0f), white);
  light_set_ramps(startupLight());

  const std::vector<Curve> curves = curvesAfterSync(64, 8);
  // Offsets 0.85 0.7 0.55 0.4 0.25 0.1: entry 0 is 64 x offset, truncated.
  const int entry0[] = {54, 44, 35, 25, 16, 6};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(curves[size_t(n)][0], entry0[n]) << "retrace " << n + 1;
  for (int n = 1; n < 6; ++n)
    for (int i = 0; i < 64; ++i) ASSERT_LE(curves[size_t(n)][i], curves[size_t(n - 1)][i]);
  // From the seventh retrace on the curve is the square law again.
  EXPECT_EQ(curves[6], curveOf(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(curves[7], curves[6]);
  EXPECT_EQ(light_ramps().offset.step, 0.0f);
}

TEST_F(Light, Sync96FlashesBlackAndFadesBackInSevenRetraces) {
  syncCallback(96, 0, 0);
  EXPECT_EQ(light_ramps().offset.value, -1.0f);
  light_set_ramps(startupLight());

  const std::vector<Curve> curves = curvesAfterSync(96, 8);
  // Offset -0.85 after the first retrace: only the brightest levels come out of black.
  EXPECT_EQ(curves[0][0], 0);
  EXPECT_EQ(curves[0][55], 0);   // 64 x (0.7385 - 0.85) < 0
  EXPECT_EQ(curves[0][63], 7);   // 64 x (0.9690 - 0.85) = 7.6
  for (int n = 1; n < 7; ++n)
    for (int i = 0; i < 64; ++i) ASSERT_GE(curves[size_t(n)][i], curves[size_t(n - 1)][i]);
  EXPECT_EQ(curves[6], curveOf(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(curves[7], curves[6]);
}

TEST_F(Light, Sync80JumpsToLinearAndDarkensBackToTheSquareLaw) {
  const std::vector<Curve> curves = curvesAfterSync(80, 40);
  const Curve square = curveOf(2.0f, 0.0f, 0.0f);
  // After the first retrace the exponent is 1.02: nearly linear.
  EXPECT_EQ(curves[0][32], 31);
  EXPECT_EQ(curves[0][63], 62);
  for (int n = 1; n < 36; ++n) {
    for (int i = 0; i < 64; ++i) ASSERT_LE(curves[size_t(n)][i], curves[size_t(n - 1)][i]);
    if (n < 25) {
      EXPECT_NE(curves[size_t(n)], square) << "retrace " << n + 1;
    }
  }
  // The 36th retrace clamps the exponent at 2.0: the square law, parked.
  EXPECT_EQ(curves[35], square);
  EXPECT_EQ(curves[39], square);
  EXPECT_EQ(light_ramps().exponent.value, 2.0f);
  EXPECT_EQ(light_ramps().exponent.step, 1.0f);
}

TEST_F(Light, SyncValuesRestartAndReplaceEachOther) {
  // 80 while the exponent is climbing restarts it at 1.0.
  curvesAfterSync(80, 10);
  EXPECT_GT(light_ramps().exponent.value, 1.1f);
  syncCallback(80, 0, 0);
  EXPECT_EQ(light_ramps().exponent.value, 1.0f);
  EXPECT_EQ(light_ramps().exponent.step, 1.02f);

  // 96 in the middle of a white fade replaces it with the black fade, and back again.
  curvesAfterSync(64, 3);
  EXPECT_GT(light_ramps().offset.value, 0.5f);
  syncCallback(96, 0, 0);
  EXPECT_EQ(light_ramps().offset.value, -1.0f);
  EXPECT_EQ(light_ramps().offset.step, 0.15f);
  syncCallback(64, 0, 0);
  EXPECT_EQ(light_ramps().offset.value, 1.0f);
  EXPECT_EQ(light_ramps().offset.lower, 0.0f);
  EXPECT_EQ(light_ramps().offset.step, -0.15f);

  // Any other value changes nothing.
  const LightRamps before = light_ramps();
  for (unsigned v : {0u, 1u, 63u, 65u, 79u, 81u, 95u, 97u, 255u}) syncCallback(v, 0, 0);
  const LightRamps after = light_ramps();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

}  // namespace
