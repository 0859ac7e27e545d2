// The torus: sine and square tables, integerSqrt, rotatePoints with its truncations and 16-bit
// results, the mesh and its normals, the depth sort, shading, projection and the draw order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "advert.h"

namespace advert {
// Found by argument-dependent lookup when a check prints a point.
void PrintTo(const Vec3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
}  // namespace advert

namespace {

using advert::Corner;
using advert::DepthPair;
using advert::Vec3;

// Builds the torus on the first call and returns that same instance to every later caller. Tests
// that change a torus copy it into their own heap object first, as DrawTorus and DrawSorted do, so
// the shared one stays as torus_build left it.
const advert::Torus& builtTorus() {
  // A function-local static initialised by a lambda runs the build once, and C++ guarantees that
  // even if several threads call this.
  static const std::unique_ptr<advert::Torus> torus = [] {
    auto t = std::make_unique<advert::Torus>();
    advert::torus_build(*t);
    return t;
  }();
  return *torus;
}

// The table holds 256 steps a turn, scaled by 256 and rounded down. The one exact 256, at a
// quarter turn, is held to 255. sin wraps its argument, so 64 + 256 reads entry 64. cos reads sin
// a quarter turn (64 steps) further on, so cos(64) and cos(192) fall on the zero crossings.
TEST(SineTable, PeaksAt255AndIsOddAboutHalfATurn) {
  advert::SineTable s;
  advert::sine_build(s);
  EXPECT_EQ(s.v[0], 0);
  EXPECT_EQ(s.v[16], 97);   // floor(256 sin(pi/8)) = floor(97.97)
  EXPECT_EQ(s.v[32], 181);  // floor(181.02)
  EXPECT_EQ(s.v[64], 255);  // 256 held to 255
  EXPECT_EQ(s.v[128], 0);
  EXPECT_EQ(s.v[192], -255);
  EXPECT_EQ(s.sin(64 + 256), 255);
  EXPECT_EQ(s.cos(0), 255);
  EXPECT_EQ(s.cos(64), 0);
  EXPECT_EQ(s.cos(192), 0);
  // The first half of the table decides the second: entry 128 + k must be the exact negative of
  // entry k.
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(s.v[128 + k], -s.v[k]) << k;
    EXPECT_LE(s.v[k], 255) << k;
    // These two bounds pin each entry to the floor of 256 sin: v <= exact < v + 1. At k = 64 the
    // exact value is 256 and the entry is clamped to 255, so the lower bound is loosened by one
    // there.
    EXPECT_LE(s.v[k], 256.0 * std::sin(2.0 * M_PI * k / 256.0)) << k;  // rounded down
    EXPECT_GT(s.v[k] + 1, 256.0 * std::sin(2.0 * M_PI * k / 256.0) - (k == 64 ? 1 : 0)) << k;
  }
}

// n[i] is 10 i, and square[i] is its square in 32 bits. The largest, 9990 squared = 99800100, fits
// easily.
TEST(SquareTable, HoldsEveryTenthSquare) {
  advert::SquareTable t;
  advert::squares_build(t);
  EXPECT_EQ(t.n[0], 0);
  EXPECT_EQ(t.n[1], 10);
  EXPECT_EQ(t.n[999], 9990);
  EXPECT_EQ(t.square[999], 99800100u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(t.square[i], uint32_t(t.n[i]) * t.n[i]) << i;
}

// Cases sit on and beside perfect squares: 120 gives 10 and 121 gives 11. The first loop is
// exhaustive up to 300000. The second samples every 99991st value up to the top table square,
// 99800100 = 9990^2.
TEST(IntegerSqrt, GivesTheFloorOfTheSquareRoot) {
  advert::SquareTable t;
  advert::squares_build(t);
  const std::pair<uint32_t, uint16_t> cases[] = {
      {0, 0},      {1, 1},       {2, 1},         {99, 9},        {100, 10},       {101, 10},
      {120, 10},   {121, 11},    {9999, 99},     {10000, 100},   {10001, 100},    {99800099, 9989},
      {99800100, 9990},
  };
  for (auto [s, root] : cases) EXPECT_EQ(advert::integerSqrt(t, s), root) << s;
  for (uint32_t s = 0; s < 300000; ++s)
    ASSERT_EQ(advert::integerSqrt(t, s), static_cast<uint16_t>(std::floor(std::sqrt(double(s))))) << s;
  for (uint32_t s = 300000; s <= 99800100u; s += 99991)
    ASSERT_EQ(advert::integerSqrt(t, s), static_cast<uint16_t>(std::floor(std::sqrt(double(s))))) << s;
}

// Above the last table square the result saturates at 9990, even at the largest 32-bit value.
TEST(IntegerSqrt, StopsAtTheTableEndBeyondItsRange) {
  advert::SquareTable t;
  advert::squares_build(t);
  EXPECT_EQ(advert::integerSqrt(t, 99800101u), 9990);
  EXPECT_EQ(advert::integerSqrt(t, 0xFFFFFFFFu), 9990);
}

// One point, the three angle bytes in table steps (64 is a quarter turn), and the expected rotated
// point.
struct RotateCase {
  const char* name;
  Vec3 in;
  uint8_t a1, a2, a3;
  Vec3 out;
};

TEST(RotatePoints, TruncatesEachStepAndKeeps16Bits) {
  advert::SineTable s;
  advert::sine_build(s);
  // Worked by hand from the step formulas (>> 8 rounds toward minus infinity).
  const RotateCase cases[] = {
      // Angle 0 still scales by 255/256 twice: 100 -> 99 -> 98, -100 -> -100 -> -100,
      // 256 -> 255 -> 254.
      {"all angles 0", {100, -100, 256}, 0, 0, 0, {98, -100, 254}},
      {"all angles 0, small negatives", {-1, 1, -1}, 0, 0, 0, {-1, 0, -1}},
      {"quarter turn about z", {100, 0, 0}, 0, 0, 64, {0, 98, 0}},
      {"quarter turn about x", {0, 100, 0}, 64, 0, 0, {0, 0, 98}},
      {"quarter turn about y", {100, 0, 0}, 0, 64, 0, {0, 0, 99}},
      // y1 = (32767 * 181 + 32768 * 181) >> 8 = 46335, cut to 16 bits: -19201.
      {"16-bit wrap about x", {0, 32767, -32768}, 32, 0, 0, {0, -19126, -1}},
  };
  // Each case passes one-element spans, so exactly one point goes in and one comes out.
  for (const RotateCase& c : cases) {
    Vec3 out{};
    advert::rotatePoints(s, std::span<const Vec3>(&c.in, 1), std::span<Vec3>(&out, 1), c.a1, c.a2, c.a3);
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// The array results match the single-point cases above, so each point is rotated independently of
// its neighbours.
TEST(RotatePoints, RotatesEveryPointOfTheArray) {
  advert::SineTable s;
  advert::sine_build(s);
  std::vector<Vec3> in = {{100, 0, 0}, {0, 100, 0}, {100, -100, 256}};
  std::vector<Vec3> out(3);
  advert::rotatePoints(s, in, out, 0, 0, 64);
  EXPECT_EQ(out[0], (Vec3{0, 98, 0}));
  EXPECT_EQ(out[2].z, 254);
  // (0, 100, 0) about z by a quarter turn goes to minus x.
  EXPECT_LT(out[1].x, -90);
}

// Ring 0 lies in the plane x = 0: a circle of about 127 units around (y = -225, z = 0). Vertices
// 0, 4, 8 and 12 are its quarter points, with 4 on the inner side (y = -98) and 12 on the outer
// side (y = -353).
TEST(TorusMesh, RingZeroKeepsItsOwnCoordinates) {
  const advert::TorusMesh& m = builtTorus().mesh;
  EXPECT_EQ(m.vertices[0], (Vec3{0, -225, 127}));
  EXPECT_EQ(m.vertices[4], (Vec3{0, -98, 0}));
  EXPECT_EQ(m.vertices[8], (Vec3{0, -225, -128}));   // -255 >> 1 rounds down
  EXPECT_EQ(m.vertices[12], (Vec3{0, -353, 0}));
}

// Vertex 16 r + p is point p of ring r. Ring r must equal ring 0 turned about z by 8 r steps,
// computed here with the same rotatePoints.
TEST(TorusMesh, RingsAreRingZeroTurnedAboutZ) {
  const advert::Torus& t = builtTorus();
  for (int r = 1; r < advert::kRings; ++r)
    for (int p = 0; p < advert::kRingPoints; ++p) {
      Vec3 expected{};
      advert::rotatePoints(t.sine, std::span<const Vec3>(&t.mesh.vertices[p], 1),
                           std::span<Vec3>(&expected, 1), 0, 0, static_cast<uint8_t>(8 * r));
      ASSERT_EQ(t.mesh.vertices[16 * r + p], expected) << r << "," << p;
    }
  // Ring 8 is a quarter turn: ring 0's centre line (x = 0, y = -225) moves to the x axis.
  EXPECT_GT(t.mesh.vertices[8 * 16].x, 200);
  EXPECT_EQ(t.mesh.vertices[8 * 16].y, 0);
}

// Point p of ring r owns triangles 32 r + 2 p and 32 r + 2 p + 1. The even triangle is (v, v + 17,
// v + 1) and the odd one (v, v + 16, v + 17). The next point wraps to 0 within a ring, and the
// next ring wraps from 31 to 0. Example: triangle 30 has v = 15, so v + 1 wraps to vertex 0.
TEST(TorusMesh, TrianglesCloseRingsAndWrapToRingZero) {
  const advert::TorusMesh& m = builtTorus().mesh;
  using Tri = std::array<uint16_t, 3>;
  const std::pair<int, Tri> cases[] = {
      {0, {0, 17, 1}},       {1, {0, 16, 17}},
      {30, {15, 16, 0}},     {31, {15, 31, 16}},     // p = 15 closes ring 0
      {992, {496, 1, 497}},  {993, {496, 0, 1}},     // ring 31 joins ring 0
      {1022, {511, 0, 496}}, {1023, {511, 15, 0}},   // both at once
  };
  for (const auto& [t, tri] : cases) EXPECT_EQ(m.triangles[t], tri) << t;
}

// Each triangle must have three distinct corners, and each vertex must lie on exactly six
// triangles. Each directed edge must occur once, with its reverse present. Together this means no
// edge is open and all triangles wind the same way.
TEST(TorusMesh, IsAClosedConsistentlyWoundSurface) {
  const advert::TorusMesh& m = builtTorus().mesh;
  std::vector<int> uses(advert::kVertices);
  std::map<std::pair<int, int>, int> directed;
  for (const auto& tri : m.triangles) {
    std::set<int> distinct(tri.begin(), tri.end());
    ASSERT_EQ(distinct.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      ++uses[tri[i]];
      ++directed[{tri[i], tri[(i + 1) % 3]}];
    }
  }
  for (int v = 0; v < advert::kVertices; ++v) EXPECT_EQ(uses[v], 6) << v;
  // Every edge is walked once in each direction.
  EXPECT_EQ(directed.size(), 3u * advert::kTriangles);
  for (const auto& [edge, n] : directed) {
    EXPECT_EQ(n, 1);
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
  }
}

struct NormalCase {
  const char* name;
  Vec3 pi, pj, pk;
  Vec3 normal;
};

// The edges are e1 = pj - pi and e2 = pk - pi. Each component is a product difference cut to 16
// bits and then shifted right by 2, rounding down. General case: e1 = (3, 4, 5) and e2 = (-3, 3,
// -2) give x = -8 - 15 = -23 -> -6, y = -6 + 15 = 9 -> 2 and z = 9 + 12 = 21 -> 5. Cut to 16 bits,
// 90000 becomes 24464, which shifts to 6116.
TEST(TorusMesh, TriangleNormalFollowsTheWrittenFormula) {
  const NormalCase cases[] = {
      {"xy plane", {0, 0, 0}, {-10, 0, 0}, {0, -10, 0}, {0, 0, 25}},
      // The second component is e1.x e2.z - e1.z e2.x: +100 where the usual cross product
      // has -100.
      {"xz plane", {0, 0, 0}, {-10, 0, 0}, {0, 0, -10}, {0, 25, 0}},
      {"-3 >> 2 rounds down", {0, 0, 0}, {-3, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"90000 cut to 16 bits", {0, 0, 0}, {-300, 0, 0}, {0, -300, 0}, {0, 0, 6116}},
      {"40000 cut to a negative", {0, 0, 0}, {-200, 0, 0}, {0, -200, 0}, {0, 0, -6384}},
      {"general", {1, 2, 3}, {4, 6, 8}, {-2, 5, 1}, {-6, 2, 5}},
  };
  auto mesh = std::make_unique<advert::TorusMesh>();
  // Only triangle 0 is used, so each case needs to overwrite only vertices 0 to 2.
  mesh->triangles[0] = {0, 1, 2};
  for (const NormalCase& c : cases) {
    mesh->vertices[0] = c.pi;
    mesh->vertices[1] = c.pj;
    mesh->vertices[2] = c.pk;
    EXPECT_EQ(advert::torus_triangle_normal(*mesh, 0), c.normal) << c.name;
  }
}

// Each component is divided by the count with C++ integer division, which truncates: -16608 / 6 =
// -2768, 600 / 6 = 100 and -6 / 6 = -1.
TEST(TorusMesh, VertexNormalAveragesTruncateTowardZero) {
  struct Case {
    int16_t x, y, z;
    int count;
    Vec3 out;
  };
  const Case cases[] = {
      {-7, 7, 0, 6, {-1, 1, 0}},        // -7 / 6 is -1, not -2
      {-12, 13, -5, 6, {-2, 2, 0}},
      {-16608, 600, -6, 6, {-2768, 100, -1}},
      {5, -5, 6, 1, {5, -5, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(advert::torus_average_normal(c.x, c.y, c.z, c.count), c.out);
}

// Recomputes each vertex normal as the sum of the normals of its six triangles, divided by 6.
TEST(TorusMesh, NormalsSumTheirSixTrianglesIn16Bits) {
  const advert::TorusMesh& m = builtTorus().mesh;
  std::vector<std::array<int, 3>> sum(advert::kVertices);
  for (int t = 0; t < advert::kTriangles; ++t) {
    const Vec3 n = advert::torus_triangle_normal(m, t);
    for (uint16_t v : m.triangles[t]) {
      sum[v][0] += n.x;
      sum[v][1] += n.y;
      sum[v][2] += n.z;
    }
  }
  for (int v = 0; v < advert::kVertices; ++v) {
    // The sums stay well inside 16 bits for this mesh, so plain sums divided by 6 must match.
    for (int k = 0; k < 3; ++k) ASSERT_LT(std::abs(sum[v][k]), 32768);
    const Vec3 expected{static_cast<int16_t>(sum[v][0] / 6), static_cast<int16_t>(sum[v][1] / 6),
                        static_cast<int16_t>(sum[v][2] / 6)};
    ASSERT_EQ(m.normals[v], expected) << v;
    // The stored length must be the floor of the normal's Euclidean length, but never below 1.
    const double len = std::sqrt(double(expected.x) * expected.x + double(expected.y) * expected.y +
                                 double(expected.z) * expected.z);
    ASSERT_EQ(m.lengths[v], std::max(1, static_cast<int>(std::floor(len)))) << v;
  }
}

// The reference is std::stable_sort on the key alone. The fixed seed makes every run draw the same
// 20 sets of keys.
TEST(DepthSort, IsAStableAscendingSort) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<DepthPair> pairs(advert::kTriangles), scratch(pairs.size());
    // Few distinct keys spread over all four digits, so ties are common.
    std::uniform_int_distribution<int> pick(0, 40);
    for (size_t i = 0; i < pairs.size(); ++i)
      pairs[i] = DepthPair{static_cast<uint16_t>(pick(rng) * 1637 + (trial << 11)), static_cast<uint16_t>(i)};
    std::vector<DepthPair> expected = pairs;
    std::stable_sort(expected.begin(), expected.end(), [](DepthPair a, DepthPair b) { return a.key < b.key; });
    advert::torus_sort_depth(pairs, scratch);
    for (size_t i = 0; i < pairs.size(); ++i) {
      ASSERT_EQ(pairs[i].key, expected[i].key) << trial << ":" << i;
      ASSERT_EQ(pairs[i].triangle, expected[i].triangle) << trial << ":" << i;
    }
  }
}

// The keys sort to 0, 5, 5, 5, 0x0F0F, 0xFFFF, 0xFFFF. The three 5s and the two 0xFFFF keep their
// input order: 1, 3, 6 and 0, 5.
TEST(DepthSort, EqualKeysKeepAscendingTriangleOrder) {
  std::vector<DepthPair> pairs = {{0xFFFF, 0}, {5, 1}, {0x0F0F, 2}, {5, 3}, {0, 4}, {0xFFFF, 5}, {5, 6}};
  std::vector<DepthPair> scratch(pairs.size());
  advert::torus_sort_depth(pairs, scratch);
  const std::vector<int> order = {4, 1, 3, 6, 2, 0, 5};
  for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(pairs[i].triangle, order[i]) << i;
}

// Every case fits shade = max(0, floor(-96 ny / len) - 1). Examples: -10/100 gives 9 - 1 = 8,
// -34/100 gives 32 - 1 = 31, and -1/97 gives 0 - 1, held at 0. A normal with ny >= 0 is unlit.
TEST(Shade, IsTruncatedLessOneAndNeverNegative) {
  struct Case {
    int16_t ny;
    uint16_t len;
    uint8_t shade;
  };
  const Case cases[] = {
      {-100, 100, 95}, {0, 50, 0},   {100, 100, 0}, {-10, 100, 8}, {-1, 3, 31},
      {-1, 96, 0},     {-1, 97, 0},  {-34, 100, 31}, {5, 7, 0},    {-99, 100, 94},
  };
  for (const Case& c : cases) EXPECT_EQ(advert::torus_shade(c.ny, c.len), c.shade) << c.ny << "/" << c.len;
}

// Every case fits x = cx - trunc(256 rx / (800 - ry)) and y = 100 - trunc(256 rz / (800 - ry)).
// Example: for (-350, -350, -350) the divisor is 1150, and 89600 / 1150 = 77.9 truncates to 77,
// giving 998 + 77 = 1075 and 100 + 77 = 177.
TEST(Projection, DividesBy16BitDepthTowardZero) {
  struct Case {
    Vec3 r;
    int16_t cx;
    int16_t x, y;
  };
  const Case cases[] = {
      {{100, 0, 50}, 160, 128, 84},
      {{1, 0, -1}, 0, 0, 100},
      {{-7, -20, 9}, 10, 12, 98},          // 2.18 -> 2 and -2.8 -> -2 (toward zero)
      {{100, 300, 0}, -100, -151, 100},    // nearer (larger y) is larger
      {{-350, -350, -350}, 998, 1075, 177},
  };
  for (const Case& c : cases) {
    const Corner k = advert::torus_project(c.r, c.cx, 77);
    EXPECT_EQ(k.x, c.x) << testing::PrintToString(c.r);
    EXPECT_EQ(k.y, c.y) << testing::PrintToString(c.r);
    EXPECT_EQ(k.colour, 77);
  }
}

// Triangles 2 k and 2 k + 1 share a base, so both triangles of one ring point's quad get the same
// stripe, and consecutive quads alternate between 64 and 160.
TEST(Stripes, ColourBaseAlternatesWithBitOne) {
  const std::pair<int, int> cases[] = {{0, 64}, {1, 64}, {2, 160}, {3, 160}, {4, 64}, {1021, 64}, {1023, 160}};
  for (auto [t, base] : cases) EXPECT_EQ(advert::torus_colour_base(t), base) << t;
}

TEST(DrawTorus, ShadesStayWithinAStripeAtEveryAngle) {
  // A copy, because torus_prepare writes into the torus.
  auto torus = std::make_unique<advert::Torus>(builtTorus());
  int unlitTriangles = 0;
  for (int a = 0; a < 256; ++a) {
    advert::torus_prepare(*torus, static_cast<uint8_t>(a));
    const uint8_t top = *std::max_element(torus->shades.begin(), torus->shades.end());
    // A shade of at most 95 keeps the light stripe (64 + shade) below the dark stripe's base of
    // 160. Above 40 means something is clearly lit at every angle.
    ASSERT_LE(top, 95) << a;
    ASSERT_GT(top, 40) << a;
    for (const auto& tri : torus->mesh.triangles)
      unlitTriangles += torus->shades[tri[0]] == 0 && torus->shades[tri[1]] == 0 && torus->shades[tri[2]] == 0;
  }
  EXPECT_GT(unlitTriangles, 0);
}

// order must be a permutation of the triangles. Each key is the sum of the rotated y of the three
// corners plus 10000, keys ascend, and equal keys keep ascending triangle order. The tie count
// proves that the tie rule was actually exercised.
TEST(DrawTorus, OrderIsAscendingDepthWithTiesInTriangleOrder) {
  auto torus = std::make_unique<advert::Torus>(builtTorus());
  int ties = 0;
  for (int a : {0, 37, 128, 201}) {
    advert::torus_prepare(*torus, static_cast<uint8_t>(a));
    std::vector<bool> seen(advert::kTriangles);
    for (int i = 0; i < advert::kTriangles; ++i) {
      const DepthPair p = torus->order[i];
      ASSERT_FALSE(seen[p.triangle]);
      seen[p.triangle] = true;
      const auto& tri = torus->mesh.triangles[p.triangle];
      const int key = torus->rotatedVertices[tri[0]].y + torus->rotatedVertices[tri[1]].y +
                      torus->rotatedVertices[tri[2]].y + 10000;
      ASSERT_EQ(p.key, key);
      if (i > 0) {
        const DepthPair q = torus->order[i - 1];
        ASSERT_LE(q.key, p.key);
        if (q.key == p.key) {
          ASSERT_LT(q.triangle, p.triangle);
          ++ties;
        }
      }
    }
  }
  EXPECT_GT(ties, 0);
}

// A torus whose rotated vertices all sit at one point (every triangle flat), except the three
// triangles' corners the test places; all shades 0 and every order entry a flat triangle.
class DrawSorted : public ::testing::Test {
 protected:
  void SetUp() override {
    torus = std::make_unique<advert::Torus>(builtTorus());
    torus->rotatedVertices.fill(Vec3{0, 0, 2000});
    torus->shades.fill(0);
    torus->order.fill(DepthPair{0, 500});  // triangle 500: vertices 250, 267, 251, all flat
    frame.fill(7);
  }
  // The frame is row-major with kWidth bytes per row.
  uint8_t at(int x, int y) const { return frame[y * advert::kWidth + x]; }

  std::unique_ptr<advert::Torus> torus;
  advert::Frame frame;
};

// With all shades 0, triangle 0 is skipped entirely. Once corner 17 has shade 10, the triangle
// fills with the light base 64 plus a shade of 0 to 10: 64 near the unlit apex and up to 74 toward
// corner 17.
TEST_F(DrawSorted, TriangleWithThreeUnlitCornersLeavesTheBackground) {
  // Triangle 0 = (0, 17, 1) projects (with cx = 160) to (160,100), (256,196), (64,196).
  torus->rotatedVertices[0] = Vec3{0, 0, 0};
  torus->rotatedVertices[17] = Vec3{-300, 0, -300};
  torus->rotatedVertices[1] = Vec3{300, 0, -300};
  torus->order[0] = DepthPair{0, 0};
  advert::torus_draw_sorted(*torus, frame, 160);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 7; }));

  torus->shades[17] = 10;  // one lit corner is enough
  advert::torus_draw_sorted(*torus, frame, 160);
  EXPECT_EQ(at(160, 101), 64);
  EXPECT_GE(at(200, 190), 64);
  EXPECT_LE(at(200, 190), 74);
  EXPECT_EQ(at(160, 99), 7);
  EXPECT_EQ(at(160, 196), 7);  // the bottom row is not drawn
}

// Triangle 0 (base 64) and triangle 2 (base 160) both cover (160, 170), and all shades are 20.
// Both entries have key 9, so only their place in order decides which is drawn last and stays
// visible.
TEST_F(DrawSorted, LaterEntriesCoverEarlierOnes) {
  torus->rotatedVertices[0] = Vec3{0, 0, 0};
  torus->rotatedVertices[17] = Vec3{-300, 0, -300};
  torus->rotatedVertices[1] = Vec3{300, 0, -300};
  // Triangle 2 = (1, 18, 2): nearly the same place, dark stripe.
  torus->rotatedVertices[18] = Vec3{-300, 0, -290};
  torus->rotatedVertices[2] = Vec3{0, 0, -10};
  for (int v : {0, 1, 2, 17, 18}) torus->shades[v] = 20;

  torus->order[0] = DepthPair{9, 0};
  torus->order[1] = DepthPair{9, 2};
  advert::torus_draw_sorted(*torus, frame, 160);
  EXPECT_EQ(at(160, 170), 160 + 20);

  torus->order[0] = DepthPair{9, 2};
  torus->order[1] = DepthPair{9, 0};
  advert::torus_draw_sorted(*torus, frame, 160);
  EXPECT_EQ(at(160, 170), 64 + 20);
}

// At each angle, every changed pixel must be a stripe colour of at least 64. Nothing lands in
// column 319 or row 199, and enough pixels of both stripes are drawn.
TEST(DrawTorus, DrawsOnlyStripeColoursAndLeavesTheRestAlone) {
  auto torus = std::make_unique<advert::Torus>(builtTorus());
  for (int a : {0, 90, 200}) {
    advert::Frame frame;
    frame.fill(7);
    advert::drawTorus(*torus, frame, static_cast<uint8_t>(a), 160);
    int drawn = 0, light = 0, dark = 0;
    for (int i = 0; i < advert::kFrameBytes; ++i) {
      if (frame[i] == 7) continue;
      ++drawn;
      ASSERT_GE(frame[i], 64) << a;
      (frame[i] < 160 ? light : dark)++;
      ASSERT_LT(i % advert::kWidth, 319);
      ASSERT_LT(i / advert::kWidth, 199);
    }
    EXPECT_GT(drawn, 5000) << a;
    EXPECT_GT(light, 1000) << a;
    EXPECT_GT(dark, 1000) << a;
  }
}

}  // namespace
