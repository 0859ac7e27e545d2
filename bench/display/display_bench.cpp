// The window's upscale on the processor, per frame, at the window sizes the show picks: whole
// factors (1600 x 1200), whole factors then a stretch down the rows (1280 x 960), and a stretch
// both ways (1920 x 1080 full screen). Fixed inputs, so runs compare.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/display.h"

namespace {

void upscale(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  std::vector<uint8_t> screen(kDisplayBytes);
  std::mt19937 gen(2024);
  for (auto& v : screen) v = uint8_t(gen());
  uint32_t colours[256];
  for (auto& c : colours) c = gen() | 0xFF000000u;
  std::vector<uint32_t> surface(size_t(width) * height);
  const DisplayLayout layout = displayLayout(width, height, false);
  for (auto _ : state) {
    displayUpscale(screen.data(), colours, layout, 0xFF000000u, surface.data(), width, height, width * 4);
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}
BENCHMARK(upscale)->Args({1600, 1200})->Args({1280, 960})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
