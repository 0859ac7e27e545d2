// The mixer's vector loops: SSE2, which every x86-64 CPU has (and WebAssembly with SIMD, through
// emscripten's SSE2 intrinsics), and AVX2 (x86-64 only), picked at run time. Everything is
// integer arithmetic, and each loop computes exactly the sums of the plain loops in mixer.cpp
// (the order of integer additions does not change a sum):
//
//   value   = (sum over taps of c[k] x (s[k] - 128)) >> 6, formed as
//             (sum of c[k] x s[k] - 128 x 16384) >> 6 since every row sums to 16384;
//   output += (value x gain) >> 14, gain in 0..8191 (Q14).
//
// A value lies within +-2^17 and a gain below 2^13, so value x gain fits 32 bits. SSE2 has no
// 32-bit multiply; it splits the value into 4 x (value >> 2) + (value & 3), two 16-bit halves
// of a lane, and one multiply-add with (gain, 4 x gain) forms value x gain exactly.
// The loops read every tap a frame has, and nothing else (8 bytes at i - 3 for the sinc, 4 at
// i - 1 for the cubic), so they stay inside the sample as the plain loops do.
#include <cstring>

#include "common/simd_choice.h"
#include "mixer_private.h"

#if TAVIK_SSE2_PATHS
#include <immintrin.h>
#endif

using mixer_detail::Cubic;
using mixer_detail::CubicTable;
using mixer_detail::KernelSet;
using mixer_detail::kCubicPhaseBits;
using mixer_detail::kSincPhaseBits;
using mixer_detail::Linear;
using mixer_detail::mixRampFrames;
using mixer_detail::mixSteadyFrames;
using mixer_detail::Sinc;
using mixer_detail::SincTable;
using mixer_detail::Voice;

static_assert(int(MixerSimd::kNone) == simd_choice::kNone && int(MixerSimd::kSse2) == simd_choice::kSse2 &&
              int(MixerSimd::kAvx2) == simd_choice::kAvx2);

bool mixerSimdAvailable(MixerSimd level) { return simd_choice::cpuHas(int(level)); }

MixerSimd mixerSimdBest() {
  static const MixerSimd level = MixerSimd(simd_choice::pickLevel());
  return level;
}

const char* mixerSimdName(MixerSimd level) { return simd_choice::name(int(level)); }

#if !TAVIK_SSE2_PATHS

const KernelSet* mixer_detail::vectorKernels(MixerInterpolation, MixerSimd) { return nullptr; }

#else

namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t u;
  std::memcpy(&u, p, 4);
  return u;
}

inline int64_t load64(const void* p) {
  int64_t u;
  std::memcpy(&u, p, 8);
  return u;
}

// ---- Linear, SSE2 ------------------------------------------------------------------------------
// Linear interpolation eight frames at a time. The byte pairs of the eight positions go into
// one register (one 16-bit load each), the 14-bit weights come from the low halves of the
// positions (which add modulo 2^32 like the positions' fractions), and one multiply-add per four
// frames gives the values: exactly linearValue() for each frame.
struct LinearVector {
  const uint8_t* d;
  int64_t step;
  __m128i stepsLow, fourSteps;
  const __m128i centre = _mm_set1_epi16(128), one = _mm_set1_epi32(16384), zero = _mm_setzero_si128();

  LinearVector(const uint8_t* data, int64_t s) : d(data), step(s) {
    const uint32_t s32 = uint32_t(s);
    stepsLow = _mm_set_epi32(int32_t(3 * s32), int32_t(2 * s32), int32_t(s32), 0);
    fourSteps = _mm_set1_epi32(int32_t(4 * s32));
  }
  int pairAt(int64_t p) const {
    uint16_t u;
    std::memcpy(&u, d + uint32_t(p >> 32), 2);
    return int(u);
  }
  __m128i weights(__m128i low) const {
    const __m128i f = _mm_srli_epi32(low, 18);
    return _mm_or_si128(_mm_sub_epi32(one, f), _mm_slli_epi32(f, 16));
  }
  // Eight 16-bit values from pos on.
  __m128i values(int64_t pos) const {
    __m128i bytes = _mm_cvtsi32_si128(pairAt(pos));
    bytes = _mm_insert_epi16(bytes, pairAt(pos + step), 1);
    bytes = _mm_insert_epi16(bytes, pairAt(pos + 2 * step), 2);
    bytes = _mm_insert_epi16(bytes, pairAt(pos + 3 * step), 3);
    bytes = _mm_insert_epi16(bytes, pairAt(pos + 4 * step), 4);
    bytes = _mm_insert_epi16(bytes, pairAt(pos + 5 * step), 5);
    bytes = _mm_insert_epi16(bytes, pairAt(pos + 6 * step), 6);
    bytes = _mm_insert_epi16(bytes, pairAt(pos + 7 * step), 7);
    const __m128i low = _mm_add_epi32(_mm_set1_epi32(int32_t(uint32_t(pos))), stepsLow);
    const __m128i s0 = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), centre);
    const __m128i s1 = _mm_sub_epi16(_mm_unpackhi_epi8(bytes, zero), centre);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(s0, weights(low)), 6),
                           _mm_srai_epi32(_mm_madd_epi16(s1, weights(_mm_add_epi32(low, fourSteps))), 6));
  }
};

