// Speed of the warp renderer, the panorama view and each coordinate layer on the show's
// 320x200 grid (41 x 26 nodes). Rates are pixels (renderers) or nodes (layers) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "image/image.h"
#include "warp/warp.h"

namespace {

constexpr int kPixels = 320 * 200;
constexpr int kNodes = 41 * 26;

// Fixed input: a grid, a destination and a random texture, released on scope exit.
struct Scene {
  WarpGrid grid;
  Image dest = Image::create(320, 200, 1, 0);
  Image texture;
  Scene(int texWidth, int texHeight) : texture(Image::create(texWidth, texHeight, 1, 0)) {
    warp_create(grid, 320, 200);
    std::mt19937 rng(1);
    for (size_t i = 0; i < static_cast<size_t>(texWidth) * texHeight; ++i)
      texture.pixels[i] = static_cast<uint8_t>(rng());
  }
  ~Scene() {
    warp_destroy(grid);
    Image::release(dest);
    Image::release(texture);
  }
  // A warp like the show's: zoomed, swirled and pulsed.
  void layers(float t) {
    warp_reset(grid, 0.5f, 0.4f);
    warp_swirl(grid, 0.5f, 2.0f, t * 0.12f);
    warp_pulse(grid);
  }
};

void BM_WarpRender(benchmark::State& state) {
  Scene s(256, 256);
  s.layers(10);
  for (auto _ : state) {
    warp_render(s.grid, s.dest, s.texture);
    benchmark::DoNotOptimize(s.dest.pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_WarpRender);

// The plain per-pixel renderer on the same grid, for comparison.
void BM_WarpDrawReference(benchmark::State& state) {
  Scene s(256, 256);
  s.layers(10);
  warp_to_texels(s.grid, 256 * 256, 256 * 256);
  for (auto _ : state) {
    warp_draw_reference(s.grid, s.dest, s.texture);
    benchmark::DoNotOptimize(s.dest.pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_WarpDrawReference);

void BM_WarpPanorama(benchmark::State& state) {
  Scene s(512, 256);
  warp_reset(s.grid, 0, 0);
  float t = 0;
  for (auto _ : state) {
    t += 1;
    warp_panorama(s.grid, s.dest, s.texture, t * 0.019f, t * 0.013f, t * 0.015f, 2.7f);
    benchmark::DoNotOptimize(s.dest.pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_WarpPanorama);

void BM_WarpMapPanorama(benchmark::State& state) {
  Scene s(512, 256);
  Mat3 m;
  mat3_identity(m);
  mat3_rotate_z(m, 0.3f, m);
  mat3_rotate_x(m, 0.2f, m);
  mat3_rotate_y(m, 1.1f, m);
  for (auto _ : state) {
    warp_map_panorama(s.grid, m, 2.7f, 512, 256);
    benchmark::DoNotOptimize(s.grid.texels[0].u);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_WarpMapPanorama);

// Each layer on its own; the positions start from a reset lattice and stay bounded.
template <typename Layer>
void runLayer(benchmark::State& state, Layer layer) {
  Scene s(256, 256);
  warp_reset(s.grid, 0.5f, 0.4f);
  for (auto _ : state) {
    layer(s.grid);
    benchmark::DoNotOptimize(s.grid.positions[0].x);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_WarpReset(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) { warp_reset(g, 0.5f, 0.4f); });
}
void BM_WarpPan(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) { warp_pan(g, 0.1f, -0.1f); });
}
void BM_WarpRotate(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) { warp_rotate(g, 0.01f); });
}
void BM_WarpSwirl(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) { warp_swirl(g, 0.001f, 5.0f, 0.3f); });
}
void BM_WarpWaves(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) { warp_waves(g, 0.001f, 0.6f, 0.9f, 9.0f, 11.5f, 8.3f, 7.7f); });
}
void BM_WarpPulse(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) {
    warp_reset(g, 0.5f, 0.4f);  // keeps the positions from shrinking to nothing
    warp_pulse(g);
  });
}
void BM_WarpToTexels(benchmark::State& state) {
  runLayer(state, [](WarpGrid& g) { warp_to_texels(g, 65536, 65536); });
}
BENCHMARK(BM_WarpReset);
BENCHMARK(BM_WarpPan);
BENCHMARK(BM_WarpRotate);
BENCHMARK(BM_WarpSwirl);
BENCHMARK(BM_WarpWaves);
BENCHMARK(BM_WarpPulse);
BENCHMARK(BM_WarpToTexels);

}  // namespace

BENCHMARK_MAIN();
