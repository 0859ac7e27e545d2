// The random generator, the noise table and the three table lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image/image.h"

namespace {

// A 256-row table whose every in-range entry differs from its neighbours, with guards.
class TableFixture : public testing::Test {
 protected:
  void SetUp() override {
    table_ = Image::create(256, 256, 1, 0xFFFF);
    for (int i = 0; i < 65536; ++i) table_.pixels[i] = uint8_t((i * 131 + i / 256 * 7) ^ 0x5A);
  }
  void TearDown() override { Image::release(table_); }
  const uint8_t* table() const { return table_.pixels; }

  Image table_;
};

std::vector<uint8_t> randomBytes(uint32_t seed, size_t n) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(gen());
  return v;
}

// Draws `n` numbers from the LCG definition, starting at `state`.
uint32_t stateAfter(uint32_t state, int n) {
  for (int i = 0; i < n; ++i) state = state * 1103515245u + 12345u;
  return state;
}

TEST(Random, FollowsTheLinearCongruence) {
  // The well-known first values of this generator from state 1.
  random_set_state(1);
  const uint32_t first[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
  for (uint32_t v : first) EXPECT_EQ(random_next(), v);
  EXPECT_EQ(random_state(), stateAfter(1, 10));

  // Results stay in 15 bits; the state wraps modulo 2^32.
  random_set_state(0xFFFFFFFFu);
  EXPECT_EQ(random_next(), ((0xFFFFFFFFu * 1103515245u + 12345u) >> 16) & 0x7FFF);
  for (int i = 0; i < 100000; ++i) ASSERT_LE(random_next(), 32767u);
}

TEST(Noise, FillDrawsExactly4096NumbersInIndexOrder) {
  const int fills[] = {256, 64, 32, 24, 16, 1};
  for (int n : fills) {
    random_set_state(1234567u);
    fillNoise(n);
    EXPECT_EQ(random_state(), stateAfter(1234567u, 4096)) << "n " << n;
    // Replay: entry i is the i-th draw modulo n.
    uint32_t state = 1234567u;
    const uint8_t* noise = noiseTable();
    for (int i = 0; i < kNoiseSize; ++i) {
      state = stateAfter(state, 1);
      ASSERT_EQ(noise[i], ((state >> 16) & 0x7FFF) % uint32_t(n)) << "n " << n << " i " << i;
    }
    // Values lie in 0..n-1 and, over 4096 draws, every one of them turns up.
    std::vector<int> seen(256, 0);
    for (int i = 0; i < kNoiseSize; ++i) ++seen[noise[i]];
    for (int v = 0; v < 256; ++v) EXPECT_EQ(seen[v] > 0, v < n) << "n " << n << " value " << v;
  }
  random_set_state(1);
  fillNoise(256);
  EXPECT_EQ(noiseTable()[0], 16838 % 256);
  EXPECT_EQ(noiseTable()[1], 5758 % 256);
}

TEST_F(TableFixture, PlainLookupReadsEveryIndexPair) {
  std::vector<uint8_t> col(65536), row(65536), dst(65536, 0);
  for (int i = 0; i < 65536; ++i) {
    col[i] = uint8_t(i);
    row[i] = uint8_t(i >> 8);
  }
  compositeTable(dst.data(), 65536, table(), col.data(), row.data());
  EXPECT_TRUE(std::equal(dst.begin(), dst.end(), table()));

  std::vector<uint8_t> fast(65536, 0);
  compositeTableFast(fast.data(), 65536, table(), col.data(), row.data());
  EXPECT_EQ(fast, dst);
}

TEST_F(TableFixture, FastLookupEqualsPlainForEveryCount) {
  std::vector<uint8_t> col = randomBytes(1, 64000);
  const std::vector<uint8_t> row = randomBytes(2, 64000);
  std::fill(col.begin() + 1000, col.begin() + 2000, uint8_t{255});  // the table's last entries too
  // Multiples of 4 as the scenes use them, and the odd tails the plain loop handles too, at every
  // instruction-set level.
  for (SimdLevel level : {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (!imageSimdAvailable(level)) continue;
    for (int count : {0, 1, 3, 4, 5, 8, 16, 17, 318, 320, 4097, 64000}) {
      std::vector<uint8_t> plain(count + 8, 0xCC), fast(count + 8, 0xCC);
      compositeTable(plain.data(), count, table(), col.data(), row.data());
      compositeTableFastWith(fast.data(), count, table(), col.data(), row.data(), level);
      EXPECT_EQ(fast, plain) << "count " << count << " " << imageSimdName(level);
      EXPECT_TRUE(
          std::all_of(fast.begin() + count, fast.end(), [](uint8_t v) { return v == 0xCC; }))
          << "wrote past count " << count << " " << imageSimdName(level);
    }
  }
}

TEST_F(TableFixture, FastLookupStoresPixelKInTheLowestByte) {
  const uint8_t col[4] = {1, 2, 3, 4};
  const uint8_t row[4] = {0, 0, 0, 0};
  uint8_t dst[4] = {};
  compositeTableFast(dst, 4, table(), col, row);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], table()[col[k]]) << "pixel " << k;
}

