/*
 * Builds 256-entry palettes and maps RGB pictures onto them. quantize_colors buckets pixels into a
 * 6-bit-per-component histogram, repeatedly splits the box of cells with the largest error,
 * refines the box means by nearest-mean rounds and sorts them by luma. map_to_palette then gives
 * each pixel its nearest entry, optionally with serpentine error diffusion, and palettise chains
 * the two. Quantizing and mapping share the weighted dist2, so both agree on what nearest means.
 */
#include "palette.h"

#include <algorithm>
#include <set>

namespace ct {

void Palette::set(int i, Col c) {
  c = clamp01(c);
  rgb[i * 3] = uint8_t(dm::iround(c.r * 255.0));
  rgb[i * 3 + 1] = uint8_t(dm::iround(c.g * 255.0));
  rgb[i * 3 + 2] = uint8_t(dm::iround(c.b * 255.0));
}

namespace {

// Perceptual weights of the colour distance.
constexpr double kWr = 0.30, kWg = 0.50, kWb = 0.20;

double dist2(Col a, Col b) {
  double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return kWr * dr * dr + kWg * dg * dg + kWb * db * db;
}

// One histogram cell: 6 bits per component.
struct Cell {
  double r, g, b;  // sums
  double n;        // pixel count
  Col mean() const { return {r / n, g / n, b / n}; }
};

struct Box {
  std::vector<int> cells;
  double err = 0;
};

double box_error(const std::vector<Cell>& cells, const std::vector<int>& ids) {
  double n = 0, sr = 0, sg = 0, sb = 0;
  for (int i : ids) {
    n += cells[i].n;
    sr += cells[i].r;
    sg += cells[i].g;
    sb += cells[i].b;
  }
  if (n <= 0) return 0;
  Col m{sr / n, sg / n, sb / n};
  double e = 0;
  for (int i : ids) e += cells[i].n * dist2(cells[i].mean(), m);
  return e;
}

}  // namespace

std::vector<Col> quantize_colors(const RgbImage& img, int count) {
  // Histogram on 6-bit cells, in cell order (deterministic).
  std::vector<int> slot(1 << 18, -1);
  std::vector<Cell> cells;
  for (const Col& c0 : img.px) {
    Col c = clamp01(c0);
    // A component of exactly 1.0 gives int(64) = 64, which min turns into 63, so the key stays
    // below 1 << 18. For example (0.5, 0.25, 1.0) gives 32 << 12 | 16 << 6 | 63.
    int key = (std::min(63, int(c.r * 64)) << 12) | (std::min(63, int(c.g * 64)) << 6) |
              std::min(63, int(c.b * 64));
    // Cells are numbered in the order their first pixel appears, so the same picture always yields
    // the same cell list.
    if (slot[key] < 0) {
      slot[key] = int(cells.size());
      cells.push_back({0, 0, 0, 0});
    }
    Cell& cell = cells[slot[key]];
    cell.r += c.r;
    cell.g += c.g;
    cell.b += c.b;
    cell.n += 1;
  }
  std::vector<Box> boxes(1);
  for (int i = 0; i < int(cells.size()); ++i) boxes[0].cells.push_back(i);
  boxes[0].err = box_error(cells, boxes[0].cells);

  // The loop can stop before reaching `count` boxes: it ends when no box has more than one cell or
  // the worst error is zero. The result may then hold fewer colours than asked for.
  while (int(boxes.size()) < count) {
    int best = -1;
    for (int i = 0; i < int(boxes.size()); ++i)
      if (boxes[i].cells.size() > 1 && (best < 0 || boxes[i].err > boxes[best].err)) best = i;
    if (best < 0 || boxes[best].err <= 0) break;
    Box& b = boxes[best];
    // Split along the axis of largest weighted spread, at the cut that minimises the error sum
    // of the two halves (scanned over the cells sorted on that axis).
    double mn[3] = {1e9, 1e9, 1e9}, mx[3] = {-1e9, -1e9, -1e9};
    for (int i : b.cells) {
      Col m = cells[i].mean();
      double v[3] = {m.r * kWr, m.g * kWg, m.b * kWb};
      for (int a = 0; a < 3; ++a) {
        mn[a] = std::min(mn[a], v[a]);
        mx[a] = std::max(mx[a], v[a]);
      }
    }
    // The split axis is the one whose weighted range of cell means is widest.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (mx[a] - mn[a] > mx[axis] - mn[axis]) axis = a;
    auto key = [&](int i) {
      Col m = cells[i].mean();
      return axis == 0 ? m.r : (axis == 1 ? m.g : m.b);
    };
    // Ties on the axis value are broken by cell index, which keeps the sort deterministic.
    std::sort(b.cells.begin(), b.cells.end(), [&](int p, int q) {
      double kp = key(p), kq = key(q);
      return kp != kq ? kp < kq : p < q;
    });
    // Prefix sums for the error of each split point: err = sum n|c|^2 - |sum c|^2 / n.
    size_t n = b.cells.size();
    std::vector<double> pn(n + 1, 0), pr(n + 1, 0), pg(n + 1, 0), pb(n + 1, 0), pq(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
      const Cell& c = cells[b.cells[k]];
      Col m = c.mean();
      pn[k + 1] = pn[k] + c.n;
      pr[k + 1] = pr[k] + c.r;
      pg[k + 1] = pg[k] + c.g;
      pb[k + 1] = pb[k] + c.b;
      // pq accumulates n times the weighted squared mean. Example: two cells with n = 1 and r at 0
      // and 1 give pq = 0.3, sum r = 1 and w = 2. part_err then returns 0.3 - 0.3 / 2 = 0.15,
      // which equals the sum of their two dist2 values to the mean, 0.075 each.
      pq[k + 1] = pq[k] + c.n * (kWr * m.r * m.r + kWg * m.g * m.g + kWb * m.b * m.b);
    }
    auto part_err = [&](size_t lo, size_t hi) {
      double w = pn[hi] - pn[lo];
      if (w <= 0) return 0.0;
      double r = pr[hi] - pr[lo], g = pg[hi] - pg[lo], bb = pb[hi] - pb[lo];
      return (pq[hi] - pq[lo]) - (kWr * r * r + kWg * g * g + kWb * bb * bb) / w;
    };
    size_t cut = 1;
    double best_err = 1e300;
    // k runs from 1 to n - 1, so both halves are non-empty. n is at least 2 here because the
    // chosen box has more than one cell.
    for (size_t k = 1; k < n; ++k) {
      double e = part_err(0, k) + part_err(k, n);
      if (e < best_err) {
        best_err = e;
        cut = k;
      }
    }
    // The lower half stays in place and the upper half is appended. The boxes found earlier keep
    // their positions.
    Box hi;
    hi.cells.assign(b.cells.begin() + long(cut), b.cells.end());
    b.cells.resize(cut);
    b.err = part_err(0, cut);
    hi.err = part_err(cut, n);
    boxes.push_back(std::move(hi));
  }

  std::vector<Col> centres;
  for (const Box& b : boxes) {
    double n = 0, r = 0, g = 0, bb = 0;
    for (int i : b.cells) {
      n += cells[i].n;
      r += cells[i].r;
      g += cells[i].g;
      bb += cells[i].b;
    }
    centres.push_back({r / n, g / n, bb / n});
  }
  // Nearest-mean refinement over the cells.
  for (int round = 0; round < 6; ++round) {
    std::vector<Cell> acc(centres.size(), Cell{0, 0, 0, 0});
    for (const Cell& c : cells) {
      Col m = c.mean();
      int bi = 0;
      double bd = 1e300;
      for (int k = 0; k < int(centres.size()); ++k) {
        double d = dist2(m, centres[k]);
        if (d < bd) {
          bd = d;
          bi = k;
        }
      }
      acc[bi].r += c.r;
      acc[bi].g += c.g;
      acc[bi].b += c.b;
      acc[bi].n += c.n;
    }
    for (size_t k = 0; k < centres.size(); ++k)
      if (acc[k].n > 0) centres[k] = acc[k].mean();
  }
  // stable_sort keeps the refinement order among colours of equal luma.
  std::stable_sort(centres.begin(), centres.end(),
                   [](Col a, Col b) { return luma(a) < luma(b); });
  return centres;
}

// The strict < makes ties go to the lowest index. A count of 0 or less returns `first`.
int nearest_entry(const Palette& pal, int first, int count, Col c) {
  int best = first;
  double bd = 1e300;
  for (int i = first; i < first + count; ++i) {
    double d = dist2(c, pal.get(i));
    if (d < bd) {
      bd = d;
      best = i;
    }
  }
  return best;
}

std::vector<uint8_t> map_to_palette(const RgbImage& img, const Palette& pal, int first, int count,
                                    double dither) {
  std::vector<uint8_t> out(img.px.size());
  std::vector<Col> entries(count);
  for (int i = 0; i < count; ++i) entries[i] = pal.get(first + i);
  // Each buffer has one padding slot at each end, indexed x + 1, so the spreads to x - 1 and x + 1
  // at row ends never leave the buffer.
  std::vector<Col> err_cur(img.w + 2), err_next(img.w + 2);
  for (int y = 0; y < img.h; ++y) {
    std::fill(err_next.begin(), err_next.end(), Col{});
    // Odd rows run right to left. dir mirrors the kernel so the 7/16 share always goes to the next
    // pixel in scan order.
    bool rtl = (y & 1) != 0;
    for (int s = 0; s < img.w; ++s) {
      int x = rtl ? img.w - 1 - s : s;
      // Stored error is unscaled; dither scales it only when it is read.
      Col want = img.at(x, y) + err_cur[x + 1] * dither;
      want = clamp01(want);
      int best = 0;
      double bd = 1e300;
      for (int i = 0; i < count; ++i) {
        double d = dist2(want, entries[i]);
        if (d < bd) {
          bd = d;
          best = i;
        }
      }
      out[size_t(y) * img.w + x] = uint8_t(first + best);
      if (dither > 0) {
        Col e = want - entries[best];
        int dir = rtl ? -1 : 1;
        err_cur[x + 1 + dir] = err_cur[x + 1 + dir] + e * (7.0 / 16);
        err_next[x + 1 - dir] = err_next[x + 1 - dir] + e * (3.0 / 16);
        err_next[x + 1] = err_next[x + 1] + e * (5.0 / 16);
        err_next[x + 1 + dir] = err_next[x + 1 + dir] + e * (1.0 / 16);
      }
    }
    // After the swap the next row reads this row's spread. The old buffer is zeroed at the start
    // of the next row.
    std::swap(err_cur, err_next);
  }
  return out;
}

IndexedImage palettise(const RgbImage& img, double dither) {
  IndexedImage out(img.w, img.h);
  std::vector<Col> cols = quantize_colors(img, 256);
  // With fewer than 256 colours, the last one, which is the brightest after the luma sort, fills
  // the remaining entries.
  for (int i = 0; i < 256; ++i) out.pal.set(i, cols[std::min(i, int(cols.size()) - 1)]);
  out.px = map_to_palette(img, out.pal, 0, 256, dither);
  return out;
}

IndexedImage ramp_picture(const FloatMap& field, const Gradient& ramp, int last) {
  IndexedImage out(field.w, field.h);
  // Entries past `last` sample the ramp beyond 1. For example, with last = 200, entry 255 is
  // ramp(1.275).
  for (int i = 0; i < 256; ++i) out.pal.set(i, ramp.at(double(i) / last));
  for (size_t i = 0; i < field.v.size(); ++i)
    out.px[i] = uint8_t(std::min(last, std::max(0, dm::iround(dm::clamp01(field.v[i]) * last))));
  return out;
}

// Distinct RGB triples are counted, so two used indices holding the same colour count once.
int used_colour_count(const IndexedImage& img) {
  std::set<uint32_t> seen;
  std::array<bool, 256> used{};
  for (uint8_t v : img.px) used[v] = true;
  for (int i = 0; i < 256; ++i)
    if (used[i])
      seen.insert(uint32_t(img.pal.rgb[i * 3]) << 16 | uint32_t(img.pal.rgb[i * 3 + 1]) << 8 |
                  img.pal.rgb[i * 3 + 2]);
  return int(seen.size());
}

}  // namespace ct
