// Helpers shared by the warp sources; not part of the interface.
#pragma once

#include <cmath>
#include <cstdint>

namespace warp_detail {

// Nearest integer of a double, ties to even (the default rounding mode, which the program never
// changes), still as a double so that callers can range-check before converting.
inline double nearest_even(double x) { return std::nearbyint(x); }

// 32-bit two's-complement arithmetic without signed overflow.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Distance measure of the seam tests: d for d >= 0, the bitwise complement (-d - 1) below 0.
inline int32_t seam_measure(int32_t d) { return d >= 0 ? d : ~d; }

// Two nodes whose u differ by this much or more (in 24.8, i.e. 256 texels) make a seam cell.
constexpr int32_t kSeamDistance = 65536;

}  // namespace warp_detail
