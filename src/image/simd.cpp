// Which vector instructions the per-pixel loops may use on this machine. The plain C++ loops are
// the reference every build has; x86-64 builds add SSE2 paths (every x86-64 CPU has SSE2) and AVX2
// paths, picked here once at run time from what the CPU offers.
#include "common/simd_choice.h"
#include "image/image.h"

static_assert(int(SimdLevel::kNone) == simd_choice::kNone && int(SimdLevel::kSse2) == simd_choice::kSse2 &&
              int(SimdLevel::kAvx2) == simd_choice::kAvx2);

bool imageSimdAvailable(SimdLevel level) { return simd_choice::cpuHas(int(level)); }

SimdLevel imageSimdBest() {
  static const SimdLevel level = SimdLevel(simd_choice::pickLevel());
  return level;
}

const char* imageSimdName(SimdLevel level) { return simd_choice::name(int(level)); }
