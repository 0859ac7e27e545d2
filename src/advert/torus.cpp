// The striped torus: tables, model, rotation, lighting, depth order and projection.
// All integer: 8-bit angles, sine amplitude 256, 32-bit products, 16-bit results.
#include <cmath>

#include "advert.h"

namespace advert {

namespace {

// The low 16 bits of a 32-bit value, as a signed 16-bit number.
constexpr int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Arithmetic right shift (well defined for negative values in C++20).
constexpr int32_t sar(int32_t v, int n) { return v >> n; }

}  // namespace

void sine_build(SineTable& table) {
  for (int k = 0; k < 128; ++k) {
    const double s = std::floor(256.0 * std::sin(2.0 * M_PI * k / 256.0));
    const int16_t e = static_cast<int16_t>(s > 255.0 ? 255.0 : s);
    table.v[k] = e;
    table.v[128 + k] = static_cast<int16_t>(-e);
  }
}

void squares_build(SquareTable& table) {
  for (int i = 0; i < 1000; ++i) {
    const uint32_t n = static_cast<uint32_t>(i) * 10;
    table.n[i] = static_cast<uint16_t>(n);
    table.square[i] = n * n;
  }
}

uint16_t integerSqrt(const SquareTable& table, uint32_t s) {
  // First entry whose square is not below s (the last entry if none is).
  size_t i = 0;
  while (i + 1 < table.square.size() && table.square[i] < s) ++i;
  uint32_t n = table.n[i];
  while (n * n > s) --n;
  return static_cast<uint16_t>(n);
}

void rotatePoints(const SineTable& sine, std::span<const Vec3> src, std::span<Vec3> dst,
                  uint8_t a1, uint8_t a2, uint8_t a3) {
  const int32_t s1 = sine.sin(a1), c1 = sine.cos(a1);
  const int32_t s2 = sine.sin(a2), c2 = sine.cos(a2);
  const int32_t s3 = sine.sin(a3), c3 = sine.cos(a3);
  for (size_t i = 0; i < src.size(); ++i) {
    const int32_t x = src[i].x, y = src[i].y, z = src[i].z;
    // About x.
    const int16_t y1 = low16(sar(y * c1 - z * s1, 8));
    const int16_t z1 = low16(sar(y * s1 + z * c1, 8));
    // About y.
    const int16_t x2 = low16(sar(x * c2 - z1 * s2, 8));
    const int16_t z2 = low16(sar(x * s2 + z1 * c2, 8));
    // About z.
    const int16_t x3 = low16(sar(x2 * c3 - y1 * s3, 8));
    const int16_t y3 = low16(sar(x2 * s3 + y1 * c3, 8));
    dst[i] = Vec3{x3, y3, z2};
  }
}

void torus_build_mesh(TorusMesh& mesh, const SineTable& sine) {
  // Ring 0: a circle of radius about 127 in the y-z plane, centred 225 below the z axis.
  for (int p = 0; p < kRingPoints; ++p) {
    const int16_t y = static_cast<int16_t>((sine.sin(16 * p) >> 1) - 225);
    const int16_t z = static_cast<int16_t>(sine.cos(16 * p) >> 1);
    mesh.vertices[p] = Vec3{0, y, z};
  }
  // Rings 1-31: ring 0 turned about z by 8r (and shrunk by the table's 255/256, twice).
  const std::span<const Vec3> ring0(mesh.vertices.data(), kRingPoints);
  for (int r = 1; r < kRings; ++r)
    rotatePoints(sine, ring0, std::span<Vec3>(mesh.vertices.data() + r * kRingPoints, kRingPoints),
                 0, 0, static_cast<uint8_t>(8 * r));

  // Two triangles per quad; p = 15 closes the ring, ring 31 joins ring 0.
  for (int v = 0; v < kVertices; ++v) {
    const auto idx = [](int i) { return static_cast<uint16_t>(((i % kVertices) + kVertices) % kVertices); };
    if (v % kRingPoints < kRingPoints - 1) {
      mesh.triangles[2 * v] = {idx(v), idx(v + 17), idx(v + 1)};
      mesh.triangles[2 * v + 1] = {idx(v), idx(v + 16), idx(v + 17)};
    } else {
      mesh.triangles[2 * v] = {idx(v), idx(v + 1), idx(v - 15)};
      mesh.triangles[2 * v + 1] = {idx(v), idx(v + 16), idx(v + 1)};
    }
  }
}

Vec3 torus_triangle_normal(const TorusMesh& mesh, int triangle) {
  const auto& t = mesh.triangles[triangle];
  const Vec3 pi = mesh.vertices[t[0]], pj = mesh.vertices[t[1]], pk = mesh.vertices[t[2]];
  // Edge vectors in 16 bits.
  const int32_t e1x = low16(pi.x - pj.x), e1y = low16(pi.y - pj.y), e1z = low16(pi.z - pj.z);
  const int32_t e2x = low16(pi.x - pk.x), e2y = low16(pi.y - pk.y), e2z = low16(pi.z - pk.z);
  // Each component in 32 bits, cut to 16 bits, then shifted right (arithmetic) by 2. The
  // second component is the negative of the usual cross product's.
  const auto cut = [](int32_t v) { return static_cast<int16_t>(low16(v) >> 2); };
  return Vec3{cut(e1y * e2z - e1z * e2y), cut(e1x * e2z - e1z * e2x), cut(e1x * e2y - e1y * e2x)};
}

Vec3 torus_average_normal(int16_t sumX, int16_t sumY, int16_t sumZ, int count) {
  if (count <= 0) return Vec3{0, 0, 0};
  // C++ division truncates toward zero, as the signed 16-bit divide does.
  const auto avg = [count](int16_t sum) { return static_cast<int16_t>(sum / count); };
  return Vec3{avg(sumX), avg(sumY), avg(sumZ)};
}

void torus_build_normals(TorusMesh& mesh, const SquareTable& squares) {
  std::array<uint16_t, kVertices> sx{}, sy{}, sz{};  // 16-bit sums (modulo 65536)
  std::array<int16_t, kVertices> count{};
  for (int t = 0; t < kTriangles; ++t) {
    const Vec3 n = torus_triangle_normal(mesh, t);
    for (uint16_t v : mesh.triangles[t]) {
      sx[v] = static_cast<uint16_t>(sx[v] + static_cast<uint16_t>(n.x));
      sy[v] = static_cast<uint16_t>(sy[v] + static_cast<uint16_t>(n.y));
      sz[v] = static_cast<uint16_t>(sz[v] + static_cast<uint16_t>(n.z));
      ++count[v];
    }
  }
  for (int v = 0; v < kVertices; ++v) {
    // Every vertex of the closed mesh is used by six triangles.
    const Vec3 n = torus_average_normal(static_cast<int16_t>(sx[v]), static_cast<int16_t>(sy[v]),
                                       static_cast<int16_t>(sz[v]), count[v]);
    mesh.normals[v] = n;
    const uint32_t sq = static_cast<uint32_t>(int32_t{n.x} * n.x) +
                        static_cast<uint32_t>(int32_t{n.y} * n.y) +
                        static_cast<uint32_t>(int32_t{n.z} * n.z);
    const uint16_t len = integerSqrt(squares, sq);
    mesh.lengths[v] = len == 0 ? 1 : len;
  }
}

void torus_sort_depth(std::span<DepthPair> pairs, std::span<DepthPair> scratch) {
  std::span<DepthPair> from = pairs, to = scratch.first(pairs.size());
  for (int shift = 0; shift < 16; shift += 4) {
    // Distribute into 16 buckets in input order, read the buckets back from 0 to 15.
    std::array<size_t, 17> start{};
    for (const DepthPair& p : from) ++start[((p.key >> shift) & 15) + 1];
    for (int d = 0; d < 16; ++d) start[d + 1] += start[d];
    for (const DepthPair& p : from) to[start[(p.key >> shift) & 15]++] = p;
    std::swap(from, to);
  }
  // Four passes: the result is back in pairs.
}

uint8_t torus_shade(int16_t rotatedNormalY, uint16_t length) {
  const int32_t s = (-96 * int32_t{rotatedNormalY}) / int32_t{length} - 1;
  return s < 0 ? 0 : static_cast<uint8_t>(s);
}

Corner torus_project(Vec3 r, int16_t cx, uint8_t colour) {
  // Depth is y; y - 800 is always negative for the torus (|y| stays below 400), so nearer
  // points (larger y) come out larger. 32-bit dividend, 16-bit divisor, 16-bit quotient.
  const int32_t d = static_cast<int16_t>(r.y - 800);
  const int16_t sx = low16(int32_t{r.x} * 256 / d);
  const int16_t sy = low16(int32_t{r.z} * 256 / d);
  return Corner{low16(sx + cx), low16(sy + 100), colour};
}

void torus_build(Torus& torus) {
  sine_build(torus.sine);
  torus_build_mesh(torus.mesh, torus.sine);
  squares_build(torus.squares);
  torus_build_normals(torus.mesh, torus.squares);
}

void torus_prepare(Torus& torus, uint8_t a) {
  const TorusMesh& mesh = torus.mesh;
  const uint8_t half = a >> 1;
  rotatePoints(torus.sine, mesh.vertices, torus.rotatedVertices, a, half, a);
  // The normals turn by other angles than the points: the light slides over the surface.
  const uint8_t back = static_cast<uint8_t>(255 - a);
  rotatePoints(torus.sine, mesh.normals, torus.rotatedNormals, back, half, back);

  for (int t = 0; t < kTriangles; ++t) {
    const auto& tri = mesh.triangles[t];
    const int32_t sum = torus.rotatedVertices[tri[0]].y + torus.rotatedVertices[tri[1]].y +
                        torus.rotatedVertices[tri[2]].y + 10000;
    torus.order[t] = DepthPair{static_cast<uint16_t>(sum), static_cast<uint16_t>(t)};
  }
  torus_sort_depth(torus.order, torus.sortScratch);

  for (int v = 0; v < kVertices; ++v)
    torus.shades[v] = torus_shade(torus.rotatedNormals[v].y, mesh.lengths[v]);
}

void torus_draw_sorted(const Torus& torus, Frame& frame, int16_t cx) {
  const TorusMesh& mesh = torus.mesh;
  // Far (small y) to near; unlit triangles leave what is behind them.
  for (const DepthPair& pair : torus.order) {
    const auto& tri = mesh.triangles[pair.triangle];
    const uint8_t s0 = torus.shades[tri[0]], s1 = torus.shades[tri[1]], s2 = torus.shades[tri[2]];
    if (s0 == 0 && s1 == 0 && s2 == 0) continue;
    const uint8_t base = torus_colour_base(pair.triangle);
    drawGouraudTriangle(
        frame, torus_project(torus.rotatedVertices[tri[0]], cx, static_cast<uint8_t>(base + s0)),
        torus_project(torus.rotatedVertices[tri[1]], cx, static_cast<uint8_t>(base + s1)),
        torus_project(torus.rotatedVertices[tri[2]], cx, static_cast<uint8_t>(base + s2)));
  }
}

void drawTorus(Torus& torus, Frame& frame, uint8_t a, int16_t cx) {
  torus_prepare(torus, a);
  torus_draw_sorted(torus, frame, cx);
}

}  // namespace advert
