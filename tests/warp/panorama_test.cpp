// Panorama view mapping: texel coordinates of view rays, wrapping, the camera's turns, and the
// whole call drawing through the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "texture.h"
#include "warp/warp.h"

namespace {

constexpr double kPi = std::numbers::pi;

class WarpPanorama : public ::testing::Test {
 protected:
  void SetUp() override { warp_create(g, 320, 200); }
  void TearDown() override { warp_destroy(g); }
  WarpTexel& tex(int c, int r) { return g.texels[r * g.cols + c]; }
  // Maps with the orientation built from yaw, pitch and roll as warp_panorama builds it.
  void map(float yaw, float pitch, float roll, float fov, int w, int h) {
    warp_map_panorama(g, orientation(yaw, pitch, roll), fov, w, h);
  }
  // Rows are the unit axes turned about z by roll, then x by pitch, then y by yaw.
  static Mat3 orientation(float yaw, float pitch, float roll) {
    Mat3 m;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r) {
      Vec3 v = axes[r];
      vec3_rotate_z(v, roll, v);
      vec3_rotate_x(v, pitch, v);
      vec3_rotate_y(v, yaw, v);
      m.m[3 * r] = v.x;
      m.m[3 * r + 1] = v.y;
      m.m[3 * r + 2] = v.z;
    }
    return m;
  }
  WarpGrid g;
};

// With yaw = pitch = roll = 0 on a 512 x 256 panorama: the left edge's ray is fov / 2 off the
// axis, and the top row's leans atan(0.82 tan(fov / 2)) upward.
TEST_F(WarpPanorama, NodeTexelsTable) {
  struct Case {
    float fov;
    int c, r;
    int32_t u, v;
  } cases[] = {
      {2.0f, 0, 13, 44675, 32768},
      {2.0f, 0, 0, 44675, 20168},
      {2.7f, 0, 13, 37374, 32768},
  };
  for (const Case& c : cases) {
    map(0, 0, 0, c.fov, 512, 256);
    EXPECT_EQ(tex(c.c, c.r).u, c.u) << c.fov << " node " << c.c << "," << c.r;
    EXPECT_EQ(tex(c.c, c.r).v, c.v) << c.fov << " node " << c.c << "," << c.r;
  }
}

// The middle node row looks level whatever the yaw and field of view: v = 128 H. Longitude
// grows to the right and latitude downward, unmirrored, centred on the texture's middle.
TEST_F(WarpPanorama, LevelRowAndDirections) {
  for (float yaw : {0.0f, 1.2f, 4.0f}) {
    for (float fov : {2.0f, 2.7f}) {
      map(yaw, 0, 0, fov, 512, 256);
      for (int c = 0; c < 41; ++c) ASSERT_EQ(tex(c, 13).v, 128 * 256) << yaw << " " << c;
    }
  }
  map(0, 0, 0, 2.0f, 512, 256);
  for (int c = 0; c + 1 < 41; ++c) ASSERT_LT(tex(c, 13).u, tex(c + 1, 13).u) << c;
  for (int r = 0; r + 1 < 26; ++r) ASSERT_LT(tex(20, r).v, tex(20, r + 1).v) << r;
  EXPECT_LT(tex(20, 13).u, 128 * 512);
  EXPECT_GT(tex(21, 13).u, 128 * 512);
}

// Turning the camera by a yaw moves every node's longitude by yaw / 2 pi of the width, across
// the wrap too, since the mapping turns the camera back before atan2 and adds the yaw after.
TEST_F(WarpPanorama, YawShiftsLongitude) {
  map(0, 0, 0, 2.0f, 512, 256);
  WarpTexel base[41 * 26];
  std::memcpy(base, g.texels, sizeof base);
  for (float yaw : {0.5f, 3.0f, 3.3f, 5.5f, -2.0f}) {
    map(yaw, 0, 0, 2.0f, 512, 256);
    const double shift = -yaw / (2 * kPi) * 131072;
    for (int n = 0; n < 41 * 26; ++n) {
      const double d = std::remainder(g.texels[n].u - base[n].u - shift, 131072.0);
      ASSERT_LE(std::fabs(d), 1.5) << "yaw " << yaw << " node " << n;
      ASSERT_LE(std::abs(g.texels[n].v - base[n].v), 1) << "yaw " << yaw << " node " << n;
      ASSERT_GE(g.texels[n].u, 0);
      ASSERT_LT(g.texels[n].u, 131072);
    }
  }
}

