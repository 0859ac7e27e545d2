// Per-frame table lookups over a 320x200 picture, and the load-time table build with its
// quantization. Fixed inputs, so runs compare.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "image/image.h"

namespace {

// One 320x200 frame, 64000 bytes; each composite call covers this many pixels, and perPixel's
// rates are counted in the same units.
constexpr int kPixels = 320 * 200;

// Fixed-seed inputs, built once and shared by every benchmark here, so runs see identical data.
struct Inputs {
  std::vector<uint8_t> col, row, dst;
  uint8_t p1[768], p2[768];
  Image table;

  Inputs() : col(kPixels), row(kPixels), dst(kPixels) {
    std::mt19937 gen(2024);
    for (auto& v : col) v = uint8_t(gen());
    for (auto& v : row) v = uint8_t(gen());
    for (auto& v : p1) v = uint8_t(gen());
    for (auto& v : p2) v = uint8_t(gen());
    // The table is built in setup, so the composite benchmarks time only the lookups, not the
    // build.
    table = buildBlendTable(p1, p2, 0.6f, 0.9f);
    fillNoise(24);
  }
  // The table is released only when the shared instance is destroyed at program exit.
  ~Inputs() { Image::release(table); }
};

// The static is constructed on the first call, which each benchmark makes before its timed loop,
// so the setup cost stays out of the timings.
Inputs& inputs() {
  static Inputs in;
  return in;
}

void perPixel(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
  // The inverted rate turns pixels per second into time per pixel: for example, 64000 pixels in 32
  // µs gives 0.5 ns per pixel.
  state.counters["ns/pixel"] =
      benchmark::Counter(double(state.iterations()) * kPixels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CompositeTableDithered(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    compositeTableDithered(in.dst.data(), kPixels, in.table.pixels, in.col.data(), in.row.data());
    // This and ClobberMemory keep the stores to dst from being dropped as unused.
    benchmark::DoNotOptimize(in.dst.data());
    benchmark::ClobberMemory();
  }
  perPixel(state);
}
BENCHMARK(BM_CompositeTableDithered)->Unit(benchmark::kMicrosecond);

void BM_CompositeTableFast(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    compositeTableFast(in.dst.data(), kPixels, in.table.pixels, in.col.data(), in.row.data());
    benchmark::DoNotOptimize(in.dst.data());
    benchmark::ClobberMemory();
  }
  perPixel(state);
}
BENCHMARK(BM_CompositeTableFast)->Unit(benchmark::kMicrosecond);

void BM_CompositeTable(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    compositeTable(in.dst.data(), kPixels, in.table.pixels, in.col.data(), in.row.data());
    benchmark::DoNotOptimize(in.dst.data());
    benchmark::ClobberMemory();
  }
  perPixel(state);
}
BENCHMARK(BM_CompositeTable)->Unit(benchmark::kMicrosecond);

// The whole build: 65536 x 3 mixed components and the 256-colour quantization.
void BM_BuildBlendTable(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    BlendTable table = buildBlendTable(in.p1, in.p2, 0.6f, 0.9f);
    benchmark::DoNotOptimize(table.pixels);
    // The release sits inside the loop, so freeing counts in the time and no table outlives its
    // iteration.
    Image::release(table);
  }
}
BENCHMARK(BM_BuildBlendTable)->Unit(benchmark::kMillisecond);

void BM_BuildOverlayTable(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    BlendTable table = buildOverlayTable(in.p1, in.p2, 1.0f, 1.0f, 16);
    benchmark::DoNotOptimize(table.pixels);
    Image::release(table);
  }
}
BENCHMARK(BM_BuildOverlayTable)->Unit(benchmark::kMillisecond);

// The quantizer alone on a 256x256 working picture.
void BM_QuantizeWu(benchmark::State& state) {
  Inputs& in = inputs();
  // The working picture is built once, outside the loop, so only quantizeWu is timed.
  Image work = buildBlendPicture(in.p1, in.p2, 0.6f, 0.9f, 0);
  std::vector<uint8_t> index(65536), palette(768);
  for (auto _ : state) {
    quantizeWu(work.pixels, index.data(), palette.data(), 256, 256, 256);
    benchmark::DoNotOptimize(index.data());
  }
  Image::release(work);
}
BENCHMARK(BM_QuantizeWu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
