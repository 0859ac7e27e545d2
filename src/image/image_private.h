// Shared by the image sources; not part of the interface.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace image_detail {

// The program-wide random generator's state (1 at program start) and the NoiseTable.
extern uint32_t randomState;
extern uint8_t noise[kNoiseSize];

// Linear congruential generator, 32-bit state, 15-bit results.
inline uint32_t randomNext() {
  randomState = randomState * 1103515245u + 12345u;
  return (randomState >> 16) & 0x7FFF;
}

// The dithered lookup's window for the next 16-pixel block: one draw, masked to a multiple of 16
// in 0..4080 (256 possible windows).
constexpr uint32_t kNoiseWindowMask = 0xFF0;
inline const uint8_t* noiseWindow() {
  return noise + (randomNext() & kNoiseWindowMask);
}

// The dithered lookup over `blocks` whole blocks of 16 pixels, on vector registers (x86-64 builds
// only, dither_simd.cpp); the same bytes and the same draws as the plain loop.
void compositeDitheredSse2(uint8_t* dst, int blocks, const uint8_t* table, const uint8_t* col,
                           const uint8_t* row);
void compositeDitheredAvx2(uint8_t* dst, int blocks, const uint8_t* table, const uint8_t* col,
                           const uint8_t* row);

// The plain lookup over `blocks` blocks of 16 pixels, likewise.
void compositeFastSse2(uint8_t* dst, int blocks, const uint8_t* table, const uint8_t* col,
                       const uint8_t* row);
void compositeFastAvx2(uint8_t* dst, int blocks, const uint8_t* table, const uint8_t* col,
                       const uint8_t* row);

}  // namespace image_detail
