#include "detmath.h"

#include <cstring>

namespace dm {

namespace {

constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kHalfPi = 1.57079632679489661923;

// 2 pi as the double nearest to it plus the part that double misses, so that reducing the
// arguments a picture generator meets (a few thousand radians at most) keeps full precision.
constexpr double kTwoPiHi = 6.28318530717958623200e+00;
constexpr double kTwoPiLo = 2.44929359829470635445e-16;

// sin and cos on [-pi/4, pi/4] by their Taylor series, 11 and 12 terms: error below 1e-17.
double sin_kernel(double x) {
  double x2 = x * x;
  double term = x, sum = x;
  for (int n = 1; n <= 11; ++n) {
    term = -term * x2 / double((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double cos_kernel(double x) {
  double x2 = x * x;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 11; ++n) {
    term = -term * x2 / double((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// Reduces x to r in [-pi/4, pi/4] and the quadrant q (0..3) with x = r + q * pi/2 (mod 2 pi).
void reduce(double x, double* r, int* q) {
  double k = floor(x / kTwoPi + 0.5);
  double y = (x - k * kTwoPiHi) - k * kTwoPiLo;  // in about [-pi, pi]
  double n = floor(y / kHalfPi + 0.5);           // -2 .. 2
  *r = (y - n * 1.57079632679489655800e+00) - n * 6.12323399573676603587e-17;
  int qi = int(n);
  *q = ((qi % 4) + 4) % 4;
}

}  // namespace

double floor(double x) {
  if (!(x > -4503599627370496.0 && x < 4503599627370496.0)) return x;  // already integral
  double t = double(int64_t(x));
  return t > x ? t - 1.0 : t;
}

double fract(double x) { return x - floor(x); }

double sqrt(double x) { return __builtin_sqrt(x); }

int iround(double x) { return x >= 0 ? int(x + 0.5) : -int(-x + 0.5); }

double sin(double x) {
  double r;
  int q;
  reduce(x, &r, &q);
  switch (q) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

double cos(double x) {
  double r;
  int q;
  reduce(x, &r, &q);
  switch (q) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
  }
}

double exp(double x) {
  if (x > 709.0) return 8.2e307;
  if (x < -745.0) return 0.0;
  double k = floor(x * kInvLn2 + 0.5);
  double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= ln2 / 2
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 16; ++n) {
    term = term * r / double(n);
    sum += term;
  }
  // Scale by 2^k through the exponent bits, in two halves so that no step overflows.
  int ki = int(k);
  int k1 = ki / 2, k2 = ki - k1;
  uint64_t b1 = uint64_t(int64_t(1023 + k1)) << 52;
  uint64_t b2 = uint64_t(int64_t(1023 + k2)) << 52;
  double s1, s2;
  std::memcpy(&s1, &b1, 8);
  std::memcpy(&s2, &b2, 8);
  return sum * s1 * s2;
}

double log(double x) {
  if (!(x > 0.0)) return -1e308;
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  int e = int((bits >> 52) & 0x7FF);
  if (e == 0) {  // subnormal: scale up first
    return log(x * 4503599627370496.0) - 36.04365338911715;
  }
  e -= 1023;
  bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
  double m;
  std::memcpy(&m, &bits, 8);  // m in [1, 2)
  if (m > 1.4142135623730951) {
    m *= 0.5;
    e += 1;
  }
  // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172
  double s = (m - 1.0) / (m + 1.0);
  double s2 = s * s, term = s, sum = 0.0;
  for (int n = 0; n < 14; ++n) {
    sum += term / double(2 * n + 1);
    term *= s2;
  }
  return 2.0 * sum + double(e) * kLn2Hi + double(e) * kLn2Lo;
}

double pow(double x, double y) {
  if (x <= 0.0) return (x == 0.0 && y > 0.0) ? 0.0 : (y == 0.0 ? 1.0 : 0.0);
  if (y == 0.0) return 1.0;
  if (y == 1.0) return x;
  if (y == 2.0) return x * x;
  if (y == 0.5) return sqrt(x);
  return exp(y * log(x));
}

double atan(double x) {
  // Reduce: atan(x) = pi/2 - atan(1/x) for |x| > 1; then halve the angle twice with
  // atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))) so that the series converges fast.
  bool neg = x < 0;
  if (neg) x = -x;
  bool inv = x > 1.0;
  if (inv) x = 1.0 / x;
  double t = x;
  for (int i = 0; i < 2; ++i) t = t / (1.0 + sqrt(1.0 + t * t));
  double t2 = t * t, term = t, sum = 0.0;
  for (int n = 0; n < 12; ++n) {
    sum += (n % 2 ? -term : term) / double(2 * n + 1);
    term *= t2;
  }
  double r = 4.0 * sum;
  if (inv) r = kHalfPi - r;
  return neg ? -r : r;
}

double atan2(double y, double x) {
  if (x == 0.0) {
    if (y > 0) return kHalfPi;
    if (y < 0) return -kHalfPi;
    return 0.0;
  }
  double a = atan(y / x);
  if (x > 0) return a;
  return y >= 0 ? a + kPi : a - kPi;
}

double acos(double x) {
  x = clamp(x, -1.0, 1.0);
  return atan2(sqrt((1.0 - x) * (1.0 + x)), x);
}

// ---------------------------------------------------------------------------------------------

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
  uint32_t h = hash32(uint32_t(x) * 0x9E3779B1u ^ seed);
  h = hash32(h ^ (uint32_t(y) * 0x85EBCA77u));
  h = hash32(h ^ (uint32_t(z) * 0xC2B2AE3Du));
  return h;
}

uint64_t Rng::next() {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Rng::uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
double Rng::range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
int Rng::below(int n) { return int(uniform() * n); }

namespace {

// One of 16 gradient directions (edges and diagonals of a cube), dotted with (x, y, z).
double grad(uint32_t h, double x, double y, double z) {
  switch (h & 15u) {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return x + z;
    case 5: return -x + z;
    case 6: return x - z;
    case 7: return -x - z;
    case 8: return y + z;
    case 9: return -y + z;
    case 10: return y - z;
    case 11: return -y - z;
    case 12: return x + y;
    case 13: return -x + y;
    case 14: return -y + z;
    default: return -y - z;
  }
}

double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double lattice_noise(double x, double y, double z, int period, uint32_t seed) {
  double fx = floor(x), fy = floor(y), fz = floor(z);
  int ix = int(fx), iy = int(fy), iz = int(fz);
  double rx = x - fx, ry = y - fy, rz = z - fz;
  double u = fade(rx), v = fade(ry), w = fade(rz);
  auto wrap = [period](int i) { return period > 0 ? ((i % period) + period) % period : i; };
  int x0 = wrap(ix), x1 = wrap(ix + 1);
  double n000 = grad(hash3(x0, iy, iz, seed), rx, ry, rz);
  double n100 = grad(hash3(x1, iy, iz, seed), rx - 1, ry, rz);
  double n010 = grad(hash3(x0, iy + 1, iz, seed), rx, ry - 1, rz);
  double n110 = grad(hash3(x1, iy + 1, iz, seed), rx - 1, ry - 1, rz);
  double n001 = grad(hash3(x0, iy, iz + 1, seed), rx, ry, rz - 1);
  double n101 = grad(hash3(x1, iy, iz + 1, seed), rx - 1, ry, rz - 1);
  double n011 = grad(hash3(x0, iy + 1, iz + 1, seed), rx, ry - 1, rz - 1);
  double n111 = grad(hash3(x1, iy + 1, iz + 1, seed), rx - 1, ry - 1, rz - 1);
  double a = mix(mix(n000, n100, u), mix(n010, n110, u), v);
  double b = mix(mix(n001, n101, u), mix(n011, n111, u), v);
  return mix(a, b, w);
}

}  // namespace

double noise3(double x, double y, double z, uint32_t seed) {
  return lattice_noise(x, y, z, 0, seed);
}

double noise3_periodic_x(double x, double y, double z, int period, uint32_t seed) {
  return lattice_noise(x, y, z, period, seed);
}

double fbm3(double x, double y, double z, int octaves, double gain, uint32_t seed) {
  double sum = 0.0, amp = 1.0, norm = 0.0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise3(x, y, z, seed + uint32_t(o) * 1013u);
    norm += amp;
    amp *= gain;
    // Turn the lattice a little between octaves so that their grid lines do not line up.
    double nx = x * 1.6 + z * 1.2, nz = -x * 1.2 + z * 1.6;
    x = nx + 3.7;
    y = y * 2.0 + 1.3;
    z = nz - 2.1;
  }
  return sum / norm;
}

}  // namespace dm