TEST_F(TableFixture, DitherWithZeroNoiseIsThePlainLookup) {
  random_set_state(99);
  fillNoise(1);  // all zeros, still 4096 draws
  const std::vector<uint8_t> col = randomBytes(3, 64000);
  const std::vector<uint8_t> row = randomBytes(4, 64000);
  std::vector<uint8_t> plain(64000), dithered(64000);
  compositeTable(plain.data(), 64000, table(), col.data(), row.data());
  const uint32_t before = random_state();
  compositeTableDithered(dithered.data(), 64000, table(), col.data(), row.data());
  EXPECT_EQ(dithered, plain);
  // One draw per 16-pixel block.
  EXPECT_EQ(random_state(), stateAfter(before, 4000));
}

TEST_F(TableFixture, DitherWindowComesFromOneDrawPerBlock) {
  // Noise value = the window number of its position (i >> 4), so with column 0 of row 0 every
  // pixel of a block reads entry (w >> 4): the drawn window itself.
  uint8_t* noise = noiseTable();
  for (int i = 0; i < kNoiseSize; ++i) noise[i] = uint8_t(i >> 4);
  const std::vector<uint8_t> zeros(160, 0);
  std::vector<uint8_t> dst(160);
  random_set_state(31337u);
  compositeTableDithered(dst.data(), 160, table(), zeros.data(), zeros.data());
  uint32_t state = 31337u;
  for (int block = 0; block < 10; ++block) {
    state = stateAfter(state, 1);
    const uint32_t window = ((state >> 16) & 0x7FFF) & 0xFF0;
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(dst[block * 16 + i], table()[window >> 4]) << "block " << block << " pixel " << i;
    }
  }
}

TEST_F(TableFixture, DitherAddsTheNoiseOfEachPixelOfTheWindow) {
  // Noise value = position within its window, so pixel i of every block reads column i.
  uint8_t* noise = noiseTable();
  for (int i = 0; i < kNoiseSize; ++i) noise[i] = uint8_t(i & 15);
  const std::vector<uint8_t> zeros(64, 0);
  std::vector<uint8_t> dst(64);
  compositeTableDithered(dst.data(), 64, table(), zeros.data(), zeros.data());
  for (int k = 0; k < 64; ++k) EXPECT_EQ(dst[k], table()[k % 16]) << "pixel " << k;
}

TEST_F(TableFixture, DitherCarriesPastColumn255IntoTheNextRow) {
  std::fill(noiseTable(), noiseTable() + kNoiseSize, uint8_t{10});
  std::vector<uint8_t> col(16, 250), row(16, 3), dst(16);
  col[1] = 245;  // 255: the last column of row 3, no carry
  col[2] = 246;  // 256: column 0 of row 4
  compositeTableDithered(dst.data(), 16, table(), col.data(), row.data());
  EXPECT_EQ(dst[0], table()[4 * 256 + 4]);
  EXPECT_EQ(dst[1], table()[3 * 256 + 255]);
  EXPECT_EQ(dst[2], table()[4 * 256 + 0]);
}

