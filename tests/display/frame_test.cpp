// The frame record's conversions: the widening of 6-bit components, the indexed picture as RGB,
// and the frame log's CRC and line (the CRC must be zlib's, byte for byte, on every platform).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/display.h"

namespace {

struct Frame {
  std::vector<uint8_t> screen = std::vector<uint8_t>(kDisplayBytes);
  std::vector<uint8_t> palette = std::vector<uint8_t>(kDacBytes);
  DisplayFrame record(uint32_t retrace = 0, uint32_t position = 0) const {
    return DisplayFrame{screen.data(), palette.data(), retrace, position};
  }
};

Frame randomFrame(uint32_t seed) {
  std::mt19937 random(seed);
  Frame f;
  for (uint8_t& b : f.screen) b = uint8_t(random());
  for (uint8_t& b : f.palette) b = uint8_t(random());  // the top two bits set too: they are ignored
  return f;
}

uint32_t zlibCrc(const Frame& f) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, f.screen.data(), uInt(f.screen.size()));
  return uint32_t(crc32(crc, f.palette.data(), uInt(f.palette.size())));
}

TEST(DisplayFrameConversions, SixBitLevelsSpanTheEightBitRange) {
  const struct {
    uint8_t level, expected;
  } cases[] = {{0, 0},    {1, 4},     {15, 60},  {16, 65},  {31, 125},
               {32, 130}, {47, 190},  {48, 195}, {62, 251}, {63, 255},
               {64, 0},   {255, 255}};  // only the low six bits count, as in the DAC
  for (const auto& c : cases) EXPECT_EQ(displayWiden6(c.level), c.expected) << int(c.level);
  for (int v = 1; v < 64; ++v) EXPECT_GT(displayWiden6(uint8_t(v)), displayWiden6(uint8_t(v - 1)));
}

TEST(DisplayFrameConversions, ScreenToRgbLooksEveryPixelUpInTheWidenedPalette) {
  const Frame f = randomFrame(7);
  uint8_t palette8[kDacBytes];
  displayPaletteTo8(f.palette.data(), palette8);
  for (int i = 0; i < kDacBytes; ++i) ASSERT_EQ(palette8[i], displayWiden6(f.palette[size_t(i)])) << i;
  std::vector<uint8_t> rgb(size_t(kDisplayBytes) * 3);
  displayScreenToRgb(f.screen.data(), f.palette.data(), rgb.data());
  for (int i = 0; i < kDisplayBytes; ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(rgb[size_t(i) * 3 + c], displayWiden6(f.palette[size_t(f.screen[size_t(i)]) * 3 + c]))
          << "pixel " << i << " channel " << c;
}

TEST(DisplayFrameLog, CrcIsZlibsOverTheScreenThenThePalette) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Frame f = randomFrame(seed);
    EXPECT_EQ(displayFrameCrc(f.record()), zlibCrc(f)) << seed;
  }
  Frame black;
  EXPECT_EQ(displayFrameCrc(black.record()), zlibCrc(black));
  // Every byte counts: the last palette byte, and the screen's first.
  Frame f = randomFrame(4);
  const uint32_t before = displayFrameCrc(f.record());
  f.palette.back() ^= 1;
  EXPECT_NE(displayFrameCrc(f.record()), before);
  f.palette.back() ^= 1;
  f.screen.front() ^= 0x80;
  EXPECT_NE(displayFrameCrc(f.record()), before);
}

TEST(DisplayFrameLog, LineIsRetracePositionAndCrcInHex) {
  const Frame f = randomFrame(5);
  char want[64];
  std::snprintf(want, sizeof want, "7 1024 %08x\n", unsigned{zlibCrc(f)});
  EXPECT_EQ(displayFrameLogLine(f.record(7, 1024)), want);
  // The widest line fits the promised room, with its newline.
  const std::string widest = displayFrameLogLine(f.record(UINT32_MAX, UINT32_MAX));
  EXPECT_LT(widest.size(), size_t(kDisplayLogLineMax));
  EXPECT_EQ(widest.substr(0, 22), "4294967295 4294967295 ");
  // Leading zeros are kept: always 8 digits.
  Frame black;
  const std::string line = displayFrameLogLine(black.record(0, 0));
  EXPECT_EQ(line.size(), std::string("0 0 ").size() + 8 + 1) << line;
}

}  // namespace
