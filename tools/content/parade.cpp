// The thirteen parade pictures: small cartoon drawings with bold dark outlines and banded
// shading, all on one palette (the scene uses the first picture's palette for every one).
//
// The parade mixes them over its background through an overlay table: index 0 is empty (the
// background shows), 1..15 fade the background r/16 of the way toward the entry's colour, and
// from 16 on the entry's colour is shown as it is. So entries 1..15 all hold the outline colour
// and a drawing's antialiased silhouette uses them as coverage; entries 16..119 are thirteen
// colour families of eight shades each (dark to light, shadows leaning cool and lights warm),
// and the entries after them repeat the outline colour, so that the table, which keeps 256
// colours for all entries, spends none on colours no drawing uses.
#include <algorithm>
#include <cmath>

#include "content.h"
#include "gen.h"

namespace ct {

namespace {

constexpr int kW = 128, kH = 96;
constexpr int kShades = 8;

enum Fam { Grey, Skin, Yellow, Orange, Red, Brown, Blue, Green, Purple, Teal, Cream, Gold, Pink, kFamilies };

const Col kInk = rgb8(22, 14, 30);

// Darkest and lightest shade of each family; the shades between bend toward blue in the dark
// and toward warm light in the light.
struct FamilyDef {
  Col dark, mid, light;
};
const FamilyDef kFamilyDefs[kFamilies] = {
    {rgb8(46, 44, 62), rgb8(130, 130, 150), rgb8(248, 248, 252)},   // Grey
    {rgb8(120, 56, 60), rgb8(236, 160, 130), rgb8(255, 226, 200)},  // Skin
    {rgb8(150, 90, 20), rgb8(250, 210, 40), rgb8(255, 250, 170)},   // Yellow
    {rgb8(140, 40, 20), rgb8(250, 130, 30), rgb8(255, 210, 120)},   // Orange
    {rgb8(90, 10, 40), rgb8(220, 40, 50), rgb8(255, 150, 130)},     // Red
    {rgb8(56, 28, 24), rgb8(150, 86, 44), rgb8(226, 170, 100)},     // Brown
    {rgb8(20, 30, 100), rgb8(50, 110, 230), rgb8(170, 220, 255)},   // Blue
    {rgb8(16, 60, 40), rgb8(60, 170, 60), rgb8(200, 250, 130)},     // Green
    {rgb8(40, 20, 70), rgb8(110, 60, 160), rgb8(200, 160, 240)},    // Purple
    {rgb8(10, 60, 80), rgb8(30, 170, 180), rgb8(170, 250, 240)},    // Teal
    {rgb8(140, 110, 90), rgb8(240, 222, 190), rgb8(255, 252, 240)}, // Cream
    {rgb8(110, 70, 10), rgb8(220, 170, 40), rgb8(255, 245, 180)},   // Gold
    {rgb8(120, 30, 90), rgb8(240, 100, 170), rgb8(255, 200, 230)},  // Pink
};

Col family_shade(Fam f, int k) {
  const FamilyDef& d = kFamilyDefs[f];
  double t = double(k) / (kShades - 1);
  return t < 0.5 ? lerp(d.dark, d.mid, t * 2.0) : lerp(d.mid, d.light, (t - 0.5) * 2.0);
}

constexpr int kFirstColour = 16;
int family_entry(Fam f, int k) { return kFirstColour + f * kShades + k; }

Palette parade_palette() {
  Palette p;
  for (int i = 0; i < 256; ++i) p.set(i, kInk);
  p.set(0, Col{});
  for (int f = 0; f < kFamilies; ++f)
    for (int k = 0; k < kShades; ++k) p.set(family_entry(Fam(f), k), family_shade(Fam(f), k));
  return p;
}

// Colour of family f at tone t (0 dark .. 1 light), between its shades.
Col tone(Fam f, double t) {
  double x = dm::clamp01(t) * (kShades - 1);
  int k = std::min(kShades - 2, int(x));
  return lerp(family_shade(f, k), family_shade(f, k + 1), x - k);
}

// ---------------------------------------------------------------------------------------------
// Shapes with bounds, and the fills that shade them.

using Sdf = std::function<double(Vec2)>;

struct Shape {
  Sdf sdf;
  double x0, y0, x1, y1;
};

Shape circle(Vec2 c, double r) {
  return {[=](Vec2 p) { return sd_circle(p, c, r); }, c.x - r, c.y - r, c.x + r, c.y + r};
}
Shape ellipse(Vec2 c, double rx, double ry, double angle = 0) {
  double m = std::max(rx, ry);
  return {[=](Vec2 p) { return sd_ellipse(p, c, rx, ry, angle); }, c.x - m, c.y - m, c.x + m, c.y + m};
}
Shape box(Vec2 c, double hx, double hy, double round = 0, double angle = 0) {
  double m = dm::sqrt(hx * hx + hy * hy);
  return {[=](Vec2 p) { return sd_box(p, c, hx, hy, round, angle); }, c.x - m, c.y - m, c.x + m, c.y + m};
}
Shape capsule(Vec2 a, Vec2 b, double ra, double rb) {
  double r = std::max(ra, rb);
  return {[=](Vec2 p) { return sd_capsule(p, a, b, ra, rb); }, std::min(a.x, b.x) - r,
          std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r};
}
Shape capsule(Vec2 a, Vec2 b, double r) { return capsule(a, b, r, r); }
Shape polygon(std::vector<Vec2> pts, double round = 0) {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (Vec2 v : pts) x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  return {[pts, round](Vec2 p) { return sd_polygon(p, pts) - round; }, x0 - round, y0 - round, x1 + round, y1 + round};
}
// Union with a soft join of radius k.
Shape blend(const Shape& a, const Shape& b, double k) {
  Sdf fa = a.sdf, fb = b.sdf;
  return {[=](Vec2 p) { return smin(fa(p), fb(p), k); }, std::min(a.x0, b.x0) - k, std::min(a.y0, b.y0) - k,
          std::max(a.x1, b.x1) + k, std::max(a.y1, b.y1) + k};
}
// The part of a inside b.
Shape clip(const Shape& a, const Shape& b) {
  Sdf fa = a.sdf, fb = b.sdf;
  return {[=](Vec2 p) { return std::max(fa(p), fb(p)); }, std::max(a.x0, b.x0), std::max(a.y0, b.y0),
          std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
// The part of a outside b.
Shape cut_away(const Shape& a, const Shape& b) {
  Sdf fa = a.sdf, fb = b.sdf;
  return {[=](Vec2 p) { return std::max(fa(p), -fb(p)); }, a.x0, a.y0, a.x1, a.y1};
}
// Half plane on the side of the line through a (direction d) where cross(d, p - a) > 0.
Shape half_plane(Vec2 a, Vec2 d) {
  double l = length(d);
  Vec2 n{-d.y / l, d.x / l};
  return {[=](Vec2 p) { return -dot(p - a, n); }, -1e9, -1e9, 1e9, 1e9};
}

// Light comes from the upper left.
const Vec2 kLight{-0.6, -0.8};

// Banded cartoon shading of a shape: a mid tone, lighter near the edge facing the light and
// darker near the edge turned away from it.
std::function<Col(Vec2)> toon(Fam f, const Shape& s, double base = 0.55, double depth = 5.0) {
  Sdf sd = s.sdf;
  return [=](Vec2 p) {
    double lit = dm::smoothstep(-depth * 0.8, 0.0, sd(p + kLight * (depth * 0.9)));
    double shade = dm::smoothstep(-depth, 0.0, sd(p - kLight * depth));
    return tone(f, base + 0.3 * lit - 0.32 * shade);
  };
}

// Shading of a round body: tone by the sphere normal under the light.
std::function<Col(Vec2)> ball(Fam f, Vec2 c, double r, double lo = 0.18, double hi = 0.92) {
  return [=](Vec2 p) {
    double nx = (p.x - c.x) / r, ny = (p.y - c.y) / r;
    double nz = dm::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
    double lambert = nx * -0.45 + ny * -0.6 + nz * 0.66;
    return tone(f, lo + (hi - lo) * dm::clamp01(lambert));
  };
}

std::function<Col(Vec2)> flat(Fam f, double t) {
  Col c = tone(f, t);
  return [=](Vec2) { return c; };
}

struct Drawing {
  std::vector<Layer> layers;
  static constexpr double kOutline = 2.1;
  void add(const Shape& s, std::function<Col(Vec2)> fill, double outline = kOutline) {
    Layer l;
    l.sdf = s.sdf;
    l.fill = std::move(fill);
    l.outline = outline;
    l.outline_col = kInk;
    l.x0 = s.x0, l.y0 = s.y0, l.x1 = s.x1, l.y1 = s.y1;
    layers.push_back(std::move(l));
  }
  // A shape in ink (eyes, nostrils, seams).
  void ink(const Shape& s) { add(s, [](Vec2) { return kInk; }, 0); }
  // A small highlight without outline.
  void shine(const Shape& s, Fam f = Cream, double t = 1.0) { add(s, flat(f, t), 0); }
};

// Eye: white, pupil looking toward `look`, a glint.
void eye(Drawing& d, Vec2 c, double r, Vec2 look = {0.3, 0}) {
  d.add(circle(c, r), flat(Grey, 1.0), 1.6);
  Vec2 pc = c + look * r;
  d.ink(circle(pc, r * 0.55));
  d.shine(circle(pc + Vec2{-r * 0.2, -r * 0.25}, r * 0.2), Grey, 1.0);
}

// ---------------------------------------------------------------------------------------------

Drawing draw_boots() {
  Drawing d;
  auto boot = [&](Vec2 o, double dark) {
    Shape shaft = box(o + Vec2{42, 36}, 13, 25, 5);
    Shape foot = ellipse(o + Vec2{60, 64}, 24, 11);
    Shape body = blend(shaft, foot, 7);
    d.add(body, toon(Brown, body, 0.55 - dark, 6));
    Shape sole = box(o + Vec2{56, 76}, 30, 4.5, 3);
    d.add(sole, flat(Grey, 0.18 - dark * 0.2));
    d.add(box(o + Vec2{38, 79}, 9, 6, 2), flat(Grey, 0.12));
    Shape cuff = box(o + Vec2{42, 13}, 15, 5, 3);
    d.add(cuff, toon(Brown, cuff, 0.75 - dark, 3));
    for (int i = 0; i < 4; ++i) {
      double y = 24 + i * 9;
      d.add(capsule(o + Vec2{49, y}, o + Vec2{57, y + 4}, 1.6), flat(Cream, 0.9 - dark), 1.0);
    }
    d.shine(capsule(o + Vec2{33, 22}, o + Vec2{33, 48}, 2.0), Brown, 0.95 - dark);
  };
  boot({22, 2}, 0.18);
  boot({-2, 6}, 0.0);
  return d;
}

Drawing draw_duck() {
  Drawing d;
  Shape body = ellipse({56, 64}, 40, 22);
  Shape tail = polygon({{20, 60}, {12, 38}, {36, 50}}, 3);
  Shape head = circle({84, 32}, 20);
  Shape all = blend(blend(body, tail, 6), head, 9);
  d.add(all, toon(Yellow, all, 0.6, 7));
  Shape wing = ellipse({50, 62}, 20, 11, -0.25);
  d.add(wing, toon(Yellow, wing, 0.45, 4), 1.6);
  Shape beak_top = ellipse({106, 38}, 15, 6, 0.08);
  Shape beak_low = ellipse({102, 44}, 11, 4, 0.15);
  d.add(beak_low, flat(Orange, 0.35));
  d.add(beak_top, toon(Orange, beak_top, 0.6, 3));
  eye(d, {89, 26}, 6.5, {0.35, 0.05});
  d.shine(ellipse({72, 20}, 6, 3, -0.6), Yellow, 1.0);
  // Water ripple under the duck.
  d.add(capsule({14, 88}, {106, 88}, 2.2), flat(Blue, 0.6), 1.2);
  return d;
}

Drawing draw_pig() {
  Drawing d;
  for (int s = -1; s <= 1; s += 2) {
    Shape ear = polygon({{64 + s * 18.0, 26}, {64 + s * 40.0, 6}, {64 + s * 42.0, 34}}, 3);
    d.add(ear, toon(Pink, ear, 0.62, 4));
  }
  Shape head = ellipse({64, 52}, 42, 35);
  d.add(head, ball(Pink, {58, 44}, 48, 0.3, 0.85));
  for (int s = -1; s <= 1; s += 2)
    d.add(ellipse({64 + s * 27.0, 62}, 7, 4.5), flat(Red, 0.8), 0);
  Shape snout = ellipse({64, 61}, 16, 11);
  d.add(snout, toon(Pink, snout, 0.45, 4));
  d.ink(ellipse({58, 61}, 2.8, 4.8));
  d.ink(ellipse({70, 61}, 2.8, 4.8));
  for (int s = -1; s <= 1; s += 2) {
    d.ink(ellipse({64 + s * 16.0, 40}, 4, 5));
    d.shine(circle({64 + s * 16.0 - 1.2, 38}, 1.4), Grey, 1.0);
  }
  d.ink(clip(capsule({54, 79}, {74, 79}, 1.6), capsule({54, 79}, {74, 79}, 2)));
  return d;
}

// A capsule pill from a to b, radius r, the half nearer a in family fa, the other in fb.
void pill(Drawing& d, Vec2 a, Vec2 b, double r, Fam fa, Fam fb) {
  Shape whole = capsule(a, b, r);
  Vec2 mid = (a + b) * 0.5, dir = b - a;
  Vec2 n{-dir.y, dir.x};
  d.add(whole, toon(fb, whole, 0.62, 6));
  Shape half = clip(whole, half_plane(mid, n));
  d.add(half, toon(fa, whole, 0.58, 6));
  double l = length(dir);
  Vec2 u = dir * (1.0 / l), up{u.y, -u.x};
  if (up.y > 0) up = up * -1.0;
  d.shine(capsule(a + u * (r * 0.4) + up * (r * 0.45), b - u * (r * 0.4) + up * (r * 0.45), r * 0.18), Grey, 1.0);
}

Drawing draw_pill1() {
  Drawing d;
  pill(d, {22, 72}, {106, 24}, 18, Red, Cream);
  return d;
}

Drawing draw_pill2() {
  Drawing d;
  pill(d, {20, 26}, {90, 62}, 16, Blue, Yellow);
  Shape tab = circle({98, 72}, 16);
  d.add(tab, ball(Cream, {94, 66}, 20, 0.35, 0.95));
  d.ink(capsule({88, 66}, {108, 78}, 1.0));
  return d;
}

Drawing draw_racket() {
  Drawing d;
  Vec2 c{76, 36};
  double ang = 0.75;
  Shape handle = capsule({50, 65}, {22, 86}, 6.5, 7.5);
  d.add(handle, toon(Blue, handle, 0.45, 4));
  for (int i = 0; i < 4; ++i) {
    Vec2 p = Vec2{45, 69} + Vec2{-5.6, 4.2} * i;
    d.add(capsule(p + Vec2{-4, -5}, p + Vec2{5, 6}, 1.0), flat(Blue, 0.15), 0);
  }
  Shape throat = polygon({{50, 64}, {56, 54}, {64, 60}, {56, 68}}, 2);
  d.add(throat, toon(Red, throat, 0.5, 3));
  Shape outer = ellipse(c, 26, 33, ang);
  Shape inner = ellipse(c, 20, 27, ang);
  d.add(inner, flat(Green, 0.85), 0);
  // Strings: a grid in the head's own axes.
  Sdf grid = [=](Vec2 p) {
    Vec2 q = rotate(p - c, -ang);
    double gx = std::abs(dm::fract(q.x / 6.0 + 0.5) - 0.5) * 6.0;
    double gy = std::abs(dm::fract(q.y / 6.0 + 0.5) - 0.5) * 6.0;
    return std::min(gx, gy) - 0.7;
  };
  Shape strings = clip(Shape{grid, inner.x0, inner.y0, inner.x1, inner.y1}, inner);
  d.add(strings, flat(Cream, 1.0), 0);
  Shape frame = cut_away(outer, inner);
  d.add(frame, toon(Red, outer, 0.55, 4));
  return d;
}

Drawing draw_bread() {
  Drawing d;
  Shape base = box({62, 62}, 50, 20, 10);
  Shape dome = ellipse({62, 46}, 50, 26);
  Shape loaf = blend(base, dome, 8);
  d.add(loaf, toon(Orange, loaf, 0.45, 8));
  for (int i = 0; i < 4; ++i) {
    double x = 30 + i * 21.0;
    Shape cut = capsule({x, 44}, {x + 12, 30}, 3.2);
    d.add(cut, flat(Gold, 0.85), 1.5);
  }
  // The sliced end: crumb.
  Shape slice = ellipse({110, 58}, 9, 22);
  d.add(slice, toon(Cream, slice, 0.6, 4));
  for (int i = 0; i < 5; ++i) d.add(circle({108.0 + (i % 2) * 3.0, 46.0 + i * 6.0}, 1.1), flat(Cream, 0.2), 0);
  d.shine(ellipse({44, 36}, 14, 4, -0.25), Orange, 0.95);
  return d;
}

Drawing draw_fist() {
  Drawing d;
  Shape cuff = box({62, 83}, 26, 9, 4);
  d.add(cuff, toon(Blue, cuff, 0.5, 4));
  Shape palm = box({62, 60}, 38, 20, 12);
  d.add(palm, toon(Skin, palm, 0.5, 6));
  for (int i = 0; i < 4; ++i) {
    double x = 35 + i * 18.0, y = 34 - (i == 1 || i == 2 ? 3.0 : 0.0);
    Shape f = box({x, y}, 9.5, 13, 6);
    d.add(f, toon(Skin, f, 0.58, 5));
    d.ink(capsule({x - 4, y + 6}, {x + 4, y + 6}, 0.8));
  }
  Shape thumb = capsule({30, 62}, {80, 52}, 9.5, 8);
  d.add(thumb, toon(Skin, thumb, 0.6, 5));
  d.add(box({82, 50}, 5, 4.5, 2.5, -0.2), flat(Skin, 0.88), 1.2);
  return d;
}

Drawing draw_hat() {
  Drawing d;
  Shape brim = ellipse({64, 74}, 56, 13);
  d.add(brim, toon(Purple, brim, 0.4, 5));
  Shape crown = polygon({{38, 72}, {34, 14}, {94, 14}, {90, 72}}, 2);
  d.add(crown, toon(Purple, crown, 0.42, 7));
  Shape band = clip(box({64, 62}, 40, 7), crown);
  d.add(band, toon(Red, band, 0.55, 3), 1.6);
  Shape top = ellipse({64, 14}, 31, 7);
  d.add(top, flat(Purple, 0.62));
  d.shine(capsule({42, 22}, {44, 52}, 2.6), Purple, 0.85);
  d.add(box({50, 62}, 5, 6, 1.5), flat(Gold, 0.8), 1.3);
  return d;
}

Drawing draw_clock() {
  Drawing d;
  d.add(capsule({40, 80}, {30, 92}, 3.5), flat(Grey, 0.3));
  d.add(capsule({88, 80}, {98, 92}, 3.5), flat(Grey, 0.3));
  Shape bell_l = circle({36, 22}, 14), bell_r = circle({92, 22}, 14);
  d.add(bell_l, ball(Gold, {32, 17}, 16));
  d.add(bell_r, ball(Gold, {88, 17}, 16));
  d.add(capsule({64, 8}, {64, 18}, 3), flat(Grey, 0.4));
  d.add(capsule({54, 8}, {74, 8}, 3), flat(Grey, 0.5));
  Shape body = circle({64, 54}, 37);
  d.add(body, ball(Red, {58, 46}, 42, 0.25, 0.9));
  Shape face = circle({64, 54}, 29);
  d.add(face, flat(Cream, 0.9), 1.8);
  for (int i = 0; i < 12; ++i) {
    double a = dm::kTwoPi * i / 12;
    Vec2 u{dm::sin(a), -dm::cos(a)};
    double inner = i % 3 == 0 ? 20.0 : 23.0;
    d.ink(capsule(Vec2{64, 54} + u * inner, Vec2{64, 54} + u * 25.5, i % 3 == 0 ? 1.6 : 1.0));
  }
  d.ink(capsule({64, 54}, {64, 36}, 2.2));
  d.ink(capsule({64, 54}, {79, 60}, 1.8));
  d.add(circle({64, 54}, 3.2), flat(Red, 0.5), 0);
  d.shine(ellipse({46, 30}, 8, 3.5, -0.7), Red, 1.0);
  return d;
}

Drawing draw_plane() {
  Drawing d;
  Shape fin = polygon({{14, 50}, {18, 18}, {32, 20}, {40, 48}}, 2);
  d.add(fin, toon(Red, fin, 0.5, 4));
  Shape stab = ellipse({22, 52}, 15, 4.5);
  d.add(stab, flat(Red, 0.35));
  Shape body = blend(ellipse({60, 50}, 46, 14), ellipse({98, 50}, 12, 11), 6);
  d.add(body, toon(Red, body, 0.55, 6));
  Shape stripe = clip(box({60, 50}, 60, 3), body);
  d.add(stripe, flat(Cream, 0.95), 0);
  Shape window = ellipse({76, 41}, 10, 7);
  d.add(window, toon(Teal, window, 0.6, 3), 1.8);
  d.add(capsule({60, 62}, {56, 74}, 2.2), flat(Grey, 0.35));
  d.add(circle({56, 76}, 6.5), ball(Grey, {54, 74}, 8, 0.1, 0.6));
  Shape wing = ellipse({62, 58}, 28, 7, 0.12);
  d.add(wing, toon(Red, wing, 0.68, 3));
  Shape blur = ellipse({114, 50}, 4, 30);
  d.add(blur, flat(Grey, 0.82), 1.4);
  d.add(circle({110, 50}, 5.5), ball(Gold, {108, 48}, 7));
  return d;
}

Drawing draw_finger() {
  Drawing d;
  Shape cuff = box({20, 60}, 10, 22, 4);
  d.add(cuff, toon(Cream, cuff, 0.7, 4));
  Shape hand = box({46, 60}, 20, 19, 10);
  d.add(hand, toon(Skin, hand, 0.5, 6));
  for (int i = 0; i < 3; ++i) {
    Shape k = box({60.0 + i * 0.5, 56.0 + i * 9.0}, 11, 5, 5);
    d.add(k, toon(Skin, k, 0.5, 3), 1.6);
  }
  Shape index = capsule({48, 45}, {112, 43}, 8.5, 7.5);
  d.add(index, toon(Skin, index, 0.62, 5));
  d.add(box({104, 40}, 5.5, 3.5, 2.5), flat(Pink, 0.85), 1.2);
  d.ink(capsule({80, 46}, {80, 50}, 0.8));
  Shape thumb = capsule({38, 52}, {64, 46}, 7.5, 6.5);
  d.add(thumb, toon(Skin, thumb, 0.66, 4));
  return d;
}

Drawing draw_rooster() {
  Drawing d;
  // Tail feathers, back to front.
  const Vec2 tails[4][2] = {{{84, 54}, {108, 12}}, {{86, 58}, {122, 26}}, {{86, 62}, {122, 46}}, {{84, 64}, {110, 70}}};
  const Fam tail_fam[4] = {Green, Teal, Green, Blue};
  for (int i = 0; i < 4; ++i) {
    Shape f = capsule(tails[i][0], tails[i][1], 8, 4.5);
    d.add(f, toon(tail_fam[i], f, 0.45, 4));
  }
  d.add(capsule({60, 78}, {58, 90}, 2.4), flat(Yellow, 0.6));
  d.add(capsule({74, 78}, {76, 90}, 2.4), flat(Yellow, 0.6));
  d.add(capsule({50, 90}, {64, 90}, 2.0), flat(Yellow, 0.6));
  d.add(capsule({70, 90}, {84, 90}, 2.0), flat(Yellow, 0.6));
  Shape body = blend(ellipse({66, 60}, 28, 21), capsule({48, 50}, {40, 24}, 12), 8);
  Shape all = blend(body, circle({38, 22}, 12), 5);
  d.add(all, toon(Orange, all, 0.45, 7));
  Shape wing = ellipse({70, 60}, 17, 11, 0.2);
  d.add(wing, toon(Brown, wing, 0.5, 4), 1.6);
  for (int i = 0; i < 3; ++i) d.add(circle({30.0 + i * 8, 11.0 - (i == 1 ? 3 : 0)}, 6.0), flat(Red, 0.55));
  d.add(ellipse({31, 38}, 5, 8), toon(Red, ellipse({31, 38}, 5, 8), 0.5, 3));
  d.add(polygon({{28, 18}, {12, 24}, {28, 28}}, 1.5), flat(Yellow, 0.65));
  eye(d, {37, 19}, 4.2, {-0.35, 0});
  return d;
}

IndexedImage to_picture(const Drawing& d, const Palette& pal) {
  CoverImage ci = render_layers(kW, kH, 4, d.layers);
  IndexedImage img(kW, kH);
  img.pal = pal;
  int colours = kFamilies * kShades;
  for (int i = 0; i < kW * kH; ++i) {
    double c = ci.cover.v[i];
    if (c <= 0) continue;
    if (c >= 15.5 / 16.0) {
      img.px[i] = uint8_t(nearest_entry(pal, kFirstColour, colours, ci.col.px[i]));
    } else {
      img.px[i] = uint8_t(std::max(1, std::min(15, dm::iround(c * kEdgeLevels))));
    }
  }
  // Where an edge of a drawing falls between two pixels' samples, a fully covered pixel can sit
  // next to an empty one; give the empty one the faintest edge, so that every silhouette fades
  // out through the opacity entries.
  std::vector<uint8_t> fringe = img.px;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (img.at(x, y) != 0) continue;
      const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& d : nb) {
        int nx = x + d[0], ny = y + d[1];
        if (nx >= 0 && ny >= 0 && nx < kW && ny < kH && img.at(nx, ny) >= kFirstColour)
          fringe[size_t(y) * kW + x] = 1;
      }
    }
  img.px = fringe;
  return img;
}

}  // namespace

const std::vector<std::string>& parade_names() {
  static const std::vector<std::string> n = {"boots", "ankka", "possu", "pill1",  "maila",
                                             "leipa", "nyrkki", "hattu", "kello", "pill2",
                                             "lento", "sormi", "kukko"};
  return n;
}

std::vector<IndexedImage> make_parade() {
  Palette pal = parade_palette();
  Drawing (*draw[])() = {draw_boots, draw_duck,  draw_pig,   draw_pill1, draw_racket,
                         draw_bread, draw_fist,  draw_hat,   draw_clock, draw_pill2,
                         draw_plane, draw_finger, draw_rooster};
  std::vector<IndexedImage> out;
  for (auto* f : draw) out.push_back(to_picture(f(), pal));
  return out;
}

}  // namespace ct
