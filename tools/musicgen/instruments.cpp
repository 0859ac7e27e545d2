// Sound design. Every sound is computed in double precision from its formula and rounded once
// to 8 bits. Rates are the sample rates of the recordings; pitched sounds are tuned so that a
// note plays at its equal-tempered pitch (A-4 = 440 Hz), drums play unchanged at C-4.
#include "instruments.h"

#include <algorithm>
#include <cmath>

#include "dsp.h"

namespace {

constexpr double kDrumRate = 16726.0;   // 8363 x 2: C-4 is one octave up, no finetune
constexpr double kCymbalRate = 22050.0;

size_t frames(double seconds, double rate) { return static_cast<size_t>(seconds * rate); }

// A short linear fade over the last `seconds` so a one-shot ends on silence.
void fade_tail(std::vector<double>& wave, double seconds, double rate) {
  const size_t n = std::min(wave.size(), frames(seconds, rate));
  for (size_t i = 0; i < n; ++i) wave[wave.size() - 1 - i] *= static_cast<double>(i) / n;
}

XmSample make_sample(const char* name, const std::vector<double>& wave, double peak, double rate,
                     double homeNote, uint8_t panning) {
  XmSample s;
  s.name = name;
  s.data = dsp_quantize(wave, peak);
  s.volume = 64;
  s.panning = panning;
  dsp_tune(s, rate, homeNote);
  return s;
}

void loop_from(XmSample& s, size_t start) {
  s.loop = true;
  s.loopStart = static_cast<uint32_t>(start);
  s.loopLength = static_cast<uint32_t>(s.data.size() - start);
}

// Sum over h = 1..amps.size() of amps[h-1] sin(h x), by the recurrence
// sin((h+1)x) = 2 cos x sin(hx) - sin((h-1)x).
double harmonics(double x, const std::vector<double>& amps) {
  const double s1 = dsp_sin(x);
  const double c = dsp_sin(x + kPi / 2.0);
  double prev = 0.0;
  double cur = s1;
  double sum = 0.0;
  for (double a : amps) {
    sum += a * cur;
    const double next = 2.0 * c * cur - prev;
    prev = cur;
    cur = next;
  }
  return sum;
}

// Six detuned square waves: the metallic part of hats and cymbals.
double metal(double t, double scale) {
  static const double kHz[6] = {317.0, 465.0, 531.0, 613.0, 787.0, 1013.0};
  double sum = 0.0;
  for (double hz : kHz) {
    const double phase = t * hz * scale;
    sum += (phase - std::floor(phase)) < 0.5 ? 1.0 : -1.0;
  }
  return sum / 6.0;
}

XmInstrument one_shot(const char* name, XmSample sample) {
  XmInstrument ins;
  ins.name = name;
  ins.samples.push_back(std::move(sample));
  return ins;
}

XmEnvelope envelope(std::vector<XmEnvelopePoint> points, int sustain) {
  XmEnvelope e;
  e.points = std::move(points);
  e.sustain = sustain;
  return e;
}

// A long one-shot that a release should fade quickly (in about 0.16 s) rather than cut: a
// flat envelope held at its sustain point, then the fadeout.
XmInstrument fading_one_shot(const char* name, XmSample sample) {
  XmInstrument ins = one_shot(name, std::move(sample));
  ins.volumeEnvelope = envelope({{0, 64}, {1, 64}}, 1);
  ins.fadeout = 4095;
  return ins;
}


XmInstrument kick() {
  const double rate = kDrumRate;
  DspNoise noise{0x1234567u};
  DspOnePole click;
  dsp_onepole_set(click, 3000.0, rate);
  std::vector<double> w(frames(0.32, rate));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    // Pitch falls from about 200 Hz to 45 Hz within the first 100 ms.
    const double hz = 45.0 + 115.0 * dsp_exp(-t / 0.03) + 40.0 * dsp_exp(-t / 0.006);
    phase += kTwoPi * hz / rate;
    const double body = dsp_sin(phase) * dsp_exp(-t / 0.16);
    const double tick = dsp_onepole_low(click, dsp_noise_value(noise)) * dsp_exp(-t / 0.002);
    w[i] = dsp_tanh(1.6 * (body + 0.5 * tick));
  }
  fade_tail(w, 0.01, rate);
  return one_shot("kick", make_sample("kick", w, 0.97, rate, kDrumNote, 128));
}

