// The mixer alone: 32 voices of looped random sound at different rates and pans, mixed 1024
// frames per call, for each interpolation and each instruction set this machine has.
//
//   mixer/<interpolation>/<level>   CPU time per 1024 frames; voice_frames_per_s counts every
//                                   voice's frames
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "music/music.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 32;
constexpr int kFrames = 1024;

void mixerBench(benchmark::State& state, MixerInterpolation interp, MixerSimd level) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(20000);
  for (uint8_t& b : data) b = uint8_t(rng());
  SampleInfo s;
  s.data = data.data();
  s.type = 1;
  s.position = 1;
  s.length = uint32_t(data.size());
  s.loop1Type = 1;
  s.loop1Start = 1000;
  s.loop1End = 19000;
  Mixer* m = mixer_create(kRate, kChannels, interp);
  mixer_set_simd(m, level);
  for (int c = 0; c < kChannels; ++c) {
    mixer_channel_set_rate(m, c, uint32_t(8000 + 1500 * c));
    mixer_channel_set_level(m, c, 50000, (c * 37) % 257);
    mixer_channel_start(m, c, &s, uint32_t(c * 100));
  }
  std::vector<int16_t> out(2 * kFrames);
  mixer_render(m, out.data(), kFrames);  // past the start ramps
  for (auto _ : state) {
    mixer_render(m, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["voice_frames_per_s"] = benchmark::Counter(
      double(kFrames) * kChannels, benchmark::Counter::kIsIterationInvariantRate);
  mixer_destroy(m);
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    MixerInterpolation interp;
  } interps[] = {{"linear", MixerInterpolation::kLinear},
                 {"cubic", MixerInterpolation::kCubic},
                 {"sinc", MixerInterpolation::kSinc}};
  for (const auto& i : interps)
    for (MixerSimd level : {MixerSimd::kNone, MixerSimd::kSse2, MixerSimd::kAvx2}) {
      if (!mixerSimdAvailable(level)) continue;
      benchmark::RegisterBenchmark(
          (std::string("mixer/") + i.name + "/" + mixerSimdName(level)).c_str(), mixerBench,
          i.interp, level)->Unit(benchmark::kMicrosecond);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
