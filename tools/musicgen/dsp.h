// Sound-building helpers of musicgen: deterministic maths, a fixed noise generator, simple
// filters, and the conversion of a waveform into a tuned 8-bit sample.
//
// The maths functions use only additions, multiplications, divisions, floor, frexp and ldexp,
// which IEEE-754 defines exactly, so the samples are the same bytes on every machine (the C
// library's sin and exp may differ in the last bit between systems).
#pragma once

#include <cstdint>
#include <vector>

#include "musicgen.h"

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

double dsp_sin(double x);    // |error| < 1e-11 for |x| < 1e6
double dsp_exp(double x);    // relative error < 1e-14
double dsp_log(double x);    // natural logarithm, x > 0
double dsp_tanh(double x);
double dsp_pow2(double x);   // 2 to the power x

// Noise: xorshift32 with a fixed non-zero seed per sound.
struct DspNoise {
  uint32_t state;
};
uint32_t dsp_noise_next(DspNoise& noise);
double dsp_noise_value(DspNoise& noise);  // uniform in [-1, 1)

// One-pole low-pass; the high-pass output is input minus the low-pass output.
struct DspOnePole {
  double coefficient = 0.0;  // 1 - e^(-2 pi fc / rate)
  double state = 0.0;
};
void dsp_onepole_set(DspOnePole& filter, double cutoffHz, double rate);
double dsp_onepole_low(DspOnePole& filter, double input);
double dsp_onepole_high(DspOnePole& filter, double input);

// Scales the waveform so that its largest magnitude becomes `peak` (0..1) and rounds it to
// signed 8-bit (x 127, halves away from zero). A silent waveform gives zeros.
std::vector<int8_t> dsp_quantize(const std::vector<double>& wave, double peak);

// Sets relative note and finetune (rounded to 1/128 semitone) so that note `homeNote`
// (0-based, C-0 = 0, C-4 = 48; may be fractional) plays the data at `rate` samples a second
// with linear frequencies.
void dsp_tune(XmSample& sample, double rate, double homeNote);

// The note (0-based, fractional) whose equal-tempered pitch, A-4 = 440 Hz = note 57, is `hz`.
double dsp_note_of(double hz);
