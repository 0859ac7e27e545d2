// Panorama view: the grid's nodes look along rays from the centre of a sphere whose inside is
// an equirectangular picture; each node's texel coordinate is its ray's longitude and latitude.
#include <cmath>
#include <cstdint>

#include "warp/warp.h"
#include "warp_private.h"

using warp_detail::nearest_even;

namespace {

constexpr double kInvTwoPi = 0.15915494309189523;  // 1 / 2 pi
constexpr double kInvPi = 0.3183098861837907;      // 1 / pi

// Brings a 24.8 coordinate into [0, period). For a power-of-two picture size this is the mask
// period - 1 in two's complement; other sizes take the non-negative remainder, which leaves the
// values already in range as they are. An empty picture maps everything to 0.
int32_t wrap_texel(double q, int64_t period) {
  if (period <= 0 || !(std::fabs(q) < 4.0e18)) return 0;
  const int64_t n = static_cast<int64_t>(q);
  if ((period & (period - 1)) == 0) return static_cast<int32_t>(n & (period - 1));
  const int64_t m = n % period;
  return static_cast<int32_t>(m < 0 ? m + period : m);
}

// Latitude of the ray, positive downward: atan((y / z) cos(yaw)), which equals
// atan(y / sqrt(x^2 + z^2)) for every z != 0 (behind the camera too, where cos(yaw) < 0 as well).
// On z = +-0 the quotient is meaningless; the ray then takes that exact latitude atan2(y, |x|),
// the limit of the formula, and a zero ray gets 0.
float ray_latitude(const Vec3& ray, double yaw) {
  if (ray.z == 0.0f) return static_cast<float>(std::atan2(static_cast<double>(ray.y),
                                                          std::fabs(static_cast<double>(ray.x))));
  return static_cast<float>(
      std::atan((static_cast<double>(ray.y) / ray.z) * std::cos(yaw)));
}

}  // namespace

void warp_map_panorama(WarpGrid& grid, const Mat3& orientation, float fov, int texWidth,
                       int texHeight) {
  // View-plane constants, float32, formed anew on every call; 0.82 is the float32 0.81999999.
  const float halfW = static_cast<float>(grid.cols * 0.5);
  const float halfH = static_cast<float>(grid.rows * 0.5);
  const float yScale = static_cast<float>((1.0 / halfH) * 0.82f);
  const float k = static_cast<float>(1.0 / std::tan(fov * 0.5));
  const int64_t uPeriod = 256 * static_cast<int64_t>(texWidth);
  const int64_t vPeriod = 256 * static_cast<int64_t>(texHeight);

  // Turn the camera back to yaw 0 and add the yaw again after atan2, so that the jump of atan2
  // at +-pi lies behind the viewer.
  const float yaw0 = vec3_yaw(Vec3{orientation.m[6], orientation.m[7], orientation.m[8]});
  Mat3 s;
  mat3_rotate_y(orientation, -yaw0, s);

  Vec3 step;
  mat3_apply(s, Vec3{static_cast<float>(-1.0 / halfW), 0.0f, 0.0f}, step);
  for (int r = 0; r < grid.rows; ++r) {
    Vec3 ray;
    mat3_apply(s, Vec3{1.0f, static_cast<float>((r - static_cast<double>(halfH)) * yScale), k},
               ray);
    WarpTexel* out = grid.texels + r * grid.cols;
    for (int c = 0; c < grid.cols; ++c) {
      const double yaw = std::atan2(static_cast<double>(ray.x), static_cast<double>(ray.z));
      const float lat = ray_latitude(ray, yaw);
      const double u = nearest_even((-(yaw + yaw0) * kInvTwoPi + 0.5) * texWidth * 256.0);
      const double v = nearest_even((lat * kInvPi + 0.5) * texHeight * 256.0);
      out[c].u = wrap_texel(u, uPeriod);
      out[c].v = wrap_texel(v, vPeriod);
      // One vector addition per node instead of a matrix product.
      ray.x = static_cast<float>(static_cast<double>(ray.x) + step.x);
      ray.y = static_cast<float>(static_cast<double>(ray.y) + step.y);
      ray.z = static_cast<float>(static_cast<double>(ray.z) + step.z);
    }
  }
}

bool warp_panorama(WarpGrid& grid, Image& dest, const Image& texture, float yaw, float pitch,
                   float roll, float fov) {
  Mat3 orientation;
  mat3_identity(orientation);
  mat3_rotate_z(orientation, roll, orientation);
  mat3_rotate_x(orientation, pitch, orientation);
  mat3_rotate_y(orientation, yaw, orientation);
  warp_map_panorama(grid, orientation, fov, texture.width, texture.height);
  return warp_draw(grid, dest, texture);
}
