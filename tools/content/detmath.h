// Deterministic maths for the content generator. The pictures must come out as the same bytes on
// every machine, so nothing here calls the C library's transcendental functions (whose last bits
// differ between libraries): only +, -, *, / and sqrt, which IEEE 754 rounds the same everywhere
// (the build forbids fused multiply-adds). Accuracy is about 1e-15 relative, far beyond what an
// 8-bit picture can show; what matters is that the result is the same bit pattern everywhere.
#pragma once

#include <cstdint>

namespace dm {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.28318530717958647692;

double floor(double x);
double fract(double x);  // x - floor(x), in [0, 1)
double sqrt(double x);   // IEEE square root (correctly rounded everywhere)
double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);    // natural logarithm, x > 0
double pow(double x, double y);  // x >= 0
double atan2(double y, double x);
double atan(double x);
double acos(double x);

inline double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline double clamp01(double x) { return clamp(x, 0.0, 1.0); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double x) {
  double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}
// Nearest integer, halves away from zero; |x| < 2^31.
int iround(double x);

// ---------------------------------------------------------------------------------------------
// Hashes and a small generator of our own (no system random anywhere).
uint32_t hash32(uint32_t x);
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed);

// SplitMix64-style generator: a fixed sequence for a fixed seed.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t next();
  double uniform();                     // [0, 1)
  double range(double lo, double hi);   // [lo, hi)
  int below(int n);                     // 0 .. n-1
};

// ---------------------------------------------------------------------------------------------
// Gradient noise in 3D, result in about [-1, 1], continuous with a continuous first derivative.
double noise3(double x, double y, double z, uint32_t seed);
// Fractal sum of `octaves` noise layers, each twice the frequency and `gain` times the amplitude
// of the one before; normalised so that the result stays in about [-1, 1].
double fbm3(double x, double y, double z, int octaves, double gain, uint32_t seed);
// Noise that repeats every `period` units along x (period a positive integer): the lattice is
// wrapped, so a picture drawn with it joins seamlessly at its left and right edges.
double noise3_periodic_x(double x, double y, double z, int period, uint32_t seed);

}  // namespace dm
