// float32 vectors and frames: rotation senses, yaw, the frame product and its rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "warp/warp.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kQuarter = static_cast<float>(kPi / 2);

TEST(Vec3Yaw, Table) {
  struct Case {
    Vec3 v;
    float want;
  } exact[] = {
      {{1, 0, 0}, 1.5707964f},      // z = 0, x > 0: quarter turn
      {{1, 0, -0.0f}, 1.5707964f},  // either sign of zero
      {{-1, 0, 0}, 4.712389f},      // z = 0, x < 0: three-quarter turn
      {{0, 0, 0}, 4.712389f},       // x = 0 counts as "otherwise"
      {{-0.0f, 5, -0.0f}, 4.712389f},
      {{0, 0, 1}, 0.0f},
      {{0, 0, -1}, static_cast<float>(kPi)},
      {{2, 7, 2}, static_cast<float>(kPi / 4)},
  };
  for (const Case& c : exact) EXPECT_EQ(vec3_yaw(c.v), c.want) << c.v.x << "," << c.v.z;
  // Negative angles come up by the float32 2 pi.
  EXPECT_NEAR(vec3_yaw({-1, 0, 1}), 7 * kPi / 4, 4e-7);
  EXPECT_EQ(vec3_yaw({-1, 0, 1}), static_cast<float>(-kPi / 4 + 6.2831855f));
  EXPECT_NEAR(vec3_yaw({-1e-3f, 0, -1}), kPi + 1e-3, 1e-6);
  for (float a = -3.1f; a < 3.1f; a += 0.05f) {
    const float y = vec3_yaw({std::sin(a), 0, std::cos(a)});
    ASSERT_GE(y, 0.0f);
    ASSERT_LT(y, 6.2831855f);
  }
}

TEST(Vec3Rotate, QuarterTurnsFollowTheRightHand) {
  using Rotate = Vec3& (*)(const Vec3&, float, Vec3&);
  struct Case {
    const char* what;
    Rotate rotate;
    Vec3 in, out;
  } cases[] = {
      {"y: +z toward +x", vec3_rotate_y, {0, 0, 1}, {1, 0, 0}},
      {"y: +x toward -z", vec3_rotate_y, {1, 0, 0}, {0, 0, -1}},
      {"x: +y toward +z", vec3_rotate_x, {0, 1, 0}, {0, 0, 1}},
      {"x: +z toward -y", vec3_rotate_x, {0, 0, 1}, {0, -1, 0}},
      {"z: +x toward +y", vec3_rotate_z, {1, 0, 0}, {0, 1, 0}},
      {"z: +y toward -x", vec3_rotate_z, {0, 1, 0}, {-1, 0, 0}},
      {"x keeps x", vec3_rotate_x, {3, 0, 0}, {3, 0, 0}},
      {"y keeps y", vec3_rotate_y, {0, 3, 0}, {0, 3, 0}},
      {"z keeps z", vec3_rotate_z, {0, 0, 3}, {0, 0, 3}},
  };
  for (const Case& c : cases) {
    Vec3 out;
    Vec3& r = c.rotate(c.in, kQuarter, out);
    EXPECT_EQ(&r, &out);
    EXPECT_NEAR(out.x, c.out.x, 1e-7) << c.what;
    EXPECT_NEAR(out.y, c.out.y, 1e-7) << c.what;
    EXPECT_NEAR(out.z, c.out.z, 1e-7) << c.what;
    Vec3 same = c.in;  // the result may be the input
    c.rotate(same, kQuarter, same);
    EXPECT_EQ(same.x, out.x);
    EXPECT_EQ(same.y, out.y);
    EXPECT_EQ(same.z, out.z);
  }
}

TEST(Mat3Apply, IdentityAndAFrame) {
  Mat3 m;
  mat3_identity(m);
  Vec3 v{0.3f, -2.5f, 7.125f}, out;
  mat3_apply(m, v, out);
  EXPECT_EQ(out.x, v.x);
  EXPECT_EQ(out.y, v.y);
  EXPECT_EQ(out.z, v.z);
  const Mat3 turned{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
  mat3_apply(turned, Vec3{1, 0, 0}, out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 1.0f);
  // (1, 2, 3) is 1 x row 0 + 2 x row 1 + 3 x row 2.
  mat3_apply(turned, Vec3{1, 2, 3}, out);
  EXPECT_EQ(out.x, -3.0f);
  EXPECT_EQ(out.y, 2.0f);
  EXPECT_EQ(out.z, 1.0f);
}

// Partial sums are rounded to float32 in the order x, y, z: 1 + 2^-24 rounds back to 1 (a tie
// to even), so 1 + 2^-24 - 1 gives 0, where a double sum would give 2^-24.
TEST(Mat3Apply, PartialSumsRoundInOrder) {
  const float tiny = std::ldexp(1.0f, -24);
  const Mat3 m{{1, 0, 0, tiny, 0, 0, -1, 0, 0}};
  Vec3 out;
  mat3_apply(m, Vec3{1, 1, 1}, out);
  EXPECT_EQ(out.x, 0.0f);
  const Mat3 n{{1, 0, 0, -1, 0, 0, tiny, 0, 0}};
  mat3_apply(n, Vec3{1, 1, 1}, out);
  EXPECT_EQ(out.x, tiny);
  // The input vector may be the output.
  Vec3 v{1, 1, 1};
  mat3_apply(n, v, v);
  EXPECT_EQ(v.x, tiny);
}

// Turning a frame turns each of its rows; the result may be written over the frame.
TEST(Mat3Rotate, TurnsEveryRow) {
  using MatRotate = Mat3& (*)(const Mat3&, float, Mat3&);
  using VecRotate = Vec3& (*)(const Vec3&, float, Vec3&);
  const std::pair<MatRotate, VecRotate> kinds[] = {{mat3_rotate_x, vec3_rotate_x},
                                                   {mat3_rotate_y, vec3_rotate_y},
                                                   {mat3_rotate_z, vec3_rotate_z}};
  const Mat3 start{{0.6f, -0.8f, 0, 0.8f, 0.6f, 0, 0.1f, 0.2f, 0.97f}};
  for (auto [matRotate, vecRotate] : kinds) {
    Mat3 m = start;
    matRotate(m, 0.7f, m);
    for (int r = 0; r < 3; ++r) {
      Vec3 row{start.m[3 * r], start.m[3 * r + 1], start.m[3 * r + 2]};
      vecRotate(row, 0.7f, row);
      EXPECT_EQ(m.m[3 * r], row.x);
      EXPECT_EQ(m.m[3 * r + 1], row.y);
      EXPECT_EQ(m.m[3 * r + 2], row.z);
    }
  }
  // Identity turned about z, x, then y: the forward row follows yaw and pitch.
  Mat3 m;
  mat3_identity(m);
  mat3_rotate_z(m, 0.4f, m);
  mat3_rotate_x(m, 0.3f, m);
  mat3_rotate_y(m, 0.5f, m);
  EXPECT_NEAR(m.m[6], std::cos(0.3) * std::sin(0.5), 1e-7);
  EXPECT_NEAR(m.m[7], -std::sin(0.3), 1e-7);
  EXPECT_NEAR(m.m[8], std::cos(0.3) * std::cos(0.5), 1e-7);
}

}  // namespace
