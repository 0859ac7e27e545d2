// A deliberately plain second reading of the quantizer: 3-D tables indexed [r][g][b], every box
// sum written out term by term, the per-pixel cell array kept. Slow and simple, so that the
// library's faster arrangement can be compared with it byte for byte.
#pragma once

#include <cstdint>
#include <vector>

struct PlainQuantized {
  std::vector<uint8_t> index;    // one per pixel
  std::vector<uint8_t> palette;  // 3 bytes per produced colour
};

PlainQuantized plainQuantize(const uint8_t* rgb, int pixelCount, int k);
