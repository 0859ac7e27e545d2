// The conversions every consumer of a frame shares: the DAC's 6-bit components at 8 bits, the
// indexed screen as RGB, and the frame log's CRC-32 and line.
#include <cstdio>
#include <cstring>

#include "display/display.h"

namespace {

// CRC-32 eight bytes a step: table[0] is the classic byte table, table[k][b] the CRC of byte b
// followed by k zero bytes, so eight lookups fold in eight bytes at once ("slicing by 8"). The
// frame log checks 64768 bytes a frame, and the whole show has twelve thousand frames.
struct CrcTables {
  uint32_t t[8][256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  }
};

const CrcTables& crcTables() {
  static const CrcTables tables;
  return tables;
}

uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Continues a CRC (its finished, inverted value) over n more bytes.
uint32_t crcUpdate(const CrcTables& tables, uint32_t crc, const uint8_t* data, size_t n) {
  const auto& t = tables.t;
  crc = ~crc;
  for (; n >= 8; n -= 8, data += 8) {
    const uint32_t lo = crc ^ load32(data), hi = load32(data + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; --n, ++data) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace

void displayPaletteTo8(const uint8_t* palette6, uint8_t* palette8) {
  for (int i = 0; i < kDacBytes; ++i) palette8[i] = displayWiden6(palette6[i]);
}

void displayScreenToRgb(const uint8_t* screen, const uint8_t* palette6, uint8_t* rgb) {
  uint8_t colours[kDacBytes];
  displayPaletteTo8(palette6, colours);
  for (int i = 0; i < kDisplayBytes; ++i, rgb += 3) std::memcpy(rgb, &colours[screen[i] * 3], 3);
}

uint32_t displayFrameCrc(const DisplayFrame& frame) {
  const CrcTables& tables = crcTables();
  const uint32_t crc = crcUpdate(tables, 0, frame.screen, kDisplayBytes);
  return crcUpdate(tables, crc, frame.palette, kDacBytes);
}

std::string displayFrameLogLine(const DisplayFrame& frame) {
  char line[kDisplayLogLineMax];
  std::snprintf(line, sizeof line, "%u %u %08x\n", unsigned{frame.retrace}, unsigned{frame.position},
                unsigned{displayFrameCrc(frame)});
  return line;
}