// Adds eight frames of (value x gain) >> 14 per side, gains given as 4 x gain per frame: a high
// multiply computes exactly the scalar product and shift (gains stay below 8192).
inline void addFrames(int32_t* acc, __m128i value, __m128i gainL4, __m128i gainR4) {
  const __m128i l = _mm_mulhi_epi16(value, gainL4), r = _mm_mulhi_epi16(value, gainR4);
  const __m128i lr0 = _mm_unpacklo_epi16(l, r), lr1 = _mm_unpackhi_epi16(l, r);
  __m128i* a = reinterpret_cast<__m128i*>(acc);
  _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_srai_epi32(_mm_unpacklo_epi16(lr0, lr0), 16)));
  _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_srai_epi32(_mm_unpackhi_epi16(lr0, lr0), 16)));
  _mm_storeu_si128(a + 2, _mm_add_epi32(_mm_loadu_si128(a + 2), _mm_srai_epi32(_mm_unpacklo_epi16(lr1, lr1), 16)));
  _mm_storeu_si128(a + 3, _mm_add_epi32(_mm_loadu_si128(a + 3), _mm_srai_epi32(_mm_unpackhi_epi16(lr1, lr1), 16)));
}

// Steady gains.
void mixLinearVector(Voice& v, int32_t* acc, int frames) {
  const LinearVector lv(v.data, v.step);
  int64_t pos = v.pos;
  const int32_t gl = v.gainL >> 16, gr = v.gainR >> 16;
  const __m128i gainL = _mm_set1_epi16(int16_t(gl * 4)), gainR = _mm_set1_epi16(int16_t(gr * 4));
  int k = 0;
  for (; k + 8 <= frames; k += 8) {
    addFrames(acc + 2 * k, lv.values(pos), gainL, gainR);
    pos += 8 * v.step;
  }
  for (; k < frames; ++k) {
    const int s = Linear().fetch(v.data, pos);
    acc[2 * k] += (s * gl) >> 14;
    acc[2 * k + 1] += (s * gr) >> 14;
    pos += v.step;
  }
  v.pos = pos;
}

// Gains ramping by a step per frame (16.16 of Q14): the eight frames' gains in 32-bit lanes,
// their integer parts packed to 16 bits.
void mixLinearRampVector(Voice& v, int32_t* acc, int frames) {
  const LinearVector lv(v.data, v.step);
  int64_t pos = v.pos;
  int32_t gl = v.gainL, gr = v.gainR;
  const int32_t dl = v.deltaL, dr = v.deltaR;
  auto gains4 = [](int32_t g, int32_t delta) {
    const __m128i base = _mm_add_epi32(_mm_set1_epi32(g), _mm_set_epi32(3 * delta, 2 * delta, delta, 0));
    const __m128i next = _mm_add_epi32(base, _mm_set1_epi32(4 * delta));
    return _mm_slli_epi16(_mm_packs_epi32(_mm_srai_epi32(base, 16), _mm_srai_epi32(next, 16)), 2);
  };
  int k = 0;
  for (; k + 8 <= frames; k += 8) {
    addFrames(acc + 2 * k, lv.values(pos), gains4(gl, dl), gains4(gr, dr));
    gl += 8 * dl;
    gr += 8 * dr;
    pos += 8 * v.step;
  }
  for (; k < frames; ++k) {
    const int s = Linear().fetch(v.data, pos);
    acc[2 * k] += (s * (gl >> 16)) >> 14;
    acc[2 * k + 1] += (s * (gr >> 16)) >> 14;
    gl += dl;
    gr += dr;
    pos += v.step;
  }
  v.pos = pos;
  v.gainL = gl;
  v.gainR = gr;
}

