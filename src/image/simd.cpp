// Which vector instructions the per-pixel loops may use on this machine. The plain C++ loops are
// the reference every build has; x86-64 builds add SSE2 paths (every x86-64 CPU has SSE2) and AVX2
// paths, picked here once at run time from what the CPU offers.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "image/image.h"

namespace {

bool cpuHas(SimdLevel level) {
  switch (level) {
    case SimdLevel::kNone: return true;
#if defined(__x86_64__)
    case SimdLevel::kSse2: return true;
    // Set only where the operating system also saves the 256-bit registers.
    case SimdLevel::kAvx2: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
  }
}

// The best level the CPU has, capped by TAVIK_SIMD=none|sse2|avx2 when set (for comparing the
// paths on whole runs); an unknown value leaves the best level.
SimdLevel pickLevel() {
  SimdLevel best = SimdLevel::kNone;
  for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2})
    if (cpuHas(level)) best = level;
  const char* cap = std::getenv("TAVIK_SIMD");
  if (cap == nullptr) return best;
  const SimdLevel wanted = std::strcmp(cap, "none") == 0   ? SimdLevel::kNone
                           : std::strcmp(cap, "sse2") == 0 ? SimdLevel::kSse2
                                                           : SimdLevel::kAvx2;
  return wanted < best ? wanted : best;
}

}  // namespace

bool imageSimdAvailable(SimdLevel level) {
  return cpuHas(level);
}

SimdLevel imageSimdBest() {
  static const SimdLevel level = pickLevel();
  return level;
}

const char* imageSimdName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kNone: return "none";
    case SimdLevel::kSse2: return "sse2";
    case SimdLevel::kAvx2: return "avx2";
  }
  return "?";
}
