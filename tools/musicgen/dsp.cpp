#include "dsp.h"

#include <cmath>

namespace {
constexpr double kLn2 = 0.6931471805599453;
constexpr double kHalfPi = 1.5707963267948966;
}  // namespace

double dsp_sin(double x) {
  // Reduce to [-pi, pi], then fold onto [-pi/2, pi/2] and sum the Taylor series to x^17.
  const double k = std::floor(x / kTwoPi + 0.5);
  double r = x - k * kTwoPi;
  if (r > kHalfPi) r = kPi - r;
  else if (r < -kHalfPi) r = -kPi - r;
  const double r2 = r * r;
  double term = r;
  double sum = r;
  for (int n = 1; n <= 8; ++n) {
    term *= -r2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double dsp_exp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  // x = k ln2 + r with |r| <= ln2 / 2; e^r by its series, then scaled by 2^k exactly.
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = x - k * kLn2;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 16; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double dsp_log(double x) {
  // x = m 2^e with m in [0.5, 1); ln m = 2 atanh((m - 1) / (m + 1)), |z| <= 1/3.
  int e = 0;
  const double m = std::frexp(x, &e);
  const double z = (m - 1.0) / (m + 1.0);
  const double z2 = z * z;
  double power = z;
  double sum = z;
  for (int n = 1; n <= 20; ++n) {
    power *= z2;
    sum += power / (2 * n + 1);
  }
  return 2.0 * sum + e * kLn2;
}

double dsp_tanh(double x) {
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  const double e2 = dsp_exp(2.0 * x);
  return (e2 - 1.0) / (e2 + 1.0);
}

double dsp_pow2(double x) { return dsp_exp(x * kLn2); }

uint32_t dsp_noise_next(DspNoise& noise) {
  uint32_t s = noise.state;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  noise.state = s;
  return s;
}

double dsp_noise_value(DspNoise& noise) {
  return static_cast<double>(dsp_noise_next(noise)) / 2147483648.0 - 1.0;
}

void dsp_onepole_set(DspOnePole& filter, double cutoffHz, double rate) {
  filter.coefficient = 1.0 - dsp_exp(-kTwoPi * cutoffHz / rate);
}

double dsp_onepole_low(DspOnePole& filter, double input) {
  filter.state += filter.coefficient * (input - filter.state);
  return filter.state;
}

double dsp_onepole_high(DspOnePole& filter, double input) {
  return input - dsp_onepole_low(filter, input);
}

std::vector<int8_t> dsp_quantize(const std::vector<double>& wave, double peak) {
  double largest = 0.0;
  for (double v : wave) largest = std::fmax(largest, std::fabs(v));
  std::vector<int8_t> out(wave.size(), 0);
  if (largest == 0.0) return out;
  const double scale = peak * 127.0 / largest;
  for (size_t i = 0; i < wave.size(); ++i) {
    const double v = wave[i] * scale;
    double q = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5);
    if (q > 127.0) q = 127.0;
    if (q < -128.0) q = -128.0;
    out[i] = static_cast<int8_t>(q);
  }
  return out;
}

void dsp_tune(XmSample& sample, double rate, double homeNote) {
  // Linear frequencies: note n (with relative note and finetune added) plays at
  // 8363 * 2^((n - 48) / 12) Hz, so the shift t = 12 log2(rate / 8363) + 48 - homeNote.
  const double t = 12.0 * dsp_log(rate / 8363.0) / kLn2 + 48.0 - homeNote;
  const long steps = static_cast<long>(std::floor(t * 128.0 + 0.5));  // 1/128 semitones
  const long rel = static_cast<long>(std::floor((steps + 64) / 128.0));
  sample.relativeNote = static_cast<int8_t>(rel);
  sample.finetune = static_cast<int8_t>(steps - rel * 128);  // -64..63
}

double dsp_note_of(double hz) { return 57.0 + 12.0 * dsp_log(hz / 440.0) / kLn2; }
