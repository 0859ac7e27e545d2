// Ramps: the four set forms, additive and multiplicative steps, clamping at the bounds, rest and
// parking, and the program's own ramps reaching their bounds at the documented step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_internal.h"

namespace {

// Steps until the ramp stops moving (or a limit); returns the step at which it came to its final
// value and leaves the ramp there.
int stepsToRest(Ramp& ramp, int limit) {
  int at = 0;
  for (int n = 1; n <= limit; ++n) {
    const float before = ramp.value;
    ramp_step(ramp);
    if (ramp.value != before) at = n;
  }
  return at;
}

struct ReachCase {
  const char* name;
  float value, lower, upper, step;
  int32_t mode;
  int reachedAt;      // the step that lands on the bound
  float bound;        // the bound it lands on
  float restingStep;  // 0 for additive, 1 for multiplicative
};

// The program's own ramps: logoZoom, the exponent after sync 80, the offset after 64 and 96.
const ReachCase kReachCases[] = {
    {"logoZoom", 0.1f, 0.0f, 1.25f, 1.002f, kRampMultiplicative, 1265, 1.25f, 1.0f},
    {"exponentAfterSync80", 1.0f, 1.0f, 2.0f, 1.02f, kRampMultiplicative, 36, 2.0f, 1.0f},
    {"offsetAfterSync64", 1.0f, 0.0f, 1.0f, -0.15f, kRampAdditive, 7, 0.0f, 0.0f},
    {"offsetAfterSync96", -1.0f, -1.0f, 0.0f, 0.15f, kRampAdditive, 7, 0.0f, 0.0f},
};

class RampReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(RampReach, LandsOnItsBoundAtTheDocumentedStepAndStays) {
  const ReachCase& c = GetParam();
  Ramp ramp;
  ramp_set(ramp, c.value, c.lower, c.upper, c.step, c.mode);
  for (int n = 1; n < c.reachedAt; ++n) {
    ramp_step(ramp);
    ASSERT_NE(ramp.value, c.bound) << "reached the bound early, at step " << n;
    ASSERT_EQ(ramp.step, c.step) << "step changed before the bound, at step " << n;
  }
  ramp_step(ramp);
  EXPECT_EQ(ramp.value, c.bound);
  EXPECT_EQ(ramp.step, c.restingStep);
  // At rest (additive) or parked (multiplicative): nothing moves any more.
  for (int n = 0; n < 100; ++n) ramp_step(ramp);
  EXPECT_EQ(ramp.value, c.bound);
  EXPECT_EQ(ramp.step, c.restingStep);
}

INSTANTIATE_TEST_SUITE_P(ProgramRamps, RampReach, ::testing::ValuesIn(kReachCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ramp, OffsetFadeAfterAWhiteFlashPassesTheDocumentedValues) {
  Ramp ramp;
  ramp_set(ramp, 1.0f, 0.0f, 1.0f, -0.15f);
  // Each value is the float32 sum of the one before and -0.15f.
  const double expected[] = {0.85, 0.7, 0.55, 0.4, 0.25, 0.1, 0.0};
  float running = 1.0f;
  for (double e : expected) {
    ramp_step(ramp);
    running = running + -0.15f;
    if (e == 0.0) {
      EXPECT_EQ(ramp.value, 0.0f);
    } else {
      EXPECT_EQ(ramp.value, running);
      EXPECT_NEAR(ramp.value, e, 1e-6);
    }
  }
}

TEST(Ramp, StepsRoundEachResultToFloat32) {
  // 0.1f * 1.002f rounded once to float32, not kept in double across steps.
  Ramp ramp;
  ramp_set(ramp, 0.1f, 0.0f, 10.0f, 1.002f, kRampMultiplicative);
  float manual = 0.1f;
  for (int n = 0; n < 500; ++n) {
    ramp_step(ramp);
    manual = static_cast<float>(static_cast<double>(manual) * static_cast<double>(1.002f));
    ASSERT_EQ(ramp.value, manual) << "step " << n + 1;
  }
}

TEST(Ramp, ZeroStepKeepsAValueOutsideItsBounds) {
  // lightExponent at start: 2.0 with bounds 0.1..1.0 and step 0 stays 2.0.
  for (float zero : {0.0f, -0.0f}) {
    for (int32_t mode : {kRampAdditive, kRampMultiplicative}) {
      Ramp ramp;
      ramp_set(ramp, 2.0f, 0.1f, 1.0f, zero, mode);
      for (int n = 0; n < 10; ++n) ramp_step(ramp);
      EXPECT_EQ(ramp.value, 2.0f) << "mode " << mode;
      EXPECT_EQ(ramp.step, zero);
    }
  }
}

TEST(Ramp, ClampsAtBothBoundsInBothModes) {
  struct Case {
    float value, lower, upper, step;
    int32_t mode;
    float clamped, restingStep;
  };
  const Case cases[] = {
      {0.5f, 0.3f, 2.0f, 0.5f, kRampMultiplicative, 0.3f, 1.0f},  // 0.25 < 0.3
      {1.5f, 0.0f, 2.0f, 1.5f, kRampMultiplicative, 2.0f, 1.0f},  // 2.25 > 2.0
      {0.1f, 0.0f, 1.0f, -0.3f, kRampAdditive, 0.0f, 0.0f},       // -0.2 < 0
      {0.9f, 0.0f, 1.0f, 0.3f, kRampAdditive, 1.0f, 0.0f},        // 1.2 > 1
  };
  for (const Case& c : cases) {
    Ramp ramp;
    ramp_set(ramp, c.value, c.lower, c.upper, c.step, c.mode);
    ramp_step(ramp);
    EXPECT_EQ(ramp.value, c.clamped) << c.value << " step " << c.step;
    EXPECT_EQ(ramp.step, c.restingStep) << c.value << " step " << c.step;
  }
}

TEST(Ramp, LowerBoundIsTestedFirstThenUpper) {
  // With crossed bounds (lower above upper) the value first goes to lower, then the upper test
  // catches it: it ends at upper.
  Ramp ramp;
  ramp_set(ramp, 0.0f, 5.0f, 1.0f, 0.5f);
  ramp_step(ramp);
  EXPECT_EQ(ramp.value, 1.0f);
  EXPECT_EQ(ramp.step, 0.0f);
}

TEST(Ramp, NotANumberGoesToTheLowerBound) {
  Ramp ramp;
  ramp_set(ramp, std::numeric_limits<float>::quiet_NaN(), -1.0f, 1.0f, 0.25f);
  ramp_step(ramp);
  EXPECT_EQ(ramp.value, -1.0f);
  EXPECT_EQ(ramp.step, 0.0f);
}

TEST(Ramp, OtherModesNeverMove) {
  for (int32_t mode : {2, -1, 100}) {
    Ramp ramp;
    ramp_set(ramp, 5.0f, 0.0f, 1.0f, 0.5f, mode);  // already outside the bounds
    for (int n = 0; n < 5; ++n) ramp_step(ramp);
    EXPECT_EQ(ramp.value, 5.0f) << "mode " << mode;
    EXPECT_EQ(ramp.step, 0.5f);
    EXPECT_EQ(ramp.mode, mode);
  }
}

TEST(Ramp, SetFormsWriteOnlyTheFieldsTheyName) {
  Ramp start;
  start.value = 9.0f;
  start.lower = -9.0f;
  start.upper = 99.0f;
  start.step = 7.0f;
  start.mode = kRampMultiplicative;

  Ramp r = start;
  ramp_set(r, 0.5f, 0.0f, 1.0f);
  EXPECT_EQ(r.value, 0.5f);
  EXPECT_EQ(r.lower, 0.0f);
  EXPECT_EQ(r.upper, 1.0f);
  EXPECT_EQ(r.step, 0.0f);
  EXPECT_EQ(r.mode, kRampAdditive);

  r = start;
  ramp_set(r, 0.5f, 0.0f, 1.0f, 0.25f);
  EXPECT_EQ(r.step, 0.25f);
  EXPECT_EQ(r.mode, kRampAdditive);

  r = start;
  ramp_set(r, 0.5f, 0.0f, 1.0f, 1.5f, kRampMultiplicative);
  EXPECT_EQ(r.step, 1.5f);
  EXPECT_EQ(r.mode, kRampMultiplicative);

  // (value, step): the bounds stay as they were, the mode becomes additive.
  r = start;
  ramp_set(r, 3.0f, -2.0f);
  EXPECT_EQ(r.value, 3.0f);
  EXPECT_EQ(r.lower, -9.0f);
  EXPECT_EQ(r.upper, 99.0f);
  EXPECT_EQ(r.step, -2.0f);
  EXPECT_EQ(r.mode, kRampAdditive);
  ramp_step(r);
  EXPECT_EQ(r.value, 1.0f);
}

TEST(Ramp, RestartsOnlyWhenSetAnew) {
  Ramp ramp;
  ramp_set(ramp, 0.9f, 0.0f, 1.0f, 0.2f);
  EXPECT_EQ(stepsToRest(ramp, 10), 1);
  EXPECT_EQ(ramp.value, 1.0f);
  ramp_set(ramp, 0.5f, 0.1f);
  EXPECT_EQ(stepsToRest(ramp, 10), 5);  // 0.6 0.7 0.8 0.9 1.0 (clamped at the fifth)
  EXPECT_EQ(ramp.value, 1.0f);
}

}  // namespace
