// WarpGrid record: creation, destruction, and the conversion of map positions into clamped
// 24.8 texel coordinates.
#include <cmath>
#include <cstdlib>

#include "warp/warp.h"
#include "warp_private.h"

using warp_detail::nearest_even;

WarpGrid& warp_create(WarpGrid& grid, int width, int height) {
  grid = WarpGrid{};
  grid.width = width;
  grid.height = height;
  if (width < 8 || height < 8) return grid;  // fewer than two node columns or rows
  const int cols = width / 8 + 1;
  const int rows = height / 8 + 1;
  const size_t nodes = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  auto* texels = static_cast<WarpTexel*>(std::calloc(nodes, sizeof(WarpTexel)));
  auto* positions = static_cast<WarpPoint*>(std::calloc(nodes, sizeof(WarpPoint)));
  auto* flags = static_cast<uint8_t*>(std::calloc(nodes, 1));
  if (!texels || !positions || !flags) {
    std::free(texels);
    std::free(positions);
    std::free(flags);
    return grid;
  }
  grid.cols = cols;
  grid.rows = rows;
  grid.texels = texels;
  grid.positions = positions;
  grid.clipFlags = flags;
  return grid;
}

void warp_destroy(WarpGrid& grid) {
  std::free(grid.texels);
  std::free(grid.positions);
  std::free(grid.clipFlags);
  grid.texels = nullptr;
  grid.positions = nullptr;
  grid.clipFlags = nullptr;
  grid.cols = 0;
  grid.rows = 0;
}

namespace {

// One axis of the conversion: nearest_even((pan + p) * S) clamped to [0, max]; each clamp sets
// the flag. The value is range-checked as a double, so far-off positions cannot overflow, and a
// position that is not a number fails the first test and lands on 0.
int32_t convert_axis(float pan, float p, float s, int32_t max, uint8_t& flag) {
  double q = nearest_even((static_cast<double>(pan) + p) * s);
  if (!(q >= 0.0)) {
    q = 0.0;
    flag = 1;
  }
  if (q > max) {
    q = max;
    flag = 1;
  }
  return static_cast<int32_t>(q);
}

}  // namespace

void warp_to_texels(WarpGrid& grid, int32_t uMax, int32_t vMax) {
  // Scale factors are stored as float32: Su = uMax * scale * 0.5.
  const float su = static_cast<float>(static_cast<double>(uMax) * grid.scale * 0.5);
  const float sv = static_cast<float>(static_cast<double>(vMax) * grid.scale * 0.5);
  const int nodes = grid.cols * grid.rows;
  for (int n = 0; n < nodes; ++n) {
    const WarpPoint p = grid.positions[n];
    uint8_t& flag = grid.clipFlags[n];  // set by a clamp, never cleared here
    grid.texels[n].u = convert_axis(grid.panX, p.x, su, uMax, flag);
    grid.texels[n].v = convert_axis(grid.panY, p.y, sv, vMax, flag);
  }
}

bool warp_render(WarpGrid& grid, Image& dest, const Image& texture) {
  warp_to_texels(grid, 256 * static_cast<int32_t>(texture.width),
                 256 * static_cast<int32_t>(texture.height));
  return warp_draw(grid, dest, texture);
}
