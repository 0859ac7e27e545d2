// Panoramas: 512 x 256 equirectangular pictures that the scenes map onto a sphere around the
// camera. Column x spans longitude 2 pi (x + 0.5) / 512, row y latitude from straight up (row 0)
// to straight down (row 255). Every pixel is computed from its direction on the sphere, never
// from its (x, y) position, so the left and right edges join without a seam and the poles,
// where a row of pixels shrinks to one direction, show one smooth colour instead of a pinch.
// Sharp features (the sun's disc, a planet's rim, stars, a skyline) are smoothed over the size
// of one pixel so that they do not alias.
#include <algorithm>

#include "gen.h"

namespace ct {

namespace {

constexpr int kW = 512, kH = 256;
constexpr double kPixelAngle = dm::kPi / kH;  // angular size of one pixel along a meridian

// Unit direction of a panorama position (x, y in pixels): y up, x and z horizontal.
Vec3 direction(double x, double y) {
  double lon = dm::kTwoPi * x / kW;
  double lat = dm::kPi * (y / kH - 0.5);  // positive downward
  double c = dm::cos(lat);
  return {c * dm::sin(lon), -dm::sin(lat), c * dm::cos(lon)};
}

Vec3 dir_from(double lon, double elevation) {
  double c = dm::cos(elevation);
  return {c * dm::sin(lon), dm::sin(elevation), c * dm::cos(lon)};
}

IndexedImage render_panorama(const std::function<Col(Vec3)>& f) {
  RgbImage img = render_rgb(kW, kH, 1, [&](double x, double y) { return f(direction(x, y)); });
  return palettise(img, 0.0);
}

// Soft edge over about one pixel: 1 inside (d < 0), 0 outside, d in radians.
double edge(double d) { return dm::smoothstep(kPixelAngle * 0.7, -kPixelAngle * 0.7, d); }

// ---------------------------------------------------------------------------------------------
// Sky: blue above with the sun and fair-weather clouds, the sea below.

Col sky_above(Vec3 d, Vec3 sun) {
  double e = dm::clamp01(d.y);
  Col zenith = rgb8(20, 60, 170), mid = rgb8(60, 130, 225), haze = rgb8(190, 220, 245);
  Col c = e < 0.35 ? lerp(haze, mid, dm::smoothstep(0.0, 0.35, e)) : lerp(mid, zenith, dm::smoothstep(0.35, 1.0, e));
  double s = dot(d, sun);
  // Glow around the sun, wide and warm.
  c = screen(c, rgb8(255, 220, 150) * (0.55 * dm::pow(dm::clamp01(s), 24.0)));
  c = screen(c, rgb8(255, 240, 200) * (0.35 * dm::pow(dm::clamp01(s), 4.0)));
  return c;
}

Col sky_panorama(Vec3 d) {
  const Vec3 sun = dir_from(0.7, 0.42);
  if (d.y > -0.02) {
    Col c = sky_above(d, sun);
    // Clouds: puffs from noise on the sphere, thicker toward the horizon.
    double n = dm::fbm3(d.x * 3.2, d.y * 3.2 + 7.0, d.z * 3.2, 5, 0.5, 31u);
    double cover = dm::smoothstep(0.05, 0.3, n + 0.25 * (1.0 - d.y) - 0.18);
    if (cover > 0) {
      double shade_n = dm::fbm3(d.x * 3.2 + sun.x * 0.08, d.y * 3.2 + 7.0 + sun.y * 0.08, d.z * 3.2 + sun.z * 0.08, 4, 0.5, 31u);
      double lit = dm::clamp01(0.5 + (n - shade_n) * 6.0);
      Col cloud = lerp(rgb8(140, 150, 195), rgb8(245, 242, 235), lit);
      cloud = screen(cloud, rgb8(255, 200, 120) * (0.4 * dm::pow(dm::clamp01(dot(d, sun)), 8.0)));
      c = lerp(c, cloud, cover);
    }
    // The sun's disc over everything.
    double ang = dm::acos(dot(d, sun));
    c = lerp(c, rgb8(255, 252, 235), edge(ang - 0.07));
    return c;
  }
  // Below: the open sea, waves on the plane one unit below the eye, the sun's path glittering
  // on it, fading into the haze at the horizon.
  double k = 1.0 / std::max(1e-3, -d.y);
  double px = d.x * k, pz = d.z * k;
  // Fewer and calmer waves with distance, so that they do not shimmer into noise far out.
  int octaves = k < 2.0 ? 4 : (k < 6.0 ? 3 : 2);
  double w1 = dm::fbm3(px * 1.2, 5.0, pz * 3.0, octaves, 0.5, 57u);
  double w2 = dm::fbm3(px * 1.2 + 0.04, 5.0, pz * 3.0 + 0.07, octaves, 0.5, 57u);
  double slope = (w1 - w2) * 12.0 / (1.0 + 0.15 * k);
  Col deep = rgb8(8, 40, 90), wave = rgb8(30, 100, 150);
  Col c = lerp(deep, wave, dm::clamp01(0.5 + slope));
  // Sky reflected more toward the horizon.
  double fres = dm::pow(1.0 - dm::clamp01(-d.y), 5.0);
  c = lerp(c, rgb8(160, 200, 240), fres * 0.8);
  // Glitter: the mirror image of the sun, broken up by the waves.
  Vec3 refl{d.x, -d.y, d.z};
  double g = dm::clamp01(dot(refl, sun));
  double glitter = dm::pow(g, 40.0) * dm::smoothstep(0.1, 0.5, slope + 0.3);
  c = screen(c, rgb8(255, 240, 200) * (glitter * 1.2 + 0.25 * dm::pow(g, 6.0)));
  double haze = dm::smoothstep(-0.2, 0.0, d.y);
  return lerp(c, rgb8(190, 220, 245), haze * 0.9);
}

// ---------------------------------------------------------------------------------------------
// Cosmos: stars, a band of glowing nebulae, a ringed planet and a small moon.

Col star_field(Vec3 d) {
  Col c;
  constexpr double K = 26.0;  // cells per unit: about 8500 cells meet the sphere, one in four holds a star
  Vec3 q = d * K;
  int ix = int(dm::floor(q.x)), iy = int(dm::floor(q.y)), iz = int(dm::floor(q.z));
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        uint32_t h = dm::hash3(ix + dx, iy + dy, iz + dz, 101u);
        if ((h & 3u) != 0) continue;
        Vec3 p{ix + dx + ((h >> 2) & 255) / 256.0, iy + dy + ((h >> 10) & 255) / 256.0, iz + dz + ((h >> 18) & 255) / 256.0};
        Vec3 sd = normalize(p);
        double dist = length(d - sd);  // chord, about the angle
        double u = ((h >> 26) & 63) / 63.0;
        double mag = u * u * u * u;  // few bright stars, many faint ones
        double size = kPixelAngle * (0.3 + 0.55 * mag);
        double b = (0.15 + 0.85 * mag) * dm::exp(-(dist * dist) / (size * size));
        if (b < 0.004) continue;
        Col tint = (h & 0x40000000u) ? rgb8(200, 220, 255) : ((h & 0x80000000u) ? rgb8(255, 235, 200) : rgb8(255, 255, 255));
        c = screen(c, tint * b);
      }
  return c;
}

Col cosmos_panorama(Vec3 d) {
  // Deep space with a faint blue floor.
  Col c = lerp(rgb8(2, 2, 10), rgb8(8, 6, 26), 0.5 + 0.5 * d.y);
  // Nebula band along a tilted great circle, with dark dust lanes.
  Vec3 band_n = normalize(Vec3{0.3, 1.0, 0.45});
  double off = dot(d, band_n);
  double band = dm::exp(-off * off * 9.0);
  double n1 = dm::fbm3(d.x * 2.6, d.y * 2.6, d.z * 2.6, 6, 0.55, 211u);
  double n2 = dm::fbm3(d.x * 4.0 + 5.0, d.y * 4.0, d.z * 4.0, 5, 0.5, 223u);
  double glow = dm::clamp01((n1 * 0.9 + 0.45) * band * 1.3 + dm::clamp01(n1 - 0.25) * 0.8);
  Col neb = lerp(rgb8(60, 20, 140), rgb8(230, 60, 160), dm::clamp01(n2 * 1.5 + 0.5));
  neb = lerp(neb, rgb8(40, 200, 220), dm::clamp01(-n2 * 2.0 - 0.1));
  double dust = dm::smoothstep(0.05, 0.35, n2 + 0.1) * band;
  c = screen(c, neb * (glow * (1.0 - 0.7 * dust)));
  c = screen(c, star_field(d) * (1.0 - 0.5 * dust));

  // A bright star (this system's sun) with rays of glow.
  const Vec3 sun = dir_from(3.9, 0.25);
  double s = dm::clamp01(dot(d, sun));
  c = screen(c, rgb8(255, 240, 210) * (0.9 * dm::pow(s, 900.0) + 0.35 * dm::pow(s, 60.0) + 0.12 * dm::pow(s, 6.0)));

  // Ringed planet, lit from the sun's side.
  const Vec3 pc = dir_from(0.9, -0.28);
  const double pr = 0.33;
  const Vec3 ring_n = normalize(Vec3{0.25, 1.0, -0.35});
  // Ray from the origin along d against the sphere of centre pc (distance 1) and radius pr.
  double b = dot(d, pc);
  double disc = b * b - (1.0 - pr * pr);
  double t_planet = disc >= 0 ? b - dm::sqrt(disc) : 1e9;
  double t_ring = dot(pc, ring_n) / dot(d, ring_n);
  Col ring_col;
  double ring_a = 0;
  if (t_ring > 0) {
    Vec3 hit = d * t_ring;
    double rr = length(hit - pc) / pr;
    if (rr > 1.35 && rr < 2.3) {
      double bands = 0.55 + 0.45 * dm::sin(rr * 38.0) * dm::sin(rr * 11.0 + 1.0);
      ring_a = dm::smoothstep(1.35, 1.45, rr) * dm::smoothstep(2.3, 2.18, rr) * (0.45 + 0.5 * bands);
      if (rr > 1.82 && rr < 1.9) ring_a *= 0.2;  // a gap
      ring_col = lerp(rgb8(160, 130, 100), rgb8(255, 230, 190), bands);
      // The planet's shadow on the ring.
      Vec3 to_sun = sun;
      Vec3 hp = hit - pc;
      double along = dot(hp, to_sun);
      double across = length(hp - to_sun * along);
      if (along < 0 && across < pr) ring_col = ring_col * 0.25;
    }
  }
  bool ring_behind = t_ring > t_planet;
  if (ring_a > 0 && ring_behind) c = lerp(c, ring_col, ring_a);
  // Planet rim, antialiased by its angular distance.
  double ang_to_centre = dm::acos(dm::clamp(dot(d, pc), -1.0, 1.0));
  double rim = edge(ang_to_centre - dm::atan(pr / dm::sqrt(1.0 - pr * pr)));
  if (rim > 0) {
    double tp = disc >= 0 ? t_planet : b;
    Vec3 hit = d * tp;
    Vec3 nrm = normalize(hit - pc);
    double lambert = dm::clamp01(dot(nrm, sun));
    // Bands of a gas giant along the planet's own latitude, stirred by noise.
    double lat = dot(nrm, ring_n);
    double stir = dm::fbm3(nrm.x * 3.0, nrm.y * 3.0, nrm.z * 3.0, 4, 0.5, 307u);
    double bands = 0.5 + 0.5 * dm::sin(lat * 18.0 + stir * 2.5);
    Col surf = lerp(rgb8(180, 90, 50), rgb8(250, 210, 150), bands);
    surf = lerp(surf, rgb8(120, 60, 90), dm::clamp01(-lat * 1.5) * 0.4);
    Col lit = surf * (0.06 + 0.94 * lambert);
    // Atmosphere glow along the lit limb.
    double limb = dm::pow(1.0 - dm::clamp01(-dot(nrm, d)), 3.0);
    lit = screen(lit, rgb8(255, 200, 150) * (limb * lambert * 0.6));
    c = lerp(c, lit, rim);
  }
  if (ring_a > 0 && !ring_behind) c = lerp(c, ring_col, ring_a);

  // A small moon.
  const Vec3 mc = dir_from(1.9, 0.32);
  double mang = dm::acos(dm::clamp(dot(d, mc), -1.0, 1.0));
  double mrim = edge(mang - 0.06);
  if (mrim > 0) {
    // Lit on the side facing the sun: how far this point of the disc lies toward the sun.
    Vec3 side = normalize(d - mc * dot(d, mc));
    Vec3 sun_side = normalize(sun - mc * dot(sun, mc));
    double off_c = dm::clamp01(mang / 0.06);
    double lit = dm::clamp01(dot(side, sun_side) * off_c + 0.35);
    double craters = dm::fbm3(d.x * 60.0, d.y * 60.0, d.z * 60.0, 3, 0.5, 401u);
    Col moon = lerp(rgb8(120, 120, 135), rgb8(235, 232, 225), dm::clamp01(0.6 + craters));
    c = lerp(c, moon * (0.1 + 0.9 * lit), mrim);
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Landscape: a sunset over two ranges of mountains, fields and a lake below.

// Height (elevation angle, radians) of a range at horizontal direction (x, z), repeating
// naturally around the circle because it is noise on the circle.
double range_height(double x, double z, double scale, double amp, double base, uint32_t seed) {
  double n = dm::fbm3(x * scale, 0.37 * double(seed % 7), z * scale, 5, 0.5, seed);
  double fine = dm::fbm3(x * scale * 4.0, 1.7, z * scale * 4.0, 3, 0.5, seed + 1u);
  double crest = 1.0 - std::abs(fine) * 2.0;  // sharp crests on the small scale
  return base + amp * std::max(0.0, 0.6 + 2.2 * n + 0.18 * crest);
}

// Sky and mountains; `with_ground` adds the plain below the horizon (not in the lake's mirror).
Col land_view(Vec3 d, bool with_ground) {
  const Vec3 sun = dir_from(2.4, 0.06);
  double hlen = dm::sqrt(d.x * d.x + d.z * d.z);
  double hx = hlen > 0 ? d.x / hlen : 0, hz = hlen > 0 ? d.z / hlen : 1;
  double elev = dm::atan2(d.y, hlen);
  // Sky: sunset colours low, deep blue high.
  double e = dm::clamp01(elev / 1.5);
  Col sky = e < 0.12 ? lerp(rgb8(255, 170, 90), rgb8(240, 110, 120), e / 0.12)
                     : (e < 0.45 ? lerp(rgb8(240, 110, 120), rgb8(90, 70, 160), (e - 0.12) / 0.33)
                                 : lerp(rgb8(90, 70, 160), rgb8(15, 20, 70), dm::smoothstep(0.45, 1.0, e)));
  double s = dm::clamp01(dot(d, sun));
  sky = screen(sky, rgb8(255, 220, 150) * (0.8 * dm::pow(s, 300.0) + 0.45 * dm::pow(s, 12.0)));
  sky = lerp(sky, rgb8(255, 245, 210), edge(dm::acos(dm::clamp(dot(d, sun), -1.0, 1.0)) - 0.05));
  // Long thin clouds, lit from below by the sunset.
  if (elev > 0.02) {
    double n = dm::fbm3(hx * 2.0 / (elev + 0.25), elev * 3.0, hz * 2.0 / (elev + 0.25), 4, 0.5, 509u);
    double streak = dm::smoothstep(0.1, 0.35, n) * dm::smoothstep(0.02, 0.15, elev) * dm::smoothstep(0.9, 0.4, elev);
    sky = lerp(sky, lerp(rgb8(120, 60, 110), rgb8(255, 150, 120), dm::clamp01(0.4 + s)), streak * 0.8);
  }
  Col c = sky;
  // Far range: tall, hazy blue-violet, snow on the crests.
  double far_h = range_height(hx, hz, 1.6, 0.3, 0.01, 601u);
  double far_a = edge(elev - far_h);
  if (far_a > 0) {
    double snow = dm::smoothstep(0.17, 0.21, elev) * dm::smoothstep(far_h - 0.12, far_h - 0.04, elev);
    Col rock = lerp(rgb8(90, 80, 150), rgb8(150, 110, 170), dm::clamp01(dot(Vec3{hx, 0, hz}, sun) * 0.5 + 0.5));
    Col m = lerp(rock, rgb8(250, 220, 230), snow);
    m = lerp(m, rgb8(230, 150, 140), 0.25);  // haze
    c = lerp(c, m, far_a);
  }
  // Near range: lower, darker green-brown.
  double near_h = range_height(hx, hz, 3.0, 0.12, -0.02, 613u);
  double near_a = edge(elev - near_h);
  if (near_a > 0) {
    double tex = dm::fbm3(d.x * 40.0, d.y * 40.0, d.z * 40.0, 3, 0.5, 617u);
    Col m = lerp(rgb8(40, 60, 50), rgb8(90, 100, 60), dm::clamp01(0.5 + tex + dm::clamp01(dot(Vec3{hx, 0, hz}, sun)) * 0.4));
    c = lerp(c, m, near_a);
  }
  if (with_ground && elev < kPixelAngle) {
    // Ground below the horizon: fields and a lake on the plane one unit below the eye.
    double k = 1.0 / std::max(1e-3, -d.y);
    double px = d.x * k, pz = d.z * k;
    double lake = dm::fbm3(px * 0.35, 11.0, pz * 0.35, 4, 0.5, 701u);
    double fields = dm::fbm3(px * 1.6, 13.0, pz * 1.6, 4, 0.5, 709u);
    double grass = dm::fbm3(px * 9.0, 17.0, pz * 9.0, 3, 0.5, 719u);
    Col g = lerp(rgb8(40, 90, 30), rgb8(150, 170, 50), dm::clamp01(0.5 + fields * 1.6));
    g = lerp(g, rgb8(200, 160, 60), dm::smoothstep(0.2, 0.35, fields));
    g = g * (0.8 + 0.4 * dm::clamp01(0.5 + grass));
    // The lake mirrors the sky.
    double water = dm::smoothstep(0.2, 0.23, lake);
    if (water > 0) {
      Col refl = land_view(Vec3{d.x, -d.y, d.z}, false) * 0.8 + rgb8(10, 20, 40);
      g = lerp(g, refl, water);
    }
    double haze = dm::smoothstep(-0.25, 0.0, d.y);
    g = lerp(g, rgb8(200, 130, 130), haze * 0.8);
    c = lerp(c, g, edge(elev));
  }
  return c;
}

Col land_panorama(Vec3 d) { return land_view(d, true); }

}  // namespace

IndexedImage make_panorama_sky() { return render_panorama(sky_panorama); }
IndexedImage make_panorama_cosmos() { return render_panorama(cosmos_panorama); }
IndexedImage make_panorama_land() { return render_panorama(land_panorama); }

}  // namespace ct
