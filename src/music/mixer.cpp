// Software mixer: 8-bit samples into 16-bit stereo.
//
// Positions are 32.32 fixed point byte offsets into the sample; the step is the playing rate over
// the output rate in the same format, negative while a back-and-forth loop runs backwards.
// A voice is mixed in runs: the run length is worked out before the run so that every tap the
// interpolation reads lies inside the sample and inside the loop being played, and the inner loop
// then only fetches, multiplies and adds (one loop per interpolation and ramp state, picked from
// a table). The few frames next to a loop point or the sample's end go through a slow path that
// reads every tap through the loop's mapping, so interpolation sees the loop's continuation.
//
// Gains are Q14 (16384 = unity); during a ramp they are carried as 16.16 fixed point of Q14.
// Every channel owns one voice at a time; a sound that is cut or replaced while audible moves to
// a spare voice and fades out there, so neither the cut nor the new start clicks.
//
// The inner loops here are the plain C++ reference; x86-64 builds add SSE2 and AVX2 loops
// (mixer_simd.cpp) that give the same sums, picked per mixer (mixer_set_simd).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "mixer_private.h"

using mixer_detail::Cubic;
using mixer_detail::CubicTable;
using mixer_detail::Kernel;
using mixer_detail::KernelSet;
using mixer_detail::Linear;
using mixer_detail::linearValue;
using mixer_detail::mixRampFrames;
using mixer_detail::mixSteadyFrames;
using mixer_detail::kCubicPhaseBits;
using mixer_detail::kSincPhaseBits;
using mixer_detail::kSincTaps;
using mixer_detail::Sinc;
using mixer_detail::SincTable;
using mixer_detail::Voice;

namespace {

constexpr int kVoices = 2 * kMixerChannels;
constexpr int kBlockFrames = 1024;  // frames mixed per pass over the voices
constexpr int64_t kOne = int64_t(1) << 32;
constexpr int64_t kHalf = int64_t(1) << 31;

// Rounds a row of weights to Q14 so that the row sums to exactly 16384.
void normaliseRow(int16_t* row, const double* w, int taps, int centre) {
  int sum = 0;
  for (int k = 0; k < taps; ++k) {
    row[k] = static_cast<int16_t>(std::lround(w[k] * 16384.0));
    sum += row[k];
  }
  row[centre] = static_cast<int16_t>(row[centre] + (16384 - sum));
}

CubicTable buildCubicTable() {
  CubicTable table;
  {
    auto& rows = table.rows;
    for (int p = 0; p < (1 << kCubicPhaseBits); ++p) {
      const double t = p / double(1 << kCubicPhaseBits);
      const double t2 = t * t, t3 = t2 * t;
      const double w[4] = {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0,
                           -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2};
      normaliseRow(rows[p], w, 4, t < 0.5 ? 1 : 2);
    }
  }
  return table;
}

SincTable buildSincTable() {
  SincTable table;
  {
    auto& rows = table.rows;
    const double pi = 3.14159265358979323846;
    for (int p = 0; p < (1 << kSincPhaseBits); ++p) {
      const double t = p / double(1 << kSincPhaseBits);
      double w[kSincTaps];
      double sum = 0.0;
      for (int k = 0; k < kSincTaps; ++k) {
        const double x = (k - 3) - t;  // taps at offsets -3..+4 from the position's integer part
        const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x * 0.97) / (pi * x * 0.97);
        // Blackman window over the 8-tap span
        const double u = (x + 4.0) / 8.0;
        const double win = 0.42 - 0.5 * std::cos(2 * pi * u) + 0.08 * std::cos(4 * pi * u);
        w[k] = s * win;
        sum += w[k];
      }
      for (double& v : w) v /= sum;
      normaliseRow(rows[p], w, kSincTaps, t < 0.5 ? 3 : 4);
    }
  }
  return table;
}

}  // namespace

const CubicTable& mixer_detail::cubicTable() {
  static const CubicTable t = buildCubicTable();
  return t;
}

