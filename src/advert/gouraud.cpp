// Gouraud triangle filler: edges walked in 16.16 fixed point into two tables of 200 rows,
// spans interpolated in 8.8 fixed point.
#include "advert.h"

namespace advert {

namespace {

constexpr int kLastRow = kHeight - 1;    // 199: rows are clipped to it, and it is never drawn
constexpr int kLastColumn = kWidth - 1;  // 319: likewise for columns

struct EdgeRow {
  int16_t x;
  uint8_t colour;
};
using EdgeTable = std::array<EdgeRow, kHeight>;

// 32-bit wrap-around arithmetic without signed overflow.
constexpr int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Walks the edge from p to q into the table, writing both end rows (clipped to 0-199).
void walkEdge(EdgeTable& table, Corner p, Corner q) {
  if (p.y > q.y) std::swap(p, q);
  if (p.y > kLastRow || q.y < 0) return;
  const int32_t dy = q.y - p.y;
  if (dy == 0) return;
  int32_t rows = dy + 1;
  // 16.16 steps, truncated toward zero.
  const int32_t xStep = wrap32(int64_t{q.x - p.x} * 65536) / dy;
  const int32_t cStep = wrap32(int64_t{q.colour - p.colour} * 65536) / dy;
  int32_t x = wrap32(int64_t{p.x} * 65536);
  int32_t c = wrap32(int64_t{p.colour} * 65536);
  int row = p.y;
  if (p.y < 0) {
    const int skip = -p.y;
    x = wrap32(int64_t{x} + int64_t{xStep} * skip);
    c = wrap32(int64_t{c} + int64_t{cStep} * skip);
    row = 0;
    rows -= skip;
  }
  if (q.y > kLastRow) rows -= q.y - kLastRow;
  for (; rows > 0; --rows, ++row) {
    // The high 16 bits: integer part of x, and of the colour (kept to its low 8 bits).
    table[row] = EdgeRow{static_cast<int16_t>(x >> 16), static_cast<uint8_t>(c >> 16)};
    x = wrap32(int64_t{x} + xStep);
    c = wrap32(int64_t{c} + cStep);
  }
}

// Fills row y between the two table ends; the right end itself is not drawn.
void drawSpan(Frame& frame, int y, EdgeRow a, EdgeRow b) {
  // The smaller x is the left end; on a tie table A's end is.
  const EdgeRow& left = (b.x < a.x) ? b : a;
  const EdgeRow& right = (b.x < a.x) ? a : b;
  int l = left.x, r = right.x;
  if (l > kLastColumn || r < 0) return;
  // 8.8 colour step: the colour difference as a signed 8-bit value, times 256, divided by the
  // span length including both ends, truncated toward zero, kept in 16 bits.
  const int32_t diff = static_cast<int8_t>(static_cast<uint8_t>(right.colour - left.colour));
  const uint16_t step = static_cast<uint16_t>((diff * 256) / (r - l + 1));
  uint16_t acc = static_cast<uint16_t>(left.colour << 8);
  if (l < 0) {
    // Advance as if the clipped pixels had been drawn, so that visible colours do not move.
    acc = static_cast<uint16_t>(acc + static_cast<uint32_t>(step) * static_cast<uint32_t>(-l));
    l = 0;
  }
  if (r > kLastColumn) r = kLastColumn;
  uint8_t* out = frame.data() + y * kWidth;
  for (int x = l; x < r; ++x) {
    out[x] = static_cast<uint8_t>(acc >> 8);
    acc = static_cast<uint16_t>(acc + step);
  }
}

}  // namespace

void drawGouraudTriangle(Frame& frame, Corner c0, Corner c1, Corner c2) {
  // Order by y: the top is the first corner with the smallest y (a later corner takes its
  // place only when its y is strictly smaller); the middle is picked from the remaining two,
  // in their original order, the same way.
  const Corner c[3] = {c0, c1, c2};
  int ti = 0;
  for (int i = 1; i < 3; ++i)
    if (c[i].y < c[ti].y) ti = i;
  const int r0 = ti == 0 ? 1 : 0;
  const int r1 = ti == 2 ? 1 : 2;
  const int mi = c[r1].y < c[r0].y ? r1 : r0;
  const int li = mi == r0 ? r1 : r0;
  const Corner t = c[ti], m = c[mi], l = c[li];

  int top = t.y, bottom = l.y;
  if (bottom < 0 || top > kLastRow) return;
  if (top < 0) top = 0;
  if (bottom > kLastRow) bottom = kLastRow;

  // a: the long edge; b: the two short edges. Between them the walks write every row that
  // is drawn; the tables start cleared all the same, so no row could ever read stale data.
  EdgeTable a{}, b{};
  walkEdge(b, t, m);
  walkEdge(b, m, l);
  walkEdge(a, t, l);

  // The bottom row is not drawn (so row 199 never is).
  for (int y = top; y < bottom; ++y) drawSpan(frame, y, a[y], b[y]);
}

}  // namespace advert