// Pitching the camera tilts the rays: the latitude of a node equals atan(y / sqrt(x^2 + z^2))
// of its ray, here worked out from the camera's axes by hand.
TEST_F(WarpPanorama, PitchTiltsLatitude) {
  const float pitch = 0.3f, fov = 2.0f;
  map(0, pitch, 0, fov, 512, 256);
  const double k = static_cast<float>(1 / std::tan(1.0));
  for (int c : {0, 20, 40}) {
    for (int r : {0, 13, 25}) {
      // Camera ray (h, t, k) with row 0 = (1, 0, 0), row 1 = (0, cos p, sin p),
      // row 2 = (0, -sin p, cos p).
      const double h = 1 - c / 20.5;
      const double t = (r - 13) * (0.82 / 13);
      const double x = h, y = t * std::cos(pitch) - k * std::sin(pitch);
      const double z = t * std::sin(pitch) + k * std::cos(pitch);
      const double lat = std::atan(y / std::hypot(x, z));
      ASSERT_NEAR(tex(c, r).v, (lat / kPi + 0.5) * 65536, 2.0) << c << "," << r;
    }
  }
}

// Sizes that are not powers of two wrap like the power-of-two ones: node for node, the
// 320 x 200 mapping is the 512 x 256 one scaled by 320/512 and 200/256, to the unit.
TEST_F(WarpPanorama, OtherSizesWrapToo) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> angle(-4, 4);
  WarpTexel pow2[41 * 26];
  for (int round = 0; round < 10; ++round) {
    const float yaw = angle(rng), pitch = angle(rng) * 0.4f, roll = angle(rng);
    map(yaw, pitch, roll, 2.7f, 512, 256);
    std::memcpy(pow2, g.texels, sizeof pow2);
    map(yaw, pitch, roll, 2.7f, 320, 200);
    for (int n = 0; n < 41 * 26; ++n) {
      const WarpTexel t = g.texels[n];
      ASSERT_GE(t.u, 0);
      ASSERT_LT(t.u, 81920);
      ASSERT_GE(t.v, 0);
      ASSERT_LT(t.v, 51200);
      ASSERT_LE(std::fabs(std::remainder(t.u - pow2[n].u * 0.625, 81920.0)), 1.0) << n;
      ASSERT_LE(std::fabs(std::remainder(t.v - pow2[n].v * 0.78125, 51200.0)), 1.0) << n;
    }
  }
}

// A ray straight down has latitude +pi/2, so V = 256 H, which wraps to 0; a ray with z = 0
// takes its exact latitude, and a zero ray looks at the middle. The frames here are built so
// that node (0, 13), whose camera ray is (1, 0, k), ends on such rays exactly.
TEST_F(WarpPanorama, PoleAndZeroDepthRays) {
  const float fov = 2.0f;
  const float k = static_cast<float>(1 / std::tan(fov * 0.5));
  struct Case {
    const char* what;
    Mat3 frame;
    int32_t u, v;
  } cases[] = {
      {"straight down", {{0, 1, -k, 0, 1, 0, 0, 0, 1}}, 65536, 0},
      {"straight up", {{0, -1, -k, 0, 1, 0, 0, 0, 1}}, 65536, 0},
      {"zero ray", {{0, 0, -k, 0, 1, 0, 0, 0, 1}}, 65536, 32768},
      // z = 0 with x = 1, y = 1: latitude atan2(1, 1) = pi/4 downward, longitude a quarter turn
      // left of the middle.
      {"45 degrees down", {{1, 1, -k, 0, 1, 0, 0, 0, 1}}, 32768, 49152},
  };
  for (const Case& c : cases) {
    warp_map_panorama(g, c.frame, fov, 512, 256);
    EXPECT_EQ(tex(0, 13).u, c.u) << c.what;
    EXPECT_EQ(tex(0, 13).v, c.v) << c.what;
  }
}

// warp_panorama builds the frame from roll, pitch and yaw in that order, maps the grid with it
// and draws it; clip flags are left as they are, so a flagged node's cells stay undrawn.
TEST_F(WarpPanorama, DrawsThroughTheGrid) {
  Picture texture(512, 256), dest(320, 200), expect(320, 200);
  texture.fillPattern();
  const float yaw = 2.1f, pitch = -0.4f, roll = 0.9f, fov = 2.7f;
  warp_reset(g, 0, 0);
  g.clipFlags[5 * 41 + 7] = 1;
  ASSERT_TRUE(warp_panorama(g, dest.image(), texture.image(), yaw, pitch, roll, fov));
  EXPECT_EQ(g.clipFlags[5 * 41 + 7], 1);
  for (int y = 32; y < 48; ++y)
    for (int x = 48; x < 64; ++x) ASSERT_EQ(dest.at(x, y), 0) << x << "," << y;

  warp_map_panorama(g, orientation(yaw, pitch, roll), fov, 512, 256);
  warp_draw_reference(g, expect.image(), texture.image());
  EXPECT_EQ(dest.bytes(), expect.bytes());
  // The frame order matters: another order gives another picture.
  warp_map_panorama(g, orientation(yaw, roll, pitch), fov, 512, 256);
  warp_draw_reference(g, expect.image(), texture.image());
  EXPECT_NE(dest.bytes(), expect.bytes());
}

}  // namespace
