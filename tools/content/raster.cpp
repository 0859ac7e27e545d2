/*
 * Implements the toolkit's shape distances, gradient lookup and supersampling renderers.
 * render_layers tests each sample against every layer in order, so the last layer containing a
 * sample sets its colour. The colour averages only the covered samples, while cover records what
 * fraction were covered. cover_shape scans a clamped bounding box, and draw_capsule and draw_disc
 * feed it their distance functions so strokes merge by maximum rather than overpainting.
 */
#include "raster.h"

#include <algorithm>

namespace ct {

// Weighted sum using the Rec. 601 luma weights.
double luma(Col c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

Col Gradient::at(double t) const {
  if (stops.empty()) return {};
  if (t <= stops.front().first) return stops.front().second;
  if (t >= stops.back().first) return stops.back().second;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].first) {
      double span = stops[i].first - stops[i - 1].first;
      // A zero span from two stops at the same position takes the later stop's colour outright.
      double u = span > 0 ? (t - stops[i - 1].first) / span : 1.0;
      // Smoothstep gives zero slope at each stop, so colours ease in and out. For example, u =
      // 0.25 becomes 0.15625, while 0.5 stays 0.5.
      u = u * u * (3.0 - 2.0 * u);
      return lerp(stops[i - 1].second, stops[i].second, u);
    }
  }
  return stops.back().second;
}

double sd_circle(Vec2 p, Vec2 c, double r) { return length(p - c) - r; }

double sd_ellipse(Vec2 p, Vec2 c, double rx, double ry, double angle) {
  Vec2 q = rotate(p - c, -angle);
  // Distance scaled by the gradient of the implicit function: k0 (k0 - 1) / k1.
  double k0 = dm::sqrt((q.x / rx) * (q.x / rx) + (q.y / ry) * (q.y / ry));
  double k1 = dm::sqrt((q.x / (rx * rx)) * (q.x / (rx * rx)) + (q.y / (ry * ry)) * (q.y / (ry * ry)));
  // k1 vanishes only at the centre, where k0 is zero too; the depth there is taken as the smaller
  // radius.
  if (k1 < 1e-12) return -std::min(rx, ry);
  return k0 * (k0 - 1.0) / k1;
}

double sd_box(Vec2 p, Vec2 c, double hx, double hy, double round, double angle) {
  Vec2 q = angle != 0 ? rotate(p - c, -angle) : p - c;
  // Shrinking by `round` keeps the rounded edge at hx. With hx = hy = 4, round 1 and q = (5, 0):
  // qx = 2, qy = -3, giving distance 2 - 1 = 1.
  double qx = (q.x < 0 ? -q.x : q.x) - (hx - round);
  double qy = (q.y < 0 ? -q.y : q.y) - (hy - round);
  double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return dm::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - round;
}

double dist_segment(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 pa = p - a, ba = b - a;
  double l2 = dot(ba, ba);
  // t is clamped to the segment's ends. A zero-length segment measures the distance to a.
  double t = l2 > 0 ? dm::clamp01(dot(pa, ba) / l2) : 0.0;
  return length(pa - ba * t);
}

double sd_capsule(Vec2 p, Vec2 a, Vec2 b, double ra, double rb) {
  Vec2 pa = p - a, ba = b - a;
  double l2 = dot(ba, ba);
  double t = l2 > 0 ? dm::clamp01(dot(pa, ba) / l2) : 0.0;
  // The radius follows the same t as the closest point, so ra = 2 and rb = 4 give 3 at the
  // midpoint.
  return length(pa - ba * t) - (ra + (rb - ra) * t);
}

double sd_polygon(Vec2 p, const std::vector<Vec2>& v) {
  double d = 1e30;
  bool inside = false;
  size_t n = v.size();
  // j trails i, starting at the last vertex, so the closing edge is visited too.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    d = std::min(d, dist_segment(p, v[j], v[i]));
    // Crossing test of a ray toward +x.
    if ((v[i].y > p.y) != (v[j].y > p.y)) {
      double xc = v[j].x + (p.y - v[j].y) * (v[i].x - v[j].x) / (v[i].y - v[j].y);
      if (p.x < xc) inside = !inside;
    }
  }
  return inside ? -d : d;
}

