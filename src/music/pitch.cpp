// Notes to periods and periods to playing rates, per play mode.
//
// Play mode 1: Amiga periods from the tracker's table by finetune, rate = 3546895 / period.
// Play mode 2: periods four times finer, (T0[semitone] x 133808 >> octave) / sample rate,
//              rate = 14317056 / period.
// Play mode 3: linear periods (64 per semitone, rate from a one-octave table) or the finer Amiga
//              periods (eight finetune steps per semitone, rate = 14317456 / period).
#include <cmath>
#include <cstdlib>

#include "music/player_internal.h"

namespace {

// Octave 0 periods of finetune 0 (twice the lowest octave of the Amiga table); play mode 2's
// notes start from these.
constexpr int kT0[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

// The Amiga tracker's period table, as its replay routine and every MOD player carry it: for
// finetunes 0..7 and then -8..-1 (the sample's 4-bit value 8..15), three octaves of 12 semitones
// from C-1 (856 at finetune 0) to B-3 (113). Neighbouring rows lie an eighth of a semitone
// apart; the tracker's values were rounded by hand, so they are data, not a formula (the
// finetuned rows differ by 1-2 from 856 x 2^(-f/96), and an octave is not always exactly half
// of the one below it: 170 after 339).
constexpr int16_t kAmigaPeriods[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114}};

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
  int fine32[105];         // play mode 3 Amiga: entries -8..96 (index + 8), times 32
  uint32_t linear[768];    // play mode 3 linear: 8363 x 64 x 2^(-i / 768) Hz
  int semitoneQ16[16];     // 2^(-s / 12) in 16.16

  Tables() {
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
    // Octaves 1-3 are the table's; octave 0 (extended octaves) doubles octave 1, and octaves
    // above 3 halve octave 3 once per octave.
    const int16_t* row = kAmigaPeriods[c.sample->finetune & 15];
    if (octave == 0) return 2 * row[semitone];
    if (octave <= 3) return row[12 * (octave - 1) + semitone];
    return octave - 3 >= 16 ? 0 : row[24 + semitone] >> (octave - 3);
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