XmInstrument snare() {
  const double rate = kDrumRate;
  DspNoise noise{0x2468ACEu};
  DspOnePole hp;
  DspOnePole lp;
  dsp_onepole_set(hp, 1200.0, rate);
  dsp_onepole_set(lp, 7000.0, rate);
  std::vector<double> w(frames(0.28, rate));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    phase += kTwoPi * (180.0 + 80.0 * dsp_exp(-t / 0.012)) / rate;
    const double body = 0.7 * dsp_sin(phase) * dsp_exp(-t / 0.05);
    const double hiss = dsp_onepole_low(lp, dsp_onepole_high(hp, dsp_noise_value(noise)));
    w[i] = dsp_tanh(1.2 * (body + 0.9 * hiss * dsp_exp(-t / 0.09)));
  }
  fade_tail(w, 0.01, rate);
  return one_shot("snare", make_sample("snare", w, 0.97, rate, kDrumNote, 120));
}

XmInstrument clap() {
  const double rate = kDrumRate;
  DspNoise noise{0x51A9C3u};
  DspOnePole hp;
  DspOnePole lp;
  dsp_onepole_set(hp, 800.0, rate);
  dsp_onepole_set(lp, 3500.0, rate);
  std::vector<double> w(frames(0.35, rate));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    // Three quick bursts 11 ms apart, then a longer tail.
    double env = 0.0;
    for (int b = 0; b < 3; ++b) {
      const double tb = t - 0.011 * b;
      if (tb >= 0.0) env = std::fmax(env, dsp_exp(-tb / 0.005));
    }
    if (t >= 0.03) env = std::fmax(env, 0.8 * dsp_exp(-(t - 0.03) / 0.1));
    w[i] = dsp_onepole_low(lp, dsp_onepole_high(hp, dsp_noise_value(noise))) * env;
  }
  fade_tail(w, 0.01, rate);
  return one_shot("clap", make_sample("clap", w, 0.95, rate, kDrumNote, 136));
}

std::vector<double> hat_wave(double seconds, double decay, uint32_t seed) {
  const double rate = kCymbalRate;
  DspNoise noise{seed};
  DspOnePole hp1;
  DspOnePole hp2;
  dsp_onepole_set(hp1, 6500.0, rate);
  dsp_onepole_set(hp2, 6500.0, rate);
  std::vector<double> w(frames(seconds, rate));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    const double src = 0.6 * metal(t, 2.0) + 0.5 * dsp_noise_value(noise);
    const double attack = std::fmin(1.0, t / 0.0008);
    w[i] = dsp_onepole_high(hp2, dsp_onepole_high(hp1, src)) * attack * dsp_exp(-t / decay);
  }
  fade_tail(w, 0.005, rate);
  return w;
}

XmInstrument hat_closed() {
  const auto w = hat_wave(0.09, 0.018, 0xC105EDu);
  return one_shot("closed hat", make_sample("closed hat", w, 0.9, kCymbalRate, kDrumNote, 156));
}

XmInstrument hat_open() {
  const auto w = hat_wave(0.5, 0.16, 0x0BE11u);
  return one_shot("open hat", make_sample("open hat", w, 0.9, kCymbalRate, kDrumNote, 164));
}

XmInstrument crash() {
  const double rate = kCymbalRate;
  DspNoise noise{0xC7A5Bu};
  DspOnePole hp1;
  DspOnePole hp2;
  dsp_onepole_set(hp1, 4000.0, rate);
  dsp_onepole_set(hp2, 3000.0, rate);
  std::vector<double> w(frames(1.4, rate));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    const double src = 0.5 * metal(t, 1.37) + 0.7 * dsp_noise_value(noise);
    const double env = 0.35 * dsp_exp(-t / 0.05) + 0.65 * dsp_exp(-t / 0.5);
    w[i] = dsp_onepole_high(hp2, dsp_onepole_high(hp1, src)) * env;
  }
  fade_tail(w, 0.2, rate);
  return fading_one_shot("crash", make_sample("crash", w, 0.95, rate, kDrumNote, 108));
}

XmInstrument tom() {
  const double rate = kDrumRate;
  const double base = 100.0;  // Hz at the sample's own rate; the instrument is pitched
  DspNoise noise{0x7077u};
  std::vector<double> w(frames(0.6, rate));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    phase += kTwoPi * base * (1.0 + 0.5 * dsp_exp(-t / 0.04)) / rate;
    const double body = dsp_sin(phase) * dsp_exp(-t / 0.22);
    w[i] = dsp_tanh(1.3 * (body + 0.15 * dsp_noise_value(noise) * dsp_exp(-t / 0.01)));
  }
  fade_tail(w, 0.02, rate);
  return one_shot("tom", make_sample("tom", w, 0.97, rate, dsp_note_of(base), 128));
}

