// float32 vectors and 3x3 frames: each stored component is computed in double and rounded once.
#include <cmath>

#include "warp/warp.h"

namespace {

Vec3 row_of(const Mat3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }

void set_row(Mat3& m, int r, const Vec3& v) {
  m.m[3 * r] = v.x;
  m.m[3 * r + 1] = v.y;
  m.m[3 * r + 2] = v.z;
}

// Turns every row of m with the given vector rotation; m is copied first so out may be m.
template <typename Rotate>
Mat3& rotate_rows(const Mat3& m, float angle, Mat3& out, Rotate rotate) {
  const Mat3 in = m;
  for (int r = 0; r < 3; ++r) {
    Vec3 v;
    set_row(out, r, rotate(row_of(in, r), angle, v));
  }
  return out;
}

// x * a + y * b + z * c with each partial sum rounded to float32, in that order.
float apply_component(float x, float a, float y, float b, float z, float c) {
  float sum = static_cast<float>(static_cast<double>(x) * a);
  sum = static_cast<float>(sum + static_cast<double>(y) * b);
  return static_cast<float>(sum + static_cast<double>(z) * c);
}

}  // namespace

Mat3& mat3_identity(Mat3& m) {
  m = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  return m;
}

Mat3& mat3_rotate_x(const Mat3& m, float angle, Mat3& out) {
  return rotate_rows(m, angle, out, vec3_rotate_x);
}

Mat3& mat3_rotate_y(const Mat3& m, float angle, Mat3& out) {
  return rotate_rows(m, angle, out, vec3_rotate_y);
}

Mat3& mat3_rotate_z(const Mat3& m, float angle, Mat3& out) {
  return rotate_rows(m, angle, out, vec3_rotate_z);
}

Vec3& mat3_apply(const Mat3& m, const Vec3& v, Vec3& out) {
  const Mat3 a = m;
  const Vec3 w = v;
  out.x = apply_component(w.x, a.m[0], w.y, a.m[3], w.z, a.m[6]);
  out.y = apply_component(w.x, a.m[1], w.y, a.m[4], w.z, a.m[7]);
  out.z = apply_component(w.x, a.m[2], w.y, a.m[5], w.z, a.m[8]);
  return out;
}

Vec3& vec3_rotate_x(const Vec3& v, float angle, Vec3& out) {
  const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  const double x = v.x, y = v.y, z = v.z;
  out.x = static_cast<float>(x);
  out.y = static_cast<float>(y * c - z * s);
  out.z = static_cast<float>(z * c + y * s);
  return out;
}

Vec3& vec3_rotate_y(const Vec3& v, float angle, Vec3& out) {
  const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  const double x = v.x, y = v.y, z = v.z;
  out.x = static_cast<float>(z * s + x * c);
  out.y = static_cast<float>(y);
  out.z = static_cast<float>(z * c - x * s);
  return out;
}

Vec3& vec3_rotate_z(const Vec3& v, float angle, Vec3& out) {
  const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  const double x = v.x, y = v.y, z = v.z;
  out.x = static_cast<float>(x * c - y * s);
  out.y = static_cast<float>(y * c + x * s);
  out.z = static_cast<float>(z);
  return out;
}

float vec3_yaw(const Vec3& v) {
  // A forward axis in the x-y plane gets a fixed quarter or three-quarter turn (x = 0 included).
  if (v.z == 0.0f) return v.x > 0.0f ? 1.5707964f : 4.712389f;
  double yaw = std::atan2(static_cast<double>(v.x), static_cast<double>(v.z));
  if (yaw < 0.0) yaw += 6.2831855f;  // 2 pi as a float32
  return static_cast<float>(yaw);
}