// ---- Cubic and sinc, SSE2: four frames per step -------------------------------------------

// Four frames' values from pos on, 32-bit lanes in frame order.
struct CubicSse2 {
  using Scalar = Cubic;
  const CubicTable& table = mixer_detail::cubicTable();
  __m128i values(const uint8_t* d, int64_t pos, int64_t step) const {
    uint32_t taps[4];
    int64_t rows[4];
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j, pos += step) {
      taps[j] = load32(d + uint32_t(pos >> 32) - 1);
      rows[j] = load64(table.rows[uint32_t(pos) >> (32 - kCubicPhaseBits)]);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_set_epi32(int32_t(taps[3]), int32_t(taps[2]), int32_t(taps[1]),
                                        int32_t(taps[0]));
    // (frame 0 taps 0+1, 2+3, frame 1 taps 0+1, 2+3), and frames 2 and 3 likewise
    const __m128i m01 = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), _mm_set_epi64x(rows[1], rows[0]));
    const __m128i m23 = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), _mm_set_epi64x(rows[3], rows[2]));
    const __m128 a = _mm_castsi128_ps(m01), b = _mm_castsi128_ps(m23);
    const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm_srai_epi32(_mm_sub_epi32(sum, _mm_set1_epi32(128 * 16384)), 6);
  }
};

struct SincSse2 {
  using Scalar = Sinc;
  const SincTable& table = mixer_detail::sincTable();
  __m128i values(const uint8_t* d, int64_t pos, int64_t step) const {
    const __m128i zero = _mm_setzero_si128();
    __m128i m[4];  // per frame, four sums of two taps
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j, pos += step) {
      const __m128i row = _mm_load_si128(
          reinterpret_cast<const __m128i*>(table.rows[uint32_t(pos) >> (32 - kSincPhaseBits)]));
      const __m128i bytes =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + uint32_t(pos >> 32) - 3));
      m[j] = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), row);
    }
    const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(m[0], m[1]), _mm_unpackhi_epi32(m[0], m[1]));
    const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(m[2], m[3]), _mm_unpackhi_epi32(m[2], m[3]));
    const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
    return _mm_srai_epi32(_mm_sub_epi32(sum, _mm_set1_epi32(128 * 16384)), 6);
  }
};

// value as (value >> 2, value & 3) in the high and low 16 bits of each lane
inline __m128i splitValues(__m128i v) {
  return _mm_or_si128(_mm_slli_epi32(_mm_srai_epi32(v, 2), 16), _mm_and_si128(v, _mm_set1_epi32(3)));
}
// gains g (0..8191) as (4 g, g) in the high and low halves
inline __m128i gainPairs(__m128i g) { return _mm_or_si128(g, _mm_slli_epi32(g, 18)); }
// (value x gain) >> 14 per lane
inline __m128i scale(__m128i split, __m128i pairs) {
  return _mm_srai_epi32(_mm_madd_epi16(split, pairs), 14);
}
// Adds four frames of left and right into acc.
inline void addStereo(int32_t* acc, __m128i l, __m128i r) {
  __m128i* a = reinterpret_cast<__m128i*>(acc);
  _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_unpacklo_epi32(l, r)));
  _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_unpackhi_epi32(l, r)));
}

// Side: 0 left only, 1 right only, 2 both.
template <class V, int Side>
void mixSteadySse2(Voice& v, int32_t* acc, int frames) {
  const V vec;
  const uint8_t* d = v.data;
  int64_t pos = v.pos;
  const int64_t step = v.step;
  const int32_t gl = Side == 1 ? 0 : v.gainL >> 16, gr = Side == 0 ? 0 : v.gainR >> 16;
  const __m128i pairL = gainPairs(_mm_set1_epi32(gl)), pairR = gainPairs(_mm_set1_epi32(gr));
  const __m128i zero = _mm_setzero_si128();
  int k = 0;
  for (; k + 4 <= frames; k += 4) {
    const __m128i split = splitValues(vec.values(d, pos, step));
    addStereo(acc + 2 * k, Side == 1 ? zero : scale(split, pairL),
              Side == 0 ? zero : scale(split, pairR));
    pos += 4 * step;
  }
  v.pos = mixSteadyFrames<typename V::Scalar, Side>(d, pos, step, gl, gr, acc, k, frames);
}

