// Animation strips, drawn by a small software renderer: a 3D skeleton or wireframe, projected
// in perspective, drawn back to front as antialiased capsules and discs whose level falls off
// with depth. Every motion is a sum of sines of whole multiples of the loop phase
// 2 pi f / frames, so frame `frames` would equal frame 0 and each strip loops without a jump.
//
// Where the scenes show a strip: they warp a 224 x 160 canvas holding the 192 x 128 frame at
// (16, 16) through a view of 80% of its width and 60% of its height around the centre, pulsed
// down to 75%, turned and swirled. Only the middle of a frame is sure to be on screen, so the
// figures keep to about rows 18..110 and the cage to a disc around the centre.
#include <algorithm>

#include "content.h"
#include "gen.h"

namespace ct {

namespace {

constexpr int kW = kStripWidth, kH = kStripFrameHeight;

// One primitive in screen space: a capsule from a to b (radii ra, rb; a disc when a == b).
struct Prim {
  Vec2 a, b;
  double ra, rb;
  double depth;  // larger is farther
  double level;  // 0..kStripLevelMax
};

struct Camera {
  Vec3 eye;        // position
  Vec3 fwd, right, up;
  double focal;    // pixels per unit at distance 1
  Vec2 centre;     // screen position of the view axis
};

Camera look_at(Vec3 eye, Vec3 target, double focal, Vec2 centre) {
  Camera c;
  c.eye = eye;
  c.fwd = normalize(target - eye);
  c.right = normalize(cross(Vec3{0, 1, 0}, c.fwd));
  c.up = cross(c.fwd, c.right);
  c.focal = focal;
  c.centre = centre;
  return c;
}

// Screen position (y down), depth and the pixels per unit at that depth.
struct Projected {
  Vec2 p;
  double depth;
  double scale;
};

Projected project(const Camera& c, Vec3 w) {
  Vec3 d = w - c.eye;
  double z = dot(d, c.fwd);
  double s = c.focal / z;
  return {{c.centre.x + dot(d, c.right) * s, c.centre.y - dot(d, c.up) * s}, z, s};
}

// Paints primitives far to near, each over what is below it with its antialiased coverage.
void paint(FloatMap& m, std::vector<Prim> prims) {
  std::stable_sort(prims.begin(), prims.end(),
                   [](const Prim& x, const Prim& y) { return x.depth > y.depth; });
  for (const Prim& pr : prims) {
    double r = std::max(pr.ra, pr.rb) + 1.0;
    int x0 = std::max(0, int(dm::floor(std::min(pr.a.x, pr.b.x) - r)));
    int x1 = std::min(m.w - 1, int(dm::floor(std::max(pr.a.x, pr.b.x) + r)));
    int y0 = std::max(0, int(dm::floor(std::min(pr.a.y, pr.b.y) - r)));
    int y1 = std::min(m.h - 1, int(dm::floor(std::max(pr.a.y, pr.b.y) + r)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        double d = sd_capsule(Vec2{x + 0.5, y + 0.5}, pr.a, pr.b, pr.ra, pr.rb);
        double cov = dm::clamp01(0.5 - d);
        if (cov <= 0) continue;
        double& v = m.at(x, y);
        v = v * (1.0 - cov) + pr.level * cov;
      }
    }
  }
}

void append_frame(GreyImage& strip, const FloatMap& m) {
  for (double v : m.v)
    strip.px.push_back(uint8_t(std::min(kStripLevelMax, std::max(0, dm::iround(v)))));
}

// ---------------------------------------------------------------------------------------------
// Figures: a skeleton of joints in 3D (y up, the figure facing -z), limbs as tapered capsules.

struct Skeleton {
  Vec3 pelvis, chest, neck, head;
  Vec3 shoulder[2], elbow[2], hand[2];
  Vec3 hip[2], knee[2], ankle[2], toe[2];
};

// Point at `len` from `from` in the direction given by angles: `swing` turns the downward
// direction forward (toward -z), `spread` turns it outward along x.
Vec3 limb(Vec3 from, double len, double swing, double spread) {
  double cs = dm::cos(swing), ss = dm::sin(swing);
  Vec3 dir{dm::sin(spread), -cs * dm::cos(spread), -ss * dm::cos(spread)};
  return from + dir * len;
}

// Turns a point about the vertical axis through `centre`.
Vec3 yaw_about(Vec3 p, Vec3 centre, double a) {
  Vec3 d = p - centre;
  double c = dm::cos(a), s = dm::sin(a);
  return centre + Vec3{d.x * c + d.z * s, d.y, -d.x * s + d.z * c};
}

void turn_skeleton(Skeleton& k, Vec3 centre, double a) {
  auto t = [&](Vec3& p) { p = yaw_about(p, centre, a); };
  t(k.pelvis), t(k.chest), t(k.neck), t(k.head);
  for (int s = 0; s < 2; ++s) {
    t(k.shoulder[s]), t(k.elbow[s]), t(k.hand[s]);
    t(k.hip[s]), t(k.knee[s]), t(k.ankle[s]), t(k.toe[s]);
  }
}

std::vector<Prim> figure_prims(const Skeleton& k, const Camera& cam, double near_level,
                               double far_level, double depth_near, double depth_far) {
  std::vector<Prim> out;
  auto level_at = [&](double depth) {
    double t = dm::clamp01((depth - depth_near) / (depth_far - depth_near));
    return near_level + (far_level - near_level) * t;
  };
  auto seg = [&](Vec3 a, Vec3 b, double ra, double rb, double shade = 1.0) {
    Projected pa = project(cam, a), pb = project(cam, b);
    double depth = (pa.depth + pb.depth) * 0.5;
    out.push_back({pa.p, pb.p, ra * pa.scale, rb * pb.scale, depth, level_at(depth) * shade});
  };
  auto ball = [&](Vec3 c, double r, double shade = 1.0) {
    Projected pc = project(cam, c);
    out.push_back({pc.p, pc.p, r * pc.scale, r * pc.scale, pc.depth - r * 0.5, level_at(pc.depth) * shade});
  };
  for (int s = 0; s < 2; ++s) {
    seg(k.hip[s], k.knee[s], 4.6, 3.6);
    seg(k.knee[s], k.ankle[s], 3.6, 2.6);
    seg(k.ankle[s], k.toe[s], 2.6, 2.2);
    seg(k.shoulder[s], k.elbow[s], 3.3, 2.7);
    seg(k.elbow[s], k.hand[s], 2.7, 2.1);
    ball(k.hand[s], 2.9);
  }
  seg(k.pelvis, k.chest, 7.0, 8.5);
  seg(k.shoulder[0], k.shoulder[1], 3.6, 3.6);
  seg(k.hip[0], k.hip[1], 5.0, 5.0);
  seg(k.chest, k.neck, 3.0, 2.6);
  ball(k.head, 7.2);
  return out;
}

// Places shoulders and hips on a torso given its pelvis and chest points.
void torso_joints(Skeleton& k, double hip_w, double shoulder_w, double tilt) {
  for (int s = 0; s < 2; ++s) {
    double side = s == 0 ? -1.0 : 1.0;
    k.hip[s] = k.pelvis + Vec3{side * hip_w, -side * hip_w * tilt, 0};
    k.shoulder[s] = k.chest + Vec3{side * shoulder_w, side * shoulder_w * tilt, 0};
  }
}

// Leg from the hip: thigh swing, knee bend (backwards), foot held near level.
void leg(Skeleton& k, int s, double swing, double spread, double knee_bend) {
  k.knee[s] = limb(k.hip[s], 22.0, swing, spread);
  k.ankle[s] = limb(k.knee[s], 21.0, swing - knee_bend, spread);
  k.toe[s] = k.ankle[s] + Vec3{0, -1.5, -7.0};
}

// Arm from the shoulder: forward swing, outward raise, elbow bend (forwards).
void arm(Skeleton& k, int s, double swing, double raise, double elbow_bend) {
  double side = s == 0 ? -1.0 : 1.0;
  k.elbow[s] = limb(k.shoulder[s], 15.0, swing, side * raise);
  k.hand[s] = limb(k.elbow[s], 14.0, swing + elbow_bend, side * raise * 1.15);
}

// The dancer: bouncing on every beat of the loop (eight per loop), arms up and down in turn,
// hips swaying, turning once around during the loop.
FloatMap dancer_frame(double ph) {
  Skeleton k;
  double bounce = 0.5 - 0.5 * dm::cos(8 * ph);  // 0 up .. 1 down
  double knee = 0.25 + 0.45 * bounce;
  double thigh = 0.5 * knee;
  double leg_height = 22.0 * dm::cos(thigh) + 21.0 * dm::cos(thigh);
  double sway = 4.0 * dm::sin(4 * ph);
  k.pelvis = {sway, leg_height + 2.0, 0};
  double lean = 0.12 * dm::sin(4 * ph + 0.6);
  k.chest = k.pelvis + Vec3{26.0 * dm::sin(lean), 26.0 * dm::cos(lean), 0};
  k.neck = k.chest + Vec3{7.0 * dm::sin(lean * 1.5), 7.0, 0};
  k.head = k.neck + Vec3{8.5 * dm::sin(lean * 2.0), 8.5, -1.0 - 1.5 * dm::sin(8 * ph)};
  torso_joints(k, 6.0, 10.5, 0.25 * dm::sin(4 * ph));
  for (int s = 0; s < 2; ++s) {
    double side = s == 0 ? -1.0 : 1.0;
    // Hips sway: the leg on the side the hips move to bends less.
    double kb = knee * (1.0 + 0.35 * side * dm::sin(4 * ph));
    double kick = 0.35 * std::max(0.0, dm::sin(2 * ph + side * 1.3)) * std::max(0.0, dm::sin(2 * ph + side * 1.3));
    leg(k, s, 0.5 * kb + kick, side * (0.16 - 0.08 * sway / 4.0), kb);
    // Feet stay on the floor: move the whole leg chain so that the ankle stays near y = 3.
  }
  for (int s = 0; s < 2; ++s) {
    double side = s == 0 ? -1.0 : 1.0;
    double up = 0.5 + 0.5 * dm::sin(2 * ph + (s == 0 ? 0.0 : dm::kPi));  // one arm up, one down
    double raise = 0.35 + 2.2 * up;
    double swing = 0.3 + 0.5 * dm::sin(4 * ph + side * 0.8);
    double elbow = 0.3 + 0.9 * (1.0 - up) * (0.5 + 0.5 * dm::sin(8 * ph));
    arm(k, s, swing, raise, elbow);
  }
  turn_skeleton(k, Vec3{0, 0, 0}, ph);
  Camera cam = look_at(Vec3{0, 60, -175}, Vec3{0, 42, 0}, 150.0, Vec2{96, 64});
  FloatMap m(kW, kH);
  paint(m, figure_prims(k, cam, kStripLevelMax, 19.0, 150.0, 195.0));
  return m;
}

// The walker: one full stride (two steps) per loop, walking on the spot in three-quarter view.
FloatMap walker_frame(double ph) {
  Skeleton k;
  double bob = 1.6 * dm::cos(2 * ph);
  k.pelvis = {0, 44.0 + bob, 0};
  double lean = 0.07;
  k.chest = k.pelvis + Vec3{0, 26.0 * dm::cos(lean), -26.0 * dm::sin(lean)};
  k.neck = k.chest + Vec3{0, 7.0, -1.0};
  k.head = k.neck + Vec3{0, 8.5, -1.5};
  torso_joints(k, 6.0, 10.0, 0.06 * dm::sin(ph));
  // Shoulders and hips turn against each other with the stride.
  double twist = 0.12 * dm::sin(ph);
  for (int s = 0; s < 2; ++s) {
    k.hip[s] = yaw_about(k.hip[s], k.pelvis, -twist);
    k.shoulder[s] = yaw_about(k.shoulder[s], k.chest, twist);
  }
  for (int s = 0; s < 2; ++s) {
    double p = ph + (s == 0 ? 0.0 : dm::kPi);
    double swing = 0.42 * dm::sin(p);
    // The knee bends most while the leg swings forward (sin(p) rising) and stays nearly straight
    // while it carries the body.
    double lift = 0.5 + 0.5 * dm::sin(p + 1.2);
    double knee = 0.08 + 0.75 * lift * lift;
    leg(k, s, swing, (s == 0 ? -1.0 : 1.0) * 0.04, knee);
    double aswing = -0.4 * dm::sin(p);
    arm(k, s, aswing, 0.1, 0.35 + 0.25 * (0.5 - 0.5 * dm::sin(p)));
  }
  // Lift the body so that the lower foot touches the floor (y = 2).
  double low = std::min(k.ankle[0].y, k.ankle[1].y);
  Vec3 up{0, 2.0 - low, 0};
  auto lift_all = [&](Vec3& p) { p = p + up; };
  lift_all(k.pelvis), lift_all(k.chest), lift_all(k.neck), lift_all(k.head);
  for (int s = 0; s < 2; ++s) {
    lift_all(k.shoulder[s]), lift_all(k.elbow[s]), lift_all(k.hand[s]);
    lift_all(k.hip[s]), lift_all(k.knee[s]), lift_all(k.ankle[s]), lift_all(k.toe[s]);
  }
  turn_skeleton(k, Vec3{0, 0, 0}, 1.15);
  Camera cam = look_at(Vec3{0, 55, -180}, Vec3{0, 43, 0}, 152.0, Vec2{96, 64});
  FloatMap m(kW, kH);
  paint(m, figure_prims(k, cam, kStripLevelMax, 18.0, 160.0, 200.0));
  return m;
}

// ---------------------------------------------------------------------------------------------
// The cage: a birdcage of eight meridians and four rings with a domed top, turning once around
// its tilted axis per loop, with a cube inside turning the other way twice as fast.

Vec3 rot_x(Vec3 p, double a) {
  double c = dm::cos(a), s = dm::sin(a);
  return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}
Vec3 rot_y(Vec3 p, double a) {
  double c = dm::cos(a), s = dm::sin(a);
  return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}
Vec3 rot_z(Vec3 p, double a) {
  double c = dm::cos(a), s = dm::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

FloatMap cage_frame(double ph) {
  std::vector<std::pair<Vec3, Vec3>> lines;
  std::vector<Vec3> knots;
  constexpr int kMeridians = 8, kSteps = 24;
  // Profile of the cage: radius by height, a barrel with a dome and a narrower foot.
  auto radius_at = [](double y) {
    // y from -1 (foot) to 1.25 (top of the dome)
    if (y > 0.55) {
      double t = (y - 0.55) / 0.7;
      return 0.92 * dm::sqrt(std::max(0.0, 1.0 - t * t));
    }
    return 0.92 - 0.12 * (y < -0.6 ? (-0.6 - y) / 0.4 : 0.0) - 0.05 * y * y;
  };
  auto at = [&](double y, double a) {
    double r = radius_at(y);
    return Vec3{r * dm::cos(a), y, r * dm::sin(a)};
  };
  for (int m = 0; m < kMeridians; ++m) {
    double a = dm::kTwoPi * m / kMeridians;
    for (int s = 0; s < kSteps; ++s) {
      double y0 = -1.0 + 2.25 * s / kSteps, y1 = -1.0 + 2.25 * (s + 1) / kSteps;
      lines.push_back({at(y0, a), at(y1, a)});
    }
  }
  for (double ry : {-1.0, -0.35, 0.3, 0.8}) {
    for (int s = 0; s < kMeridians * 4; ++s) {
      double a0 = dm::kTwoPi * s / (kMeridians * 4), a1 = dm::kTwoPi * (s + 1) / (kMeridians * 4);
      lines.push_back({at(ry, a0), at(ry, a1)});
    }
    for (int m = 0; m < kMeridians; ++m) knots.push_back(at(ry, dm::kTwoPi * m / kMeridians));
  }
  knots.push_back({0, 1.25, 0});
  // The cage turns about its axis; the axis itself nods and leans, once each per loop.
  auto cage_xf = [&](Vec3 p) {
    p = rot_y(p, ph);
    p = rot_x(p, 0.38 + 0.12 * dm::sin(ph));
    return rot_z(p, 0.18 * dm::cos(ph));
  };
  for (auto& l : lines) l = {cage_xf(l.first), cage_xf(l.second)};
  for (auto& k : knots) k = cage_xf(k);
  // Cube inside, turning against the cage on two axes (whole quarter turns per loop).
  size_t cube_first = lines.size();
  for (int i = 0; i < 8; ++i) {
    for (int bit = 0; bit < 3; ++bit) {
      int j = i ^ (1 << bit);
      if (j < i) continue;
      auto corner = [](int c) {
        return Vec3{(c & 1) ? 0.36 : -0.36, (c & 2) ? 0.36 : -0.36, (c & 4) ? 0.36 : -0.36};
      };
      auto xf = [&](Vec3 p) {
        p = rot_y(p, -2.0 * ph);
        p = rot_x(p, 4.0 * ph * 0.25 + 0.6);
        return rot_z(p, 0.5);
      };
      lines.push_back({xf(corner(i)), xf(corner(j))});
    }
  }
  Camera cam = look_at(Vec3{0, 0, -4.2}, Vec3{0, 0.1, 0}, 172.0, Vec2{96, 64});
  std::vector<Prim> prims;
  auto level_at = [](double depth) { return dm::mix(kStripLevelMax, 11.0, dm::clamp01((depth - 3.3) / 1.8)); };
  for (size_t i = 0; i < lines.size(); ++i) {
    Projected a = project(cam, lines[i].first), b = project(cam, lines[i].second);
    double depth = (a.depth + b.depth) * 0.5;
    double r = i >= cube_first ? 1.25 : 1.05;
    double lv = level_at(depth) * (i >= cube_first ? 0.85 : 1.0);
    prims.push_back({a.p, b.p, r, r, depth, lv});
  }
  for (const Vec3& kpt : knots) {
    Projected p = project(cam, kpt);
    prims.push_back({p.p, p.p, 2.1, 2.1, p.depth - 0.01, level_at(p.depth)});
  }
  // Wires do not hide one another: brighter (nearer) wins where they cross.
  FloatMap m(kW, kH);
  for (const Prim& pr : prims) {
    if (pr.a.x == pr.b.x && pr.a.y == pr.b.y)
      draw_disc(m, pr.a, pr.ra, pr.level);
    else
      draw_capsule(m, pr.a, pr.b, pr.ra, pr.rb, pr.level);
  }
  return m;
}

GreyImage make_strip(int frames, FloatMap (*frame)(double)) {
  GreyImage g;
  g.w = kW;
  g.h = kH * frames;
  g.px.reserve(size_t(g.w) * g.h);
  for (int f = 0; f < frames; ++f) append_frame(g, frame(dm::kTwoPi * f / frames));
  return g;
}

}  // namespace

GreyImage make_strip_dancer() { return make_strip(72, dancer_frame); }
GreyImage make_strip_cage() { return make_strip(120, cage_frame); }
GreyImage make_strip_walker() { return make_strip(33, walker_frame); }

}  // namespace ct
