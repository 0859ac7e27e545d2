// Which vector instructions this machine offers, for the libraries that carry vector loops beside
// their plain C++ ones (the image composites, the mixer). Levels are 0 none, 1 SSE2, 2 AVX2, in the
// order of each library's own enum. Header only: the music library links nothing but the C++
// library.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The SSE2 loops compile for x86-64, and for WebAssembly with its 128-bit vectors (emscripten
// turns the SSE2 intrinsics into WebAssembly SIMD: -msimd128 -msse2); AVX2 is x86-64 only.
#if defined(__x86_64__) || (defined(__wasm_simd128__) && defined(__SSE2__))
#define TAVIK_SSE2_PATHS 1
#else
#define TAVIK_SSE2_PATHS 0
#endif

namespace simd_choice {

constexpr int kNone = 0, kSse2 = 1, kAvx2 = 2;

inline bool cpuHas(int level) {
  switch (level) {
    case kNone: return true;
#if TAVIK_SSE2_PATHS
    case kSse2: return true;  // every x86-64 CPU; a WebAssembly build with SIMD needs it to load
#endif
#if defined(__x86_64__)
    // Set only where the operating system also saves the 256-bit registers.
    case kAvx2: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
  }
}

// The best level the CPU has, capped by TAVIK_SIMD=none|sse2|avx2 when set (for comparing the
// paths on whole runs); an unknown value leaves the best level.
inline int pickLevel() {
  int best = kNone;
  for (int level : {kSse2, kAvx2})
    if (cpuHas(level)) best = level;
  const char* cap = std::getenv("TAVIK_SIMD");
  if (cap == nullptr) return best;
  const int wanted = std::strcmp(cap, "none") == 0 ? kNone : std::strcmp(cap, "sse2") == 0 ? kSse2 : kAvx2;
  return wanted < best ? wanted : best;
}

inline const char* name(int level) {
  return level == kNone ? "none" : level == kSse2 ? "sse2" : level == kAvx2 ? "avx2" : "?";
}

}  // namespace simd_choice