// Gains ramping by a step per frame (16.16 of Q14).
template <class V>
void mixRampSse2(Voice& v, int32_t* acc, int frames) {
  const V vec;
  const uint8_t* d = v.data;
  int64_t pos = v.pos;
  const int64_t step = v.step;
  int32_t gl = v.gainL, gr = v.gainR;
  const int32_t dl = v.deltaL, dr = v.deltaR;
  const __m128i stepsL = _mm_set_epi32(3 * dl, 2 * dl, dl, 0), stepsR = _mm_set_epi32(3 * dr, 2 * dr, dr, 0);
  int k = 0;
  for (; k + 4 <= frames; k += 4) {
    const __m128i split = splitValues(vec.values(d, pos, step));
    const __m128i pairL = gainPairs(_mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(gl), stepsL), 16));
    const __m128i pairR = gainPairs(_mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(gr), stepsR), 16));
    addStereo(acc + 2 * k, scale(split, pairL), scale(split, pairR));
    gl += 4 * dl;
    gr += 4 * dr;
    pos += 4 * step;
  }
  v.pos = mixRampFrames<typename V::Scalar>(d, pos, step, gl, gr, dl, dr, acc, k, frames);
  v.gainL = gl;
  v.gainR = gr;
}

#if defined(__x86_64__)
// ---- Cubic and sinc, AVX2: eight frames per step --------------------------------------------

// Two 16-byte halves into one register (low, high).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i joinHalves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Eight frames' values from pos on, 32-bit lanes in frame order. Frames k and k + 4 share a
// register (low and high half), so that the horizontal additions leave the frames in order.
struct CubicAvx2 {
  using Scalar = Cubic;
  const CubicTable& table = mixer_detail::cubicTable();
  [[gnu::target("avx2"), gnu::always_inline]] inline __m256i values(const uint8_t* d, int64_t pos,
                                                                     int64_t step) const {
    uint32_t taps[8];
    int64_t rows[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j, pos += step) {
      taps[j] = load32(d + uint32_t(pos >> 32) - 1);
      rows[j] = load64(table.rows[uint32_t(pos) >> (32 - kCubicPhaseBits)]);
    }
    // frames (0, 1 | 4, 5) and (2, 3 | 6, 7)
    const __m256i a = _mm256_cvtepu8_epi16(_mm_set_epi32(int32_t(taps[5]), int32_t(taps[4]),
                                                         int32_t(taps[1]), int32_t(taps[0])));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_set_epi32(int32_t(taps[7]), int32_t(taps[6]),
                                                         int32_t(taps[3]), int32_t(taps[2])));
    const __m256i ma = _mm256_madd_epi16(a, _mm256_set_epi64x(rows[5], rows[4], rows[1], rows[0]));
    const __m256i mb = _mm256_madd_epi16(b, _mm256_set_epi64x(rows[7], rows[6], rows[3], rows[2]));
    const __m256i sum = _mm256_hadd_epi32(ma, mb);
    return _mm256_srai_epi32(_mm256_sub_epi32(sum, _mm256_set1_epi32(128 * 16384)), 6);
  }
};

struct SincAvx2 {
  using Scalar = Sinc;
  const SincTable& table = mixer_detail::sincTable();
  [[gnu::target("avx2"), gnu::always_inline]] inline __m256i values(const uint8_t* d, int64_t pos,
                                                                     int64_t step) const {
    const uint8_t* taps[8];
    const int16_t* rows[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j, pos += step) {
      taps[j] = d + uint32_t(pos >> 32) - 3;
      rows[j] = table.rows[uint32_t(pos) >> (32 - kSincPhaseBits)];
    }
    __m256i m[4];  // frames j and j + 4: four sums of two taps each
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      const __m128i bytes = _mm_set_epi64x(load64(taps[j + 4]), load64(taps[j]));
      const __m256i row = joinHalves(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[j])),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(rows[j + 4])));
      m[j] = _mm256_madd_epi16(_mm256_cvtepu8_epi16(bytes), row);
    }
    const __m256i sum = _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
    return _mm256_srai_epi32(_mm256_sub_epi32(sum, _mm256_set1_epi32(128 * 16384)), 6);
  }
};

