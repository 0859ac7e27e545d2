// Notes to periods and periods to playing rates, per play mode.
//
// Play mode 1: Amiga periods, T[finetune][semitone] >> octave, rate = 3546895 / period.
// Play mode 2: periods four times finer, (T0[semitone] x 133808 >> octave) / sample rate,
//              rate = 14317056 / period.
// Play mode 3: linear periods (64 per semitone, rate from a one-octave table) or the finer Amiga
//              periods (eight finetune steps per semitone, rate = 14317456 / period).
#include <cmath>
#include <cstdlib>

#include "music/player_internal.h"

namespace {

// Octave 0 periods of finetune 0 (twice the lowest octave of the Amiga table).
constexpr int kT0[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

// Finer Amiga periods of play mode 3 for semitones 0..11 in eighths of a semitone, from
// C + 0/8 to B + 7/8 (B + 8/8 is the next octave's C).
constexpr int kFine[96] = {
    856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791, 785, 779, 774, 768,
    762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684,
    678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610,
    604, 601, 597, 592, 588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543,
    538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498, 494, 491, 487, 484,
    480, 477, 474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431};
// The eight steps below C (B of the octave below and its finetunes), one octave down.
constexpr int kBelowC[8] = {907, 900, 894, 887, 881, 875, 868, 862};

struct Tables {
  int amiga[16][12];       // play mode 1, octave 0, by finetune 0..15 (8..15 = -8..-1)
  int fine32[105];         // play mode 3 Amiga: entries -8..96 (index + 8), times 32
  uint32_t linear[768];    // play mode 3 linear: 8363 x 64 x 2^(-i / 768) Hz
  int semitoneQ16[16];     // 2^(-s / 12) in 16.16

  Tables() {
    for (int f = 0; f < 16; ++f) {
      const int eighths = f < 8 ? f : f - 16;
      for (int s = 0; s < 12; ++s)
        amiga[f][s] = f == 0 ? kT0[s] : int(std::lround(kT0[s] * std::pow(2.0, -eighths / 96.0)));
    }
    for (int k = -8; k < 0; ++k) fine32[k + 8] = kBelowC[k + 8] * 32;
    for (int k = 0; k < 88; ++k) fine32[k + 8] = kFine[k] * 32;
    // B + n/8 lies half-way into the next octave's table: half of the step below C, times 32.
    for (int k = 88; k < 96; ++k) fine32[k + 8] = kBelowC[k - 88] * 16;
    fine32[96 + 8] = kFine[0] * 16;
    for (int i = 0; i < 768; ++i)
      linear[i] = uint32_t(std::lround(8363.0 * 64.0 * std::pow(2.0, -i / 768.0)));
    for (int s = 0; s < 16; ++s) semitoneQ16[s] = int(std::lround(65536.0 * std::pow(2.0, -s / 12.0)));
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

const uint8_t kVibratoTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                   224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                   212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

int pitch_period_step(const Player& p) { return p.mode == kGmProtracker ? 1 : 4; }

int pitch_min_period(const Player& p) {
  switch (p.mode) {
    case kGmProtracker: return (p.flags & kGmExtendedOctaves) ? 28 : 113;
    case kGmScreamTracker: return (p.flags & kGmNarrowLimits) ? 452 : 64;
    default: return 57;
  }
}

int pitch_max_period(const Player& p) {
  switch (p.mode) {
    case kGmProtracker: return (p.flags & kGmExtendedOctaves) ? 1712 : 856;
    case kGmScreamTracker: return (p.flags & kGmNarrowLimits) ? 3424 : 32767;
    default: return 54784;
  }
}

int pitch_note_period(const Player& p, const PlayerChannel& c, int note) {
  if (c.sample == nullptr || note < 0) return 0;
  const Tables& t = tables();
  const int octave = note / 12, semitone = note % 12;
  if (p.mode == kGmProtracker) {
    const int f = c.sample->finetune & 15;
    return t.amiga[f][semitone] >> octave;
  }
  if (p.mode == kGmScreamTracker) {
    const int64_t rate = c.sample->rateOrRelNote;
    if (rate <= 0) return 0;
    return int(((int64_t(kT0[semitone]) * 133808) >> octave) / rate);
  }
  int n = note + c.sample->rateOrRelNote;
  n = n < 0 ? 0 : (n > 118 ? 118 : n);
  int ft = c.sample->finetune;
  ft = ft < -128 ? -128 : (ft > 127 ? 127 : ft);
  if (p.flags & kGmLinearFrequencies) return 7680 - 64 * n - ft / 2;
  const int e = 8 * (n % 12) + ft / 16;  // -8..95
  const int frac = std::abs(ft) % 16;
  const int dir = ft < 0 ? -1 : 1;
  const int a = t.fine32[e + 8];
  // finetune -128 lands on entry -8 exactly; only a fraction needs the neighbouring step
  const int p32 = frac == 0 ? a : a + (t.fine32[e + dir + 8] - a) * frac / 16;
  return p32 >> (n / 12);
}

uint32_t pitch_period_rate(const Player& p, int period) {
  if (period <= 0) return 0;
  switch (p.mode) {
    case kGmProtracker: return uint32_t(3546895 / period);
    case kGmScreamTracker: return uint32_t(14317056 / period);
    default:
      if (p.flags & kGmLinearFrequencies) {
        const int shift = period / 768;
        return shift >= 32 ? 0 : tables().linear[period % 768] >> shift;
      }
      return uint32_t(14317456 / period);
  }
}

int pitch_shift_period(const Player& p, const PlayerChannel& c, int semitones) {
  if (semitones <= 0) return c.period;
  if (p.mode == kGmFastTracker && (p.flags & kGmLinearFrequencies)) return c.period - 64 * semitones;
  const int period = c.note >= 0 ? pitch_note_period(p, c, c.note + semitones) : 0;
  if (period > 0) return period;
  return int((int64_t(c.period) * tables().semitoneQ16[semitones & 15]) >> 16);
}

// As the format the play mode follows has it: the sine and the square start downwards (the
// period falls, the pitch rises, in the first half of the cycle), type 2 rises from 0 and wraps
// at the half cycle, type 3 falls from 0.
int pitch_auto_vibrato(int type, int phase) {
  phase &= 255;
  switch (type & 3) {
    case 0: return -int(std::lround(64.0 * std::sin(phase * (2.0 * 3.14159265358979323846 / 256.0))));
    case kGmProtracker: return phase < 128 ? -64 : 64;
    case kGmScreamTracker: return (((phase >> 1) + 64) & 127) - 64;
    default: return ((64 - (phase >> 1)) & 127) - 64;
  }
}