const SincTable& mixer_detail::sincTable() {
  static const SincTable t = buildSincTable();
  return t;
}

namespace {

using mixer_detail::cubicTable;
using mixer_detail::sincTable;

void prepareFilter(MixerInterpolation i) {
  if (i == MixerInterpolation::kCubic) cubicTable();
  if (i == MixerInterpolation::kSinc) sincTable();
}

struct Channel {
  int voice = -1;
  int32_t targetL = 0, targetR = 0;  // Q14 gains from level and pan
  uint32_t rate = 0;
};

// ---- Taps ----------------------------------------------------------------------------------

// Sample value (centred, -128..127) at byte index j of the voice's continuation: indices past
// a loop end continue in the loop (mirrored for back-and-forth), indices past the end of an
// unlooped sample or before its start are silence.
inline int tapAt(const Voice& v, int64_t j) {
  if (v.loopType != 0) {
    const int64_t ls = v.loopStart, le = v.loopEnd, len = le - ls;
    if (j >= le || (j < ls && v.looped)) {
      int64_t k = (j - ls) % (v.loopType == 2 ? 2 * len : len);
      if (k < 0) k += (v.loopType == 2 ? 2 * len : len);
      if (v.loopType == 2 && k >= len) k = 2 * len - 1 - k;
      j = ls + k;
    }
  }
  if (j < 0 || j >= int64_t(v.length)) return 0;
  return int(v.data[j]) - 128;
}

// ---- Inner loops ---------------------------------------------------------------------------
// Preconditions (established by the run computation): every tap of every frame lies inside
// [0, length) and inside the loop's straight part, so the loops read data[] directly.

// Steady gain, both sides.
template <class Interp>
void mixSteady(Voice& v, int32_t* acc, int frames) {
  v.pos = mixSteadyFrames<Interp, 2>(v.data, v.pos, v.step, v.gainL >> 16, v.gainR >> 16, acc, 0, frames);
}

// Steady gain on one side only (Side 0 left, 1 right): channels panned fully to one side.
template <class Interp, int Side>
void mixOneSide(Voice& v, int32_t* acc, int frames) {
  const int32_t gl = Side == 0 ? v.gainL >> 16 : 0, gr = Side == 1 ? v.gainR >> 16 : 0;
  v.pos = mixSteadyFrames<Interp, Side>(v.data, v.pos, v.step, gl, gr, acc, 0, frames);
}

template <class Interp>
void mixRamp(Voice& v, int32_t* acc, int frames) {
  v.pos = mixRampFrames<Interp>(v.data, v.pos, v.step, v.gainL, v.gainR, v.deltaL, v.deltaR, acc, 0,
                                frames);
}

void advanceOnly(Voice& v, int32_t*, int frames) { v.pos += v.step * frames; }

template <class Interp>
constexpr KernelSet kernelsOf() {
  return {mixSteady<Interp>, mixOneSide<Interp, 0>, mixOneSide<Interp, 1>, mixRamp<Interp>,
          Interp::kLeft, Interp::kRight};
}

// The plain loops, by interpolation.
constexpr KernelSet kPlainKernels[3] = {kernelsOf<Linear>(), kernelsOf<Cubic>(),
                                        kernelsOf<Sinc>()};

Kernel pickKernel(const KernelSet& ks, const Voice& v) {
  if (v.rampLeft > 0) return ks.ramp;
  if (v.gainL == 0 && v.gainR == 0) return advanceOnly;  // silent: only the position moves
  if (v.gainR == 0) return ks.left;
  if (v.gainL == 0) return ks.right;
  return ks.steady;
}

}  // namespace

struct Mixer {
  int rate = 44100;
  int channelCount = 0;
  int32_t amp = 16384;  // Q14 gain of a full-level channel panned to one side
  int rampFrames = 64;
  MixerInterpolation interpolation = MixerInterpolation::kLinear;
  MixerSimd simd = MixerSimd::kNone;
  const KernelSet* kernels = nullptr;  // the loops of the interpolation at the level
  Channel channels[kMixerChannels];
  Voice voices[kVoices];
  int32_t acc[2 * kBlockFrames];
};