// Adds eight frames of left and right into acc.
[[gnu::target("avx2"), gnu::always_inline]] inline void addStereoAvx2(int32_t* acc, __m256i l,
                                                                       __m256i r) {
  const __m256i lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);
  __m256i* a = reinterpret_cast<__m256i*>(acc);
  _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_permute2x128_si256(lo, hi, 0x20)));
  _mm256_storeu_si256(a + 1, _mm256_add_epi32(_mm256_loadu_si256(a + 1),
                                              _mm256_permute2x128_si256(lo, hi, 0x31)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i scaleAvx2(__m256i v, __m256i g) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(v, g), 14);
}

template <class V, int Side>
[[gnu::target("avx2")]] void mixSteadyAvx2(Voice& v, int32_t* acc, int frames) {
  const V vec;
  const uint8_t* d = v.data;
  int64_t pos = v.pos;
  const int64_t step = v.step;
  const int32_t gl = Side == 1 ? 0 : v.gainL >> 16, gr = Side == 0 ? 0 : v.gainR >> 16;
  const __m256i gainL = _mm256_set1_epi32(gl), gainR = _mm256_set1_epi32(gr);
  const __m256i zero = _mm256_setzero_si256();
  int k = 0;
  for (; k + 8 <= frames; k += 8) {
    const __m256i value = vec.values(d, pos, step);
    addStereoAvx2(acc + 2 * k, Side == 1 ? zero : scaleAvx2(value, gainL),
                  Side == 0 ? zero : scaleAvx2(value, gainR));
    pos += 8 * step;
  }
  v.pos = mixSteadyFrames<typename V::Scalar, Side>(d, pos, step, gl, gr, acc, k, frames);
}

template <class V>
[[gnu::target("avx2")]] void mixRampAvx2(Voice& v, int32_t* acc, int frames) {
  const V vec;
  const uint8_t* d = v.data;
  int64_t pos = v.pos;
  const int64_t step = v.step;
  int32_t gl = v.gainL, gr = v.gainR;
  const int32_t dl = v.deltaL, dr = v.deltaR;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // k x delta per lane, modulo 2^32 as the plain loop's sums
  const __m256i stepsL = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dl));
  const __m256i stepsR = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dr));
  int k = 0;
  for (; k + 8 <= frames; k += 8) {
    const __m256i value = vec.values(d, pos, step);
    const __m256i gainL = _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(gl), stepsL), 16);
    const __m256i gainR = _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(gr), stepsR), 16);
    addStereoAvx2(acc + 2 * k, scaleAvx2(value, gainL), scaleAvx2(value, gainR));
    gl += 8 * dl;
    gr += 8 * dr;
    pos += 8 * step;
  }
  v.pos = mixRampFrames<typename V::Scalar>(d, pos, step, gl, gr, dl, dr, acc, k, frames);
  v.gainL = gl;
  v.gainR = gr;
}

#endif  // __x86_64__

template <class V, class S>
constexpr KernelSet sse2Kernels() {
  return {mixSteadySse2<V, 2>, mixSteadySse2<V, 0>, mixSteadySse2<V, 1>, mixRampSse2<V>,
          S::kLeft, S::kRight};
}

#if defined(__x86_64__)
template <class V, class S>
constexpr KernelSet avx2Kernels() {
  return {mixSteadyAvx2<V, 2>, mixSteadyAvx2<V, 0>, mixSteadyAvx2<V, 1>, mixRampAvx2<V>,
          S::kLeft, S::kRight};
}
#endif

// By level (SSE2, AVX2) and interpolation; linear has the SSE2 loops at both levels.
constexpr KernelSet kLinearSse2 = {mixLinearVector, mixLinearVector, mixLinearVector,
                                   mixLinearRampVector, Linear::kLeft, Linear::kRight};
constexpr KernelSet kVectorKernels[2][3] = {
    {kLinearSse2, sse2Kernels<CubicSse2, Cubic>(), sse2Kernels<SincSse2, Sinc>()},
#if defined(__x86_64__)
    {kLinearSse2, avx2Kernels<CubicAvx2, Cubic>(), avx2Kernels<SincAvx2, Sinc>()},
#else
    // No AVX2 here (WebAssembly): the level is never offered; its row repeats SSE2's.
    {kLinearSse2, sse2Kernels<CubicSse2, Cubic>(), sse2Kernels<SincSse2, Sinc>()},
#endif
};

}  // namespace

const KernelSet* mixer_detail::vectorKernels(MixerInterpolation interpolation, MixerSimd level) {
  if (level == MixerSimd::kNone || !simd_choice::cpuHas(int(level))) return nullptr;
  return &kVectorKernels[level == MixerSimd::kAvx2 ? 1 : 0][int(interpolation)];
}

#endif
