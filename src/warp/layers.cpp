// Coordinate layers: the operations the scenes compose their warps from. Each one runs over the
// grid's map positions in row-major order, computing in double and storing float32.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "warp/warp.h"

namespace {

// The pulse phase, shared by every grid for the whole run; only warp_pulse advances it.
float gPulsePhase = 0.0f;

// Rotates one position by the angle whose cosine and sine are given.
inline void rotate_point(WarpPoint& p, double c, double s) {
  const double x = p.x, y = p.y;
  p.x = static_cast<float>(x * c - y * s);
  p.y = static_cast<float>(x * s + y * c);
}

// Centred index: rx = j - (cols - 1) / 2, exact in double (a whole or half-whole number).
inline double centred(int index, int count) { return index - (count - 1) * 0.5; }

// The radial layers depend on a node only through rx^2 and ry^2, and mirrored indices give the
// same squares exactly (j and cols - 1 - j have rx and -rx), so every value they compute per node
// is the same on the four nodes (+-rx, +-ry). They work it out once per node of the top-left
// quarter, indices up to (count - 1) / 2, and read it back for the whole grid: a quarter of the
// sines and cosines, the same bits on every node.
inline int quarter_count(int count) { return (count + 1) / 2; }
inline int quarter_index(int index, int count) {
  const int mirrored = count - 1 - index;
  return index < mirrored ? index : mirrored;
}

// Per-call scratch of the radial layers, kept between calls so that frames allocate nothing once
// the largest grid has been seen. Not re-entrant, like the pulse phase.
struct QuarterValues {
  double a, b;
};
std::vector<QuarterValues> gQuarter;

QuarterValues* quarter_scratch(const WarpGrid& grid) {
  const size_t n = static_cast<size_t>(quarter_count(grid.cols)) * quarter_count(grid.rows);
  if (gQuarter.size() < n) gQuarter.resize(n);
  return gQuarter.data();
}

}  // namespace

void warp_reset(WarpGrid& grid, float spanX, float spanY) {
  for (int i = 0; i < grid.rows; ++i) {
    const double ty = 2.0 * i / (grid.rows - 1) - 1.0;
    for (int j = 0; j < grid.cols; ++j) {
      const double tx = 2.0 * j / (grid.cols - 1) - 1.0;
      WarpPoint& p = grid.positions[i * grid.cols + j];
      p.x = static_cast<float>(spanX * tx);
      p.y = static_cast<float>(spanY * ty);
    }
  }
  grid.panX = 1.0f;
  grid.panY = 1.0f;
  if (grid.clipFlags) std::memset(grid.clipFlags, 0, static_cast<size_t>(grid.cols) * grid.rows);
}

void warp_pan(WarpGrid& grid, float dx, float dy) {
  grid.panX = static_cast<float>(1.0 + dx);
  grid.panY = static_cast<float>(1.0 + dy);
}

void warp_rotate(WarpGrid& grid, float angle) {
  const double c = std::cos(static_cast<double>(angle));
  const double s = std::sin(static_cast<double>(angle));
  const int nodes = grid.cols * grid.rows;
  for (int n = 0; n < nodes; ++n) rotate_point(grid.positions[n], c, s);
}

void warp_swirl(WarpGrid& grid, float amplitude, float frequency, float phase) {
  // Circular normalisation: the farthest corner comes out near distance 1.
  const double k = 1.0 / std::sqrt((grid.rows * grid.rows + grid.cols * grid.cols) * 0.25);
  // Cosine and sine of the turn, per node of the top-left quarter.
  QuarterValues* turn = quarter_scratch(grid);
  const int qc = quarter_count(grid.cols), qr = quarter_count(grid.rows);
  for (int i = 0; i < qr; ++i) {
    const double ry = centred(i, grid.rows);
    for (int j = 0; j < qc; ++j) {
      const double rx = centred(j, grid.cols);
      const double theta =
          amplitude * std::sin(std::sqrt(rx * rx + ry * ry) * frequency * k + phase);
      turn[i * qc + j] = {std::cos(theta), std::sin(theta)};
    }
  }
  for (int i = 0; i < grid.rows; ++i) {
    const QuarterValues* row = turn + quarter_index(i, grid.rows) * qc;
    for (int j = 0; j < grid.cols; ++j) {
      const QuarterValues& cs = row[quarter_index(j, grid.cols)];
      rotate_point(grid.positions[i * grid.cols + j], cs.a, cs.b);
    }
  }
}

void warp_waves(WarpGrid& grid, float amplitude, float phaseX, float phaseY, float rowFreqX,
                float colFreqX, float rowFreqY, float colFreqY) {
  // The four ratios and the per-row terms are kept as float32; divisors are cols and rows.
  const float rfx = static_cast<float>(static_cast<double>(rowFreqX) / grid.rows);
  const float cfx = static_cast<float>(static_cast<double>(colFreqX) / grid.cols);
  const float rfy = static_cast<float>(static_cast<double>(rowFreqY) / grid.rows);
  const float cfy = static_cast<float>(static_cast<double>(colFreqY) / grid.cols);
  for (int i = 0; i < grid.rows; ++i) {
    const float rowX = static_cast<float>(i * static_cast<double>(rfx) + phaseX);
    const float rowY = static_cast<float>(i * static_cast<double>(rfy) + phaseY);
    for (int j = 0; j < grid.cols; ++j) {
      WarpPoint& p = grid.positions[i * grid.cols + j];
      p.x = static_cast<float>(p.x + amplitude * std::cos(j * static_cast<double>(cfx) + rowX));
      p.y = static_cast<float>(p.y + amplitude * std::sin(j * static_cast<double>(cfy) + rowY));
    }
  }
}

void warp_pulse(WarpGrid& grid) {
  // Elliptic normalisation: s squeezes the wider axis so the ripple rings come out round-ish.
  const float s = static_cast<float>(0.87 * (grid.rows - 1) / (grid.cols - 1));
  const double k =
      1.0 / std::sqrt((grid.rows * grid.rows + static_cast<double>(s) * (grid.cols * grid.cols)) *
                      0.25);
  const double phase = gPulsePhase;
  // The factor per node of the top-left quarter.
  QuarterValues* factor = quarter_scratch(grid);
  const int qc = quarter_count(grid.cols), qr = quarter_count(grid.rows);
  for (int i = 0; i < qr; ++i) {
    const double ry = centred(i, grid.rows);
    for (int j = 0; j < qc; ++j) {
      const double rx = centred(j, grid.cols);
      const double d = k * std::sqrt(s * (rx * rx) + ry * ry);
      // 45 / pi = 14.3239 radians per unit of distance; the (1 - d) weight fades the ripple out
      // toward the corners. f lies between 0.75 and 1.
      factor[i * qc + j].a =
          (7.0 + (1.0 - d) * std::sin(d * 45.0 / std::numbers::pi + phase)) * 0.125;
    }
  }
  for (int i = 0; i < grid.rows; ++i) {
    const QuarterValues* row = factor + quarter_index(i, grid.rows) * qc;
    for (int j = 0; j < grid.cols; ++j) {
      const double f = row[quarter_index(j, grid.cols)].a;
      WarpPoint& p = grid.positions[i * grid.cols + j];
      p.x = static_cast<float>(f * p.x);
      p.y = static_cast<float>(f * p.y);
    }
  }
  gPulsePhase = gPulsePhase + kWarpPulseStep;  // float32 sum, once per call
}

float warp_pulse_phase() { return gPulsePhase; }

void warp_set_pulse_phase(float phase) { gPulsePhase = phase; }
