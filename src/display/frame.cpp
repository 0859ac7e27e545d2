// The conversions every consumer of a frame shares: the DAC's 6-bit components at 8 bits, the
// indexed screen as RGB, and the frame log's CRC-32 and line.
#include <cstdio>
#include <cstring>

#include "display/display.h"

namespace {

// CRC-32 sixteen bytes a step: table[0] is the classic byte table, table[k][b] the CRC of byte b
// followed by k zero bytes, so sixteen independent lookups fold in sixteen bytes at once
// ("slicing by 16", 16 KB of tables). The frame log checks 64768 bytes a frame, and the whole
// show has twelve thousand frames.
constexpr int kSlices = 16;

struct CrcTables {
  uint32_t t[kSlices][256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < kSlices; ++k)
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

// The twelve lookups of a step's last twelve bytes, which do not depend on the CRC so far.
inline uint32_t crcDataPart(const CrcTables& tables, const uint8_t* data) {
  const auto& t = tables.t;
  const uint32_t b = load32(data + 4), c = load32(data + 8), d = load32(data + 12);
  return t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
         t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
         t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

// Continues a CRC (its finished, inverted value) over n more bytes. Each step's twelve lookups
// that do not depend on the CRC are done a step ahead, so that the chain from one step's CRC to
// the next is the first word's four lookups and four XORs, not all sixteen (compilers otherwise
// line the sixteen XORs up behind the CRC).
uint32_t crcUpdate(const CrcTables& tables, uint32_t crc, const uint8_t* data, size_t n) {
  const auto& t = tables.t;
  crc = ~crc;
  if (n >= 16) {
    uint32_t ahead = crcDataPart(tables, data);
    for (;;) {
      const uint32_t a = crc ^ load32(data);
      const uint32_t rest = ahead;
      n -= 16;
      data += 16;
      if (n >= 16) ahead = crcDataPart(tables, data);
      crc = rest ^ t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
            t[12][a >> 24];
      if (n < 16) break;
    }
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
