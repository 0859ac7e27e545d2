// The generator's own maths must agree with the usual functions closely (the pictures depend on
// them) while being computed from +, -, *, / and sqrt only.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "detmath.h"

namespace {

// Pairs a function under test with its reference and the closed range [lo, hi] it is sampled over.
struct MathCase {
  const char* name;
  std::function<double(double)> ours;
  std::function<double(double)> reference;
  double lo, hi;
};

TEST(DetMath, AgreesWithTheLibraryOverItsRange) {
  const MathCase cases[] = {
      {"sin", dm::sin, [](double x) { return std::sin(x); }, -300.0, 300.0},
      {"cos", dm::cos, [](double x) { return std::cos(x); }, -300.0, 300.0},
      {"exp", dm::exp, [](double x) { return std::exp(x); }, -40.0, 40.0},
      {"log", dm::log, [](double x) { return std::log(x); }, 1e-6, 1e6},
      {"atan", dm::atan, [](double x) { return std::atan(x); }, -50.0, 50.0},
      {"acos", dm::acos, [](double x) { return std::acos(x); }, -1.0, 1.0},
      {"floor", dm::floor, [](double x) { return std::floor(x); }, -1000.5, 1000.5},
      {"pow1.7", [](double x) { return dm::pow(x, 1.7); }, [](double x) { return std::pow(x, 1.7); }, 0.0, 30.0},
  };
  for (const MathCase& c : cases) {
    for (int i = 0; i <= 4000; ++i) {
      // Takes 4001 evenly spaced samples, both ends included; for sin, i = 2000 gives x = 0.
      double x = c.lo + (c.hi - c.lo) * i / 4000.0;
      double want = c.reference(x), got = c.ours(x);
      // The tolerance is absolute 1e-12 while |want| < 1 and relative above that; exp(40) ≈
      // 2.35e17 allows about 2.35e5.
      EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << c.name << "(" << x << ")";
    }
  }
}

TEST(DetMath, Atan2CoversEveryQuadrantAndTheAxes) {
  // Arguments follow std::atan2(y, x), so each pair's first value is y.
  const double pts[][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {3, -0.001}, {-3, -0.001}};
  for (const auto& p : pts)
    EXPECT_NEAR(dm::atan2(p[0], p[1]), std::atan2(p[0], p[1]), 1e-13) << p[0] << "," << p[1];
}

TEST(DetMath, NoiseRepeatsAlongXWhenPeriodicAndStaysBounded) {
  for (int i = 0; i < 200; ++i) {
    double x = i * 0.37, y = i * 0.11, z = 0.5;
    // A period of 8 along x means shifting x by 8.0 must give the same value.
    double a = dm::noise3_periodic_x(x, y, z, 8, 3u), b = dm::noise3_periodic_x(x + 8.0, y, z, 8, 3u);
    EXPECT_NEAR(a, b, 1e-9);
    EXPECT_LE(std::fabs(dm::fbm3(x, y, z, 5, 0.5, 9u)), 1.0);
  }
}

TEST(DetMath, GeneratorIsAFixedSequenceForAFixedSeed) {
  dm::Rng a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    // Fails the test if seed 43 never yields a different value, which catches a seed that is
    // ignored.
    differs |= x != c.next();
  }
  EXPECT_TRUE(differs);
}

}  // namespace