namespace {

// The vector loops of the mixer's interpolation at its level, or the plain ones.
void pickKernels(Mixer* m) {
  const KernelSet* vector = mixer_detail::vectorKernels(m->interpolation, m->simd);
  m->kernels = vector != nullptr ? vector : &kPlainKernels[int(m->interpolation)];
}

int64_t stepFor(const Mixer* m, uint32_t rateHz) {
  return int64_t((uint64_t(rateHz) << 32) / uint64_t(m->rate));
}

bool audible(const Voice& v) {
  return v.active && (v.gainL != 0 || v.gainR != 0 || v.targetL != 0 || v.targetR != 0);
}

void rampTo(const Mixer* m, Voice& v, int32_t tl, int32_t tr) {
  v.targetL = tl;
  v.targetR = tr;
  const int32_t curL = v.gainL >> 16, curR = v.gainR >> 16;
  if (curL == tl && curR == tr && (v.gainL & 0xFFFF) == 0 && (v.gainR & 0xFFFF) == 0) {
    v.rampLeft = 0;
    return;
  }
  v.rampLeft = m->rampFrames;
  v.deltaL = int32_t((int64_t(tl) * 65536 - v.gainL) / m->rampFrames);
  v.deltaR = int32_t((int64_t(tr) * 65536 - v.gainR) / m->rampFrames);
}

void finishRamp(Voice& v) {
  v.rampLeft = 0;
  v.gainL = v.targetL * 65536;
  v.gainR = v.targetR * 65536;
  if (v.ghost && v.targetL == 0 && v.targetR == 0) {
    v.active = false;
    v.ghost = false;
  }
}

// Sets the loop a voice plays (first loop, or the second one after a release).
void selectLoop(Voice& v, int type, uint32_t start, uint32_t end) {
  if (type == 0 || end <= start || end > v.length) {
    v.loopType = 0;
    return;
  }
  v.loopType = type == 2 ? 2 : 1;
  v.loopStart = start;
  v.loopEnd = end;
}

// Brings a position that has passed a loop point back into the loop, or ends an unlooped sound
// that has passed its end. Returns false when the sound ended.
bool normalise(Voice& v) {
  const int64_t pos = v.pos;
  if (v.loopType == 0) {
    if (pos >= int64_t(v.length) * kOne || pos < 0) return false;
    return true;
  }
  const int64_t ls = int64_t(v.loopStart) * kOne, le = int64_t(v.loopEnd) * kOne;
  const int64_t len = le - ls;
  if (v.loopType == 1) {
    if (pos >= le) {
      v.pos = ls + (pos - le) % len;
      v.looped = true;
    } else if (v.step < 0 && pos < ls) {
      v.pos = le - 1 - (ls - 1 - pos) % len;
      v.looped = true;
    }
    return true;
  }
  // Back and forth: the loop mirrors about ls - 1/2 and le - 1/2, so the first and last bytes
  // of the loop are each played twice at a turn, as the tap mapping assumes.
  const int64_t a = ls - kHalf, b = le - kHalf, period = 2 * len;
  const bool forward = v.step >= 0;
  if ((forward && pos >= b) || (!forward && pos < a)) {
    int64_t u = forward ? pos - a : period - (pos - a);
    u %= period;
    if (u < 0) u += period;
    const int64_t mag = v.step < 0 ? -v.step : v.step;
    if (u < len) {
      v.pos = a + u;
      v.step = mag;
    } else {
      v.pos = a + period - u;
      v.step = -mag;
    }
    v.looped = true;
  }
  return true;
}

// Frames from the voice's position for which the fast loops may run (every tap in range).
int safeFrames(const Voice& v, int left, int right, int limit) {
  const int64_t pos = v.pos;
  const int64_t idx = pos >> 32;
  int64_t lo = 0, hi = v.length;  // taps must lie in [lo, hi)
  if (v.loopType != 0) {
    hi = std::min<int64_t>(hi, v.loopEnd);
    // once the loop has turned, taps left of its start continue in the loop
    if (v.looped) lo = v.loopStart;
  }
  if (idx - left < lo || idx + right >= hi) return 0;
  if (v.step == 0) return limit;
  if (v.step > 0) {
    const int64_t stop = (hi - right) * kOne;  // first position whose right tap leaves the range
    const int64_t n = (stop - pos + v.step - 1) / v.step;
    return int(std::min<int64_t>(n, limit));
  }
  const int64_t floorPos = (lo + left) * kOne;  // lowest position whose left tap stays in range
  const int64_t n = (pos - floorPos) / (-v.step) + 1;
  return int(std::min<int64_t>(n, limit));
}

int slowFetch(const Voice& v, MixerInterpolation interp) {
  const int64_t i = v.pos >> 32;
  const uint32_t frac = uint32_t(v.pos);
  switch (interp) {
    case MixerInterpolation::kLinear: {
      return linearValue(tapAt(v, i), tapAt(v, i + 1), frac);
    }
    case MixerInterpolation::kCubic: {
      const int16_t* c = cubicTable().rows[frac >> (32 - kCubicPhaseBits)];
      int sum = 0;
      for (int k = 0; k < 4; ++k) sum += c[k] * tapAt(v, i - 1 + k);
      return sum >> 6;
    }
    case MixerInterpolation::kSinc: {
      const int16_t* c = sincTable().rows[frac >> (32 - kSincPhaseBits)];
      int sum = 0;
      for (int k = 0; k < kSincTaps; ++k) sum += c[k] * tapAt(v, i - 3 + k);
      return sum >> 6;
    }
  }
  return 0;
}

// Mixes (acc != null) or advances one voice over frames.
void runVoice(Mixer* m, Voice& v, int32_t* acc, int frames) {
  const KernelSet& ks = *m->kernels;
  int done = 0;
  while (done < frames && v.active) {
    int want = frames - done;
    if (v.rampLeft > 0) want = std::min(want, v.rampLeft);
    const int n = safeFrames(v, ks.leftTaps, ks.rightTaps, want);
    if (n > 0) {
      if (acc == nullptr) {
        advanceOnly(v, nullptr, n);
        if (v.rampLeft > 0) {
          v.gainL += v.deltaL * n;
          v.gainR += v.deltaR * n;
        }
      } else {
        pickKernel(ks, v)(v, acc + 2 * done, n);
      }
      done += n;
      if (v.rampLeft > 0) {
        v.rampLeft -= n;
        if (v.rampLeft == 0) finishRamp(v);
      }
      continue;
    }
    // One frame next to a loop point or the end: taps through the loop's mapping.
    if (acc != nullptr) {
      const int s = slowFetch(v, m->interpolation);
      acc[2 * done] += (s * (v.gainL >> 16)) >> 14;
      acc[2 * done + 1] += (s * (v.gainR >> 16)) >> 14;
    }
    if (v.rampLeft > 0) {
      v.gainL += v.deltaL;
      v.gainR += v.deltaR;
      if (--v.rampLeft == 0) finishRamp(v);
    }
    v.pos += v.step;
    ++done;
    if (!normalise(v)) {
      v.active = false;
      v.ghost = false;
    }
  }
}

int freeVoice(Mixer* m) {
  for (int i = 0; i < kVoices; ++i)
    if (!m->voices[i].active) return i;
  // Every voice busy: take the ghost closest to silence.
  int best = -1;
  for (int i = 0; i < kVoices; ++i)
    if (m->voices[i].ghost && (best < 0 || m->voices[i].rampLeft < m->voices[best].rampLeft))
      best = i;
  return best;
}

// Moves the channel's sound, if audible, to a fade-out; the channel is left without a voice.
void retire(Mixer* m, Channel& c, int channel) {
  if (c.voice < 0) return;
  Voice& v = m->voices[c.voice];
  c.voice = -1;
  // A voice that ended by itself may belong to another channel by now.
  if (v.channel != channel || v.ghost) return;
  if (!audible(v)) {
    v.active = false;
    return;
  }
  v.ghost = true;
  v.channel = -1;
  rampTo(m, v, 0, 0);
}

Voice* channelVoice(Mixer* m, int channel) {
  if (channel < 0 || channel >= m->channelCount) return nullptr;
  const int vi = m->channels[channel].voice;
  if (vi < 0) return nullptr;
  Voice& v = m->voices[vi];
  if (!v.active || v.ghost || v.channel != channel) return nullptr;
  return &v;
}

}  // namespace

