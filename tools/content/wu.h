// Preview of how the show mixes two palettised layers: the two 256 x 256 blend-table formulas,
// reduced to 256 colours by a variance-minimising box-cut quantizer on 5-bit colour cells (the
// same kind the show's table builders use), so that the contact sheet shows the colours a
// viewer will see, banding included.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ct {

struct MixTable {
  std::vector<uint8_t> index;     // 256 x 256: row r (first palette), column j (second)
  std::array<uint8_t, 768> pal{};  // the table's own palette
};

// a * P1[r] + b * P2[j], truncated, capped at 255.
MixTable mix_table_blend(const uint8_t* p1, const uint8_t* p2, float a, float b);
// Rows below n fade from P2[j] (row 0) toward P1[r]; rows from n on as the blend.
MixTable mix_table_overlay(const uint8_t* p1, const uint8_t* p2, float a, float b, int n);

// Reduces `count` RGB pixels to at most k colours: indices into `palOut` (3 bytes per entry).
void quantize_boxes(const uint8_t* rgb, int count, int k, uint8_t* indexOut, uint8_t* palOut);

}  // namespace ct