TEST_F(TableFixture, DitherPastTheLastRowReadsTheGuard) {
  // Row 255 with column + noise up to 510 reads up to 254 bytes past the table: owned, zero.
  std::fill(noiseTable(), noiseTable() + kNoiseSize, uint8_t{255});
  std::vector<uint8_t> col(32), row(32, 255), dst(32, 0xCC);
  for (int k = 0; k < 32; ++k) col[k] = uint8_t(k < 16 ? 255 - k : k - 16);
  compositeTableDithered(dst.data(), 32, table(), col.data(), row.data());
  EXPECT_EQ(dst[16], table()[65535]);  // column 0 + 255: the last entry, still in range
  for (int k = 0; k < 32; ++k) {
    const int index = col[k] + 255 + 255 * 256;
    const uint8_t expected = index < 65536 ? table()[index] : 0;
    EXPECT_EQ(dst[k], expected) << "pixel " << k;
  }
}

TEST_F(TableFixture, DitherShortLastBlockDrawsButStopsAtTheEnd) {
  fillNoise(1);
  const std::vector<uint8_t> col = randomBytes(5, 40);
  const std::vector<uint8_t> row = randomBytes(6, 40);
  std::vector<uint8_t> plain(40), dst(48, 0xCC);
  compositeTable(plain.data(), 40, table(), col.data(), row.data());
  const uint32_t before = random_state();
  compositeTableDithered(dst.data(), 40, table(), col.data(), row.data());
  EXPECT_EQ(random_state(), stateAfter(before, 3));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dst.begin()));
  EXPECT_TRUE(std::all_of(dst.begin() + 40, dst.end(), [](uint8_t v) { return v == 0xCC; }));
}

TEST_F(TableFixture, ConsecutiveDitheredFramesDiffer) {
  random_set_state(5);
  fillNoise(16);
  const std::vector<uint8_t> col = randomBytes(7, 64000);
  const std::vector<uint8_t> row = randomBytes(8, 64000);
  std::vector<uint8_t> a(64000), b(64000);
  compositeTableDithered(a.data(), 64000, table(), col.data(), row.data());
  compositeTableDithered(b.data(), 64000, table(), col.data(), row.data());
  EXPECT_NE(a, b);
}

// Every instruction-set level against the plain loop: random operands with grain up to 255, rows
// of 255 whose column and noise pass the table's end (the vector loops hand such a block to the
// plain one), and runs that end in a short block. Same bytes, same random state afterwards.
TEST_F(TableFixture, DitherAtEveryLevelEqualsThePlainLoop) {
  struct Case {
    const char* what;
    int count;
    int noiseRange;
    bool lastRow;  // every row 255
  } cases[] = {{"random", 64000, 16, false},
               {"wide grain", 64000, 256, false},
               {"past the table's end", 4096, 256, true},
               {"short last block", 1000, 24, false},
               {"one short block", 7, 64, true}};
  for (const Case& c : cases) {
    random_set_state(777);
    fillNoise(c.noiseRange);
    const std::vector<uint8_t> col = randomBytes(11, c.count);
    std::vector<uint8_t> row = randomBytes(12, c.count);
    if (c.lastRow) std::fill(row.begin(), row.end(), uint8_t{255});
    const uint32_t start = random_state();
    std::vector<uint8_t> plain(c.count + 16, 0xCC);
    compositeTableDitheredWith(plain.data(), c.count, table(), col.data(), row.data(),
                               SimdLevel::kNone);
    const uint32_t end = random_state();
    for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
      if (!imageSimdAvailable(level)) continue;
      random_set_state(start);
      std::vector<uint8_t> fast(c.count + 16, 0xCC);
      compositeTableDitheredWith(fast.data(), c.count, table(), col.data(), row.data(), level);
      EXPECT_EQ(fast, plain) << c.what << " " << imageSimdName(level);
      EXPECT_EQ(random_state(), end) << c.what << " " << imageSimdName(level);
    }
  }
}

}  // namespace