Mixer* mixer_create(int rate, int channels, MixerInterpolation interpolation,
                    std::string* why) {
  if (rate < kMixerMinRate || rate > kMixerMaxRate) {
    if (why) *why = "mixing rate outside 8000..48000 Hz";
    return nullptr;
  }
  if (channels < 1 || channels > kMixerChannels) {
    if (why) *why = "channel count outside 1..32";
    return nullptr;
  }
  prepareFilter(interpolation);
  Mixer* m = new Mixer;
  m->rate = rate;
  m->channelCount = channels;
  m->interpolation = interpolation;
  m->simd = mixerSimdBest();
  pickKernels(m);
  // Mixing level: a full-level channel panned to one side reaches half of full scale with up to
  // 4 channels, less with more channels (by the fourth root of the count), so that typical
  // modules keep headroom and rarely saturate.
  const double amp = 0.5 * std::pow(4.0 / std::max(channels, 4), 0.25);
  // Q14, below 8192 so that 4 x gain fits the 16-bit lanes of the vector loop
  m->amp = std::min<int32_t>(8191, int32_t(std::lround(amp * 16384.0)));
  // Ramps of about 1.5 ms.
  m->rampFrames = std::max(8, rate * 3 / 2000);
  return m;
}

void mixer_destroy(Mixer* mixer) { delete mixer; }

