// The window's upscale on the processor, per frame, at the window sizes the show picks: whole
// factors (1600 x 1200), whole factors then a stretch down the rows (1280 x 960), and a stretch
// both ways (1920 x 1080 full screen). The frame log's CRC of one frame, beside zlib's. Fixed
// inputs, so runs compare.
#include <benchmark/benchmark.h>
#include <zlib.h>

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

struct RandomFrame {
  std::vector<uint8_t> screen = std::vector<uint8_t>(kDisplayBytes);
  std::vector<uint8_t> palette = std::vector<uint8_t>(kDacBytes);
  RandomFrame() {
    std::mt19937 gen(7);
    for (auto& v : screen) v = uint8_t(gen());
    for (auto& v : palette) v = uint8_t(gen() & 63);
  }
};

void frameCrc(benchmark::State& state) {
  const RandomFrame f;
  const DisplayFrame frame{f.screen.data(), f.palette.data(), 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(displayFrameCrc(frame));
  state.SetBytesProcessed(int64_t(state.iterations()) * (kDisplayBytes + kDacBytes));
}
BENCHMARK(frameCrc)->Unit(benchmark::kMicrosecond);

void frameCrcZlib(benchmark::State& state) {
  const RandomFrame f;
  for (auto _ : state) {
    uLong crc = crc32(crc32(0L, Z_NULL, 0), f.screen.data(), kDisplayBytes);
    benchmark::DoNotOptimize(crc32(crc, f.palette.data(), kDacBytes));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * (kDisplayBytes + kDacBytes));
}
BENCHMARK(frameCrcZlib)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