double smin(double a, double b, double k) {
  if (k <= 0) return std::min(a, b);
  // With a = 1, b = 2 and k = 2, h is 0.75 and the result is 0.875, below both inputs. Once |a -
  // b| >= k, h hits 0 or 1 and this is plain min.
  double h = dm::clamp01(0.5 + 0.5 * (b - a) / k);
  return b + (a - b) * h - k * h * (1.0 - h);
}

CoverImage render_layers(int w, int h, int ss, const std::vector<Layer>& layers) {
  CoverImage out{RgbImage(w, h), FloatMap(w, h)};
  double inv = 1.0 / ss;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Col sum;
      int hits = 0;
      for (int sy = 0; sy < ss; ++sy) {
        for (int sx = 0; sx < ss; ++sx) {
          // Sample centres sit at (s + 0.5) / ss, so ss = 2 samples at 0.25 and 0.75.
          Vec2 p{x + (sx + 0.5) * inv, y + (sy + 0.5) * inv};
          bool hit = false;
          Col c;
          for (const Layer& l : layers) {
            if (p.x < l.x0 || p.x > l.x1 || p.y < l.y0 || p.y > l.y1) continue;
            double d = l.sdf(p);
            if (d >= 0) continue;
            hit = true;
            // Samples within `outline` of the edge take the outline colour; deeper ones take the
            // fill.
            c = (d > -l.outline) ? l.outline_col : l.fill(p);
          }
          if (hit) {
            sum = sum + c;
            ++hits;
          }
        }
      }
      // Pixels with no hits keep the default black colour and zero cover.
      if (hits) out.col.at(x, y) = sum * (1.0 / hits);
      out.cover.at(x, y) = double(hits) / (ss * ss);
    }
  }
  return out;
}

RgbImage render_rgb(int w, int h, int ss, const std::function<Col(double, double)>& f) {
  RgbImage out(w, h);
  double inv = 1.0 / ss, norm = 1.0 / (ss * ss);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Col sum;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) sum = sum + f(x + (sx + 0.5) * inv, y + (sy + 0.5) * inv);
      out.at(x, y) = sum * norm;
    }
  return out;
}

FloatMap render_float(int w, int h, int ss, const std::function<double(double, double)>& f) {
  FloatMap out(w, h);
  double inv = 1.0 / ss, norm = 1.0 / (ss * ss);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) sum += f(x + (sx + 0.5) * inv, y + (sy + 0.5) * inv);
      out.at(x, y) = sum * norm;
    }
  return out;
}

namespace {

void cover_shape(FloatMap& m, double x0, double y0, double x1, double y1, double level,
                 const std::function<double(Vec2)>& sdf) {
  // The box is widened by one pixel on each side for the antialiased fringe, then clamped to the
  // map.
  int ix0 = std::max(0, int(dm::floor(x0)) - 1), iy0 = std::max(0, int(dm::floor(y0)) - 1);
  int ix1 = std::min(m.w - 1, int(dm::floor(x1)) + 1), iy1 = std::min(m.h - 1, int(dm::floor(y1)) + 1);
  for (int y = iy0; y <= iy1; ++y) {
    for (int x = ix0; x <= ix1; ++x) {
      double d = sdf(Vec2{x + 0.5, y + 0.5});
      // A centre on the edge (d = 0) gives half coverage; d <= -0.5 gives full coverage.
      double c = dm::clamp01(0.5 - d);
      if (c <= 0) continue;
      double v = c * level;
      if (v > m.at(x, y)) m.at(x, y) = v;
    }
  }
}

}  // namespace

void draw_capsule(FloatMap& m, Vec2 a, Vec2 b, double ra, double rb, double level) {
  double r = std::max(ra, rb);
  cover_shape(m, std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
              std::max(a.y, b.y) + r, level,
              [&](Vec2 p) { return sd_capsule(p, a, b, ra, rb); });
}

void draw_disc(FloatMap& m, Vec2 c, double r, double level) {
  cover_shape(m, c.x - r, c.y - r, c.x + r, c.y + r, level,
              [&](Vec2 p) { return sd_circle(p, c, r); });
}

}  // namespace ct