// Noise through two low-passes whose cut-off climbs from 200 Hz to 8 kHz, swelling up: one bar
// (16 rows at 0.12 s) long.
XmInstrument riser() {
  const double rate = kDrumRate;
  const double length = 1.92;
  DspNoise noise{0x815E4u};
  DspOnePole lp1;
  DspOnePole lp2;
  std::vector<double> w(frames(length, rate));
  for (size_t i = 0; i < w.size(); ++i) {
    const double u = (i / rate) / length;
    const double cutoff = 200.0 * dsp_exp(u * dsp_log(40.0));
    dsp_onepole_set(lp1, cutoff, rate);
    dsp_onepole_set(lp2, cutoff, rate);
    const double v = dsp_onepole_low(lp2, dsp_onepole_low(lp1, dsp_noise_value(noise)));
    // Low cut-offs take energy out of the noise; the amplitude makes up for part of it.
    w[i] = v * (0.15 + 0.85 * u * u) * (1.0 + 3.0 * (1.0 - u));
  }
  fade_tail(w, 0.01, rate);
  return fading_one_shot("riser", make_sample("riser", w, 0.9, rate, kDrumNote, 128));
}

// A periodic sound whose tone darkens over its first cycles and then loops one cycle:
// `cycles` evolving cycles of `period` samples, harmonic h of cycle c weighted by
// weight(h) e^(-(h - 1) d(c)) with d(c) = d0 + d1 (1 - e^(-c / tau)).
std::vector<double> evolving_wave(int period, int cycles, int harmonicCount, double d0, double d1,
                                  double tau, double (*weight)(int)) {
  std::vector<double> w(static_cast<size_t>(period) * (cycles + 1));
  std::vector<double> amps(harmonicCount);
  for (size_t i = 0; i < w.size(); ++i) {
    const double c = std::fmin(static_cast<double>(i) / period, static_cast<double>(cycles));
    const double d = d0 + d1 * (1.0 - dsp_exp(-c / tau));
    for (int h = 1; h <= harmonicCount; ++h) amps[h - 1] = weight(h) * dsp_exp(-(h - 1) * d);
    const double x = kTwoPi * static_cast<double>(i % period) / period;
    w[i] = harmonics(x, amps);
  }
  return w;
}

double bass_weight(int h) { return (h == 1 ? 1.6 : 1.0) / h; }

XmInstrument bass() {
  const int period = 128;
  const int cycles = 24;
  const double pitch = 55.0;  // A-1 at the sample's own rate
  const double rate = pitch * period;
  const auto w = evolving_wave(period, cycles, 40, 0.03, 0.22, 5.0, bass_weight);
  XmSample s = make_sample("bass", w, 0.95, rate, dsp_note_of(pitch), 128);
  loop_from(s, static_cast<size_t>(period) * cycles);
  XmInstrument ins;
  ins.name = "bass";
  ins.samples.push_back(std::move(s));
  ins.volumeEnvelope = envelope({{0, 64}, {4, 56}, {24, 44}}, 2);
  ins.fadeout = 3000;
  return ins;
}

double pluck_weight(int h) { return (h % 2 ? 1.0 : 0.6) / h; }

XmInstrument pluck() {
  const int period = 32;
  const int cycles = 48;
  const double pitch = 440.0;
  const double rate = pitch * period;
  const auto w = evolving_wave(period, cycles, 15, 0.04, 0.45, 12.0, pluck_weight);
  XmSample s = make_sample("pluck", w, 0.95, rate, dsp_note_of(pitch), 84);
  loop_from(s, static_cast<size_t>(period) * cycles);
  XmInstrument ins;
  ins.name = "pluck";
  ins.samples.push_back(std::move(s));
  ins.volumeEnvelope = envelope({{0, 64}, {3, 44}, {12, 22}, {30, 8}, {60, 0}}, -1);
  ins.fadeout = 2000;
  return ins;
}