int mixer_rate(const Mixer* mixer) { return mixer->rate; }

int mixer_ramp_frames(const Mixer* mixer) { return mixer->rampFrames; }

void mixer_set_interpolation(Mixer* mixer, MixerInterpolation interpolation) {
  prepareFilter(interpolation);
  mixer->interpolation = interpolation;
  pickKernels(mixer);
}

void mixer_set_simd(Mixer* mixer, MixerSimd level) {
  mixer->simd = mixerSimdAvailable(level) ? level : MixerSimd::kNone;
  pickKernels(mixer);
}

MixerSimd mixer_simd(const Mixer* mixer) { return mixer->simd; }

void mixer_channel_start(Mixer* m, int channel, const SampleInfo* sample, uint32_t offset) {
  if (channel < 0 || channel >= m->channelCount) return;
  Channel& c = m->channels[channel];
  retire(m, c, channel);
  if (sample == nullptr || sample->data == nullptr || sample->length == 0 ||
      offset >= sample->length)
    return;
  const int vi = freeVoice(m);
  if (vi < 0) return;
  Voice& v = m->voices[vi];
  v = Voice{};
  v.sample = sample;
  v.data = sample->data;
  v.length = sample->length;
  v.pos = int64_t(offset) * kOne;
  v.rate = c.rate;
  v.step = stepFor(m, c.rate);
  v.active = true;
  v.channel = channel;
  selectLoop(v, sample->loop1Type, sample->loop1Start, sample->loop1End);
  normalise(v);
  c.voice = vi;
  rampTo(m, v, c.targetL, c.targetR);
}

void mixer_channel_set_sample(Mixer* m, int channel, const SampleInfo* sample) {
  if (channel < 0 || channel >= m->channelCount) return;
  Channel& c = m->channels[channel];
  Voice* v = channelVoice(m, channel);
  if (sample == nullptr || sample->data == nullptr || sample->length == 0) {
    retire(m, c, channel);
    return;
  }
  if (v == nullptr) {
    if (sample->loopMode == kGmLoopRestartInLoop && sample->loop1Type != 0)
      mixer_channel_start(m, channel, sample, sample->loop1Start);
    return;
  }
  if (v->sample == sample) return;
  const uint32_t at = uint32_t(v->pos >> 32);
  if (at >= sample->length) {
    retire(m, c, channel);
    return;
  }
  v->sample = sample;
  v->data = sample->data;
  v->length = sample->length;
  v->released = false;
  v->looped = false;
  if (v->step < 0) v->step = -v->step;
  selectLoop(*v, sample->loop1Type, sample->loop1Start, sample->loop1End);
  if (!normalise(*v)) retire(m, c, channel);
}

