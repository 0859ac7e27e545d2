// Where the picture goes in the window: the largest centred rectangle of the shown aspect, and
// the integer prescale that keeps every row and column the same thickness.
#include <algorithm>

#include "display/display.h"

DisplayLayout displayLayout(int drawableWidth, int drawableHeight, bool squarePixels) {
  DisplayLayout layout;
  if (drawableWidth <= 0 || drawableHeight <= 0) return layout;
  // Shown aspect num:den. 4:3 makes every pixel 5 wide for 6 high, as on a 4:3 monitor in the
  // 320 x 200 mode; square pixels give 320:200 = 8:5.
  const int64_t num = squarePixels ? 8 : 4;
  const int64_t den = squarePixels ? 5 : 3;
  const int64_t w = drawableWidth, h = drawableHeight;
  if (w * den >= h * num) {
    // Wider than the aspect: full height, width rounded to nearest (never above w, since w is
    // an integer at least h * num / den).
    layout.height = drawableHeight;
    layout.width = static_cast<int>((2 * h * num + den) / (2 * den));
  } else {
    layout.width = drawableWidth;
    layout.height = static_cast<int>((2 * w * den + num) / (2 * num));
  }
  layout.x = (drawableWidth - layout.width) / 2;
  layout.y = (drawableHeight - layout.height) / 2;
  layout.factorX = std::max(1, layout.width / kDisplayWidth);
  layout.factorY = std::max(1, layout.height / kDisplayHeight);
  return layout;
}
