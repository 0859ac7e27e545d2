// The DAC emulation: index write then data bytes, low six bits kept, the index moving on after
// every third byte and wrapping after entry 255; whole sequences held against another writer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "display/display.h"

namespace {

void fill(uint8_t value) {
  dacWriteIndex(0);
  for (int i = 0; i < kDacBytes; ++i) dacWriteData(value);
}

TEST(Dac, IndexThenDataFillsEntriesInOrderKeepingSixBits) {
  fill(0);
  dacWriteIndex(10);
  // Entry 10 gets R, G, B; entry 11 starts with the fourth byte. Values above 63 lose their top
  // two bits: 0xFF -> 63, 64 -> 0, 0x80 | 5 -> 5.
  const uint8_t bytes[] = {0xFF, 64, 0x85, 63, 1, 2};
  for (uint8_t b : bytes) dacWriteData(b);
  const uint8_t* p = dacPalette();
  const uint8_t expected[] = {63, 0, 5, 63, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[30 + i], expected[i]) << "byte " << i;
  EXPECT_EQ(p[29], 0);
  EXPECT_EQ(p[36], 0);
}

TEST(Dac, WholePaletteIsIndexZeroAnd768Bytes) {
  dacWriteIndex(0);
  for (int i = 0; i < kDacBytes; ++i) dacWriteData(static_cast<uint8_t>(i * 7));
  uint8_t copy[kDacBytes];
  dacCopy(copy);
  for (int i = 0; i < kDacBytes; ++i) ASSERT_EQ(copy[i], (i * 7) & 63) << i;
  EXPECT_EQ(std::memcmp(copy, dacPalette(), kDacBytes), 0);
}

TEST(Dac, WrapsFromEntry255ToEntry0) {
  fill(0);
  dacWriteIndex(255);
  for (uint8_t b : {1, 2, 3, 4, 5, 6}) dacWriteData(b);
  const uint8_t* p = dacPalette();
  EXPECT_EQ(p[765], 1);
  EXPECT_EQ(p[766], 2);
  EXPECT_EQ(p[767], 3);
  EXPECT_EQ(p[0], 4);
  EXPECT_EQ(p[1], 5);
  EXPECT_EQ(p[2], 6);
  EXPECT_EQ(p[3], 0);
}

TEST(Dac, IndexWriteRestartsTheComponentCount) {
  fill(0);
  dacWriteIndex(4);
  dacWriteData(9);   // red of entry 4
  dacWriteIndex(4);  // a new sequence: the next byte is red again, not green
  dacWriteData(17);
  dacWriteData(18);
  const uint8_t* p = dacPalette();
  EXPECT_EQ(p[12], 17);
  EXPECT_EQ(p[13], 18);
  EXPECT_EQ(p[14], 0);
}

// Two writers on two threads each write whole palettes of one value under dacLock; a reader on
// a third thread must only ever see whole palettes of one value.
TEST(Dac, LockedSequencesNeverInterleave) {
  fill(1);
  std::atomic<bool> stop{false};
  auto writer = [&stop](uint8_t value) {
    while (!stop.load()) {
      dacLock();
      fill(value);
      dacUnlock();
    }
  };
  std::thread a(writer, uint8_t{20}), b(writer, uint8_t{40});
  int mixed = 0;
  std::vector<uint8_t> seen;
  for (int round = 0; round < 3000; ++round) {
    uint8_t copy[kDacBytes];
    dacCopy(copy);
    for (int i = 1; i < kDacBytes; ++i)
      if (copy[i] != copy[0]) {
        ++mixed;
        break;
      }
    if (seen.empty() || seen.back() != copy[0]) seen.push_back(copy[0]);
  }
  stop.store(true);
  a.join();
  b.join();
  EXPECT_EQ(mixed, 0);
  for (uint8_t v : seen) EXPECT_TRUE(v == 1 || v == 20 || v == 40) << int(v);
}

}  // namespace