void mixer_channel_set_rate(Mixer* m, int channel, uint32_t rateHz) {
  if (channel < 0 || channel >= m->channelCount) return;
  Channel& c = m->channels[channel];
  c.rate = rateHz;
  Voice* v = channelVoice(m, channel);
  if (v == nullptr || v->rate == rateHz) return;
  v->rate = rateHz;
  const int64_t step = stepFor(m, rateHz);
  v->step = v->step < 0 ? -step : step;
}

void mixer_channel_set_level(Mixer* m, int channel, int32_t level, int pan) {
  if (channel < 0 || channel >= m->channelCount) return;
  level = std::clamp<int32_t>(level, 0, 65536);
  pan = std::clamp(pan, 0, 256);
  Channel& c = m->channels[channel];
  const int64_t g = int64_t(level) * m->amp >> 16;  // Q14
  const int32_t tl = int32_t(g * (256 - pan) >> 8), tr = int32_t(g * pan >> 8);
  if (tl == c.targetL && tr == c.targetR) return;
  c.targetL = tl;
  c.targetR = tr;
  Voice* v = channelVoice(m, channel);
  if (v != nullptr) rampTo(m, *v, tl, tr);
}

void mixer_channel_release(Mixer* m, int channel) {
  Voice* v = channelVoice(m, channel);
  if (v == nullptr || v->released) return;
  const SampleInfo* s = v->sample;
  if (s->loopMode != kGmLoopReleaseToSecond && s->loopMode != kGmLoopReleaseToSecondToo) {
    retire(m, m->channels[channel], channel);
    return;
  }
  v->released = true;
  if (v->step < 0) v->step = -v->step;
  v->looped = false;
  selectLoop(*v, s->loop2Type, s->loop2Start, s->loop2End);
  if (v->loopType != 0 && v->pos >= int64_t(v->loopEnd) * kOne) v->looped = true;
  if (!normalise(*v)) retire(m, m->channels[channel], channel);
}

void mixer_channel_stop(Mixer* m, int channel) {
  if (channel < 0 || channel >= m->channelCount) return;
  retire(m, m->channels[channel], channel);
}

bool mixer_channel_playing(const Mixer* m, int channel) {
  return channelVoice(const_cast<Mixer*>(m), channel) != nullptr;
}

uint32_t mixer_channel_position(const Mixer* m, int channel) {
  const Voice* v = channelVoice(const_cast<Mixer*>(m), channel);
  return v ? uint32_t(v->pos >> 32) : 0;
}

namespace {

// 32-bit sums to 16-bit output, saturating at the rails.
void saturate(const int32_t* acc, int16_t* out, int count) {
  int k = 0;
#ifdef __SSE2__
  for (; k + 8 <= count; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + k + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
  }
#endif
  for (; k < count; ++k) {
    const int32_t s = acc[k];
    out[k] = int16_t(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
  }
}

}  // namespace

void mixer_render(Mixer* m, int16_t* out, int frames) {
  while (frames > 0) {
    const int n = std::min(frames, kBlockFrames);
    std::memset(m->acc, 0, sizeof(int32_t) * 2 * n);
    for (Voice& v : m->voices)
      if (v.active) runVoice(m, v, m->acc, n);
    saturate(m->acc, out, 2 * n);
    out += 2 * n;
    frames -= n;
  }
}

void mixer_skip(Mixer* m, int frames) {
  if (frames <= 0) return;
  for (Voice& v : m->voices)
    if (v.active) runVoice(m, v, nullptr, frames);
}