// Detuned voices in one seamless loop: over `length` samples voice j makes exactly
// cyclesPerLoop + j - (voices - 1) / 2 cycles, so the loop closes and the voices beat once per
// loop. Harmonic h has the amplitude amp(h).
std::vector<double> chorus_loop(int length, int cyclesPerLoop, const std::vector<double>& amps,
                                const std::vector<double>& voiceOffsets) {
  std::vector<double> w(static_cast<size_t>(length), 0.0);
  const int voices = static_cast<int>(voiceOffsets.size());
  for (int j = 0; j < voices; ++j) {
    const double cycles = cyclesPerLoop + j - (voices - 1) / 2.0;
    for (int i = 0; i < length; ++i) {
      const double x = kTwoPi * (cycles * i / length + voiceOffsets[j]);
      w[i] += harmonics(x, amps);
    }
  }
  return w;
}

XmSample pad_sample(const char* name, int period, double pitch, int harmonicCount) {
  const int cyclesPerLoop = 200;  // neighbours 1/200 apart: 8.6 cents
  std::vector<double> amps(harmonicCount);
  for (int h = 1; h <= harmonicCount; ++h) amps[h - 1] = dsp_exp(-h / 7.0) / h;
  const auto w = chorus_loop(period * cyclesPerLoop, cyclesPerLoop, amps, {0.0, 0.33, 0.71});
  XmSample s = make_sample(name, w, 0.9, pitch * period, dsp_note_of(pitch), 128);
  loop_from(s, 0);
  return s;
}

// Two samples: a fuller one for low notes and one with fewer harmonics from C-4 up.
XmInstrument pad() {
  XmInstrument ins;
  ins.name = "pad";
  ins.samples.push_back(pad_sample("pad low", 64, 110.0, 30));
  ins.samples.push_back(pad_sample("pad high", 32, 220.0, 15));
  for (int n = 48; n < 96; ++n) ins.keymap[n] = 1;
  ins.volumeEnvelope = envelope({{0, 0}, {18, 64}, {40, 54}}, 2);
  ins.fadeout = 500;
  return ins;
}

XmSample lead_sample(uint8_t panning) {
  const int period = 32;
  const double pitch = 440.0;
  const int harmonicCount = 15;
  const double duty = 0.32;
  std::vector<double> amps(harmonicCount);
  for (int h = 1; h <= harmonicCount; ++h) amps[h - 1] = dsp_sin(kPi * h * duty) / h;
  // Two voices 1/256 apart (6.8 cents).
  const auto w = chorus_loop(period * 256, 256, amps, {0.0, 0.4});
  XmSample s = make_sample("lead", w, 0.9, pitch * period, dsp_note_of(pitch), panning);
  loop_from(s, 0);
  return s;
}

XmInstrument lead_like(const char* name, uint8_t panning) {
  XmInstrument ins;
  ins.name = name;
  ins.samples.push_back(lead_sample(panning));
  ins.volumeEnvelope = envelope({{0, 0}, {2, 64}, {14, 60}}, 2);
  ins.fadeout = 1500;
  ins.vibratoType = 0;
  ins.vibratoSweep = 30;
  ins.vibratoDepth = 3;
  ins.vibratoRate = 9;
  return ins;
}

// A struck bar: three harmonic partials that fix the pitch and two stretched ones for the
// metal, each with its own decay.
XmInstrument bell() {
  const double rate = kDrumRate;
  const double pitch = 880.0;
  static const double kRatio[5] = {1.0, 2.0, 3.0, 4.2, 5.4};
  static const double kAmp[5] = {1.0, 0.45, 0.25, 0.2, 0.12};
  static const double kDecay[5] = {1.1, 0.7, 0.45, 0.25, 0.15};
  std::vector<double> w(frames(1.3, rate));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    double v = 0.0;
    for (int p = 0; p < 5; ++p) v += kAmp[p] * dsp_sin(kTwoPi * pitch * kRatio[p] * t) * dsp_exp(-t / kDecay[p]);
    w[i] = v * std::fmin(1.0, t / 0.002);
  }
  fade_tail(w, 0.05, rate);
  return fading_one_shot("bell", make_sample("bell", w, 0.95, rate, dsp_note_of(pitch), 170));
}

}  // namespace

std::vector<XmInstrument> instruments_build() {
  std::vector<XmInstrument> all;
  all.push_back(kick());
  all.push_back(snare());
  all.push_back(clap());
  all.push_back(hat_closed());
  all.push_back(hat_open());
  all.push_back(crash());
  all.push_back(tom());
  all.push_back(riser());
  all.push_back(bass());
  all.push_back(pad());
  all.push_back(lead_like("lead", 104));
  all.push_back(lead_like("lead echo", 184));
  all.push_back(pluck());
  all.push_back(bell());
  return all;
}
