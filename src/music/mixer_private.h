// The mixer's voice record, filter tables and inner loops, shared by the plain loops (mixer.cpp)
// and the vector loops (mixer_simd.cpp). Private to the music library.
#pragma once

#include <cstdint>

#include "music/music.h"

namespace mixer_detail {

struct Voice {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  int64_t pos = 0;   // 32.32 byte position
  int64_t step = 0;  // 32.32, sign = direction
  uint32_t rate = 0;
  const SampleInfo* sample = nullptr;
  // The loop being played: 0 none, 1 forward, 2 back and forth.
  int loopType = 0;
  uint32_t loopStart = 0, loopEnd = 0;
  bool looped = false;     // has passed a loop point: taps left of the loop start wrap too
  bool released = false;   // in the second loop
  bool active = false;
  bool ghost = false;      // fading out after a cut; freed when the ramp ends
  int channel = -1;
  int32_t gainL = 0, gainR = 0;      // Q14 << 16 (16.16 of Q14), 0..8191 << 16
  int32_t targetL = 0, targetR = 0;  // Q14, 0..8191
  int32_t deltaL = 0, deltaR = 0;    // per frame during a ramp
  int rampLeft = 0;
};

// Interpolation filters. Cubic: Catmull-Rom spline over 4 taps; sinc: 8-tap windowed sinc.
// Both are tables of Q14 coefficients per phase (the top bits of the position's fraction); each
// row sums to exactly 16384, so that a constant signal passes unchanged and so that
// sum c[k] x (s[k] - 128) = sum c[k] x s[k] - 128 x 16384 (the vector loops use the second form).
// The sum of a row's magnitudes stays below 2 x 16384, so an interpolated value (sum >> 6) lies
// within +-2^17. A row is one 8-byte (cubic) or 16-byte (sinc) load.
constexpr int kCubicPhaseBits = 10;
constexpr int kSincPhaseBits = 10;
constexpr int kSincTaps = 8;

struct alignas(16) CubicTable {
  int16_t rows[1 << kCubicPhaseBits][4];
};
struct alignas(16) SincTable {
  int16_t rows[1 << kSincPhaseBits][kSincTaps];
};

// Built on first use (the mixer asks for the table of its interpolation when it is chosen, so
// that the audio thread never builds one); the loops take the table once per run.
const CubicTable& cubicTable();
const SincTable& sincTable();

// ---- One frame's value ----------------------------------------------------------------------
// Linear: the two neighbours weighted by the top 14 bits of the fraction, f and 16384 - f, so a
// value is (s0 x (16384 - f) + s1 x f) >> 6, 16 bits (8-bit sample << 8). The vector loops compute
// exactly this.
inline int linearValue(int s0, int s1, uint32_t frac) {
  const int f = int(frac >> 18);
  return (s0 * (16384 - f) + s1 * f) >> 6;
}

struct Linear {
  static constexpr int kLeft = 0, kRight = 1;
  inline int fetch(const uint8_t* d, int64_t pos) const {
    const uint32_t i = uint32_t(pos >> 32);
    return linearValue(int(d[i]) - 128, int(d[i + 1]) - 128, uint32_t(pos));
  }
};

// The filters hold their table for the run (one look-up of the table per run, not per frame).
struct Cubic {
  static constexpr int kLeft = 1, kRight = 2;
  const CubicTable& table = cubicTable();
  inline int fetch(const uint8_t* d, int64_t pos) const {
    const uint32_t i = uint32_t(pos >> 32);
    const int16_t* c = table.rows[uint32_t(pos) >> (32 - kCubicPhaseBits)];
    const int sum = c[0] * (int(d[i - 1]) - 128) + c[1] * (int(d[i]) - 128) +
                    c[2] * (int(d[i + 1]) - 128) + c[3] * (int(d[i + 2]) - 128);
    return sum >> 6;  // Q14 * 8 bit -> 16 bit
  }
};

struct Sinc {
  static constexpr int kLeft = 3, kRight = 4;
  const SincTable& table = sincTable();
  inline int fetch(const uint8_t* d, int64_t pos) const {
    const uint32_t i = uint32_t(pos >> 32);
    const int16_t* c = table.rows[uint32_t(pos) >> (32 - kSincPhaseBits)];
    const uint8_t* s = d + i - 3;
    int sum = 0;
    for (int k = 0; k < kSincTaps; ++k) sum += c[k] * (int(s[k]) - 128);
    return sum >> 6;
  }
};

// Mixes frames of one voice into acc (interleaved left, right) and moves its position on (and
// its gains, during a ramp). Preconditions (established by the run computation): every tap of
// every frame lies inside [0, length) and inside the loop's straight part.
using Kernel = void (*)(Voice& v, int32_t* acc, int frames);

// The inner loops of one interpolation; a run picks one by the voice's gains.
struct KernelSet {
  Kernel steady, left, right, ramp;
  int leftTaps, rightTaps;  // taps read before and after the position's integer part
};

// Frames [from, to) of a voice one at a time, at steady gains (Side: 0 left only, 1 right only,
// 2 both) or ramping ones: the plain loops, and the last frames after a vector loop's whole steps.
// Each returns the position after the last frame.
template <class Interp, int Side>
inline int64_t mixSteadyFrames(const uint8_t* d, int64_t pos, int64_t step, int32_t gl, int32_t gr,
                               int32_t* acc, int from, int to) {
  const Interp interp;
  for (int k = from; k < to; ++k) {
    const int s = interp.fetch(d, pos);
    if (Side != 1) acc[2 * k] += (s * gl) >> 14;
    if (Side != 0) acc[2 * k + 1] += (s * gr) >> 14;
    pos += step;
  }
  return pos;
}

// Gains in 16.16 of Q14, moving by dl and dr a frame; they are left where the last frame put them.
template <class Interp>
inline int64_t mixRampFrames(const uint8_t* d, int64_t pos, int64_t step, int32_t& gainL,
                             int32_t& gainR, int32_t dl, int32_t dr, int32_t* acc, int from, int to) {
  const Interp interp;
  int32_t gl = gainL, gr = gainR;  // kept in registers: acc could alias the references
  for (int k = from; k < to; ++k) {
    const int s = interp.fetch(d, pos);
    acc[2 * k] += (s * (gl >> 16)) >> 14;
    acc[2 * k + 1] += (s * (gr >> 16)) >> 14;
    gl += dl;
    gr += dr;
    pos += step;
  }
  gainL = gl;
  gainR = gr;
  return pos;
}

// The vector loops of an interpolation at a level, or null where this build has none
// (mixer_simd.cpp; x86-64 only). Each gives exactly the plain loops' sums.
const KernelSet* vectorKernels(MixerInterpolation interpolation, MixerSimd level);

}  // namespace mixer_detail
