// The advert's frame: noise frames, grey palette, font and text, the 50 Hz timer and the
// composition of a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "advert.h"

namespace {

using advert::Frame;
using advert::kWidth;

uint8_t at(const Frame& f, int x, int y) { return f[y * kWidth + x]; }

TEST(Noise, GeneratorStartsFromItsSeeds) {
  // Worked by hand: v starts at 0; A = 0x8CD19563 + 0x7F202D6E = 0x0BF1C2D1 gives
  // v = 0xD1 >> 1 = 0x68; B = 0x7F202D6E + 0x05F8E168 = 0x85190ED6; A = 0x910AD1A7 gives
  // v = 0x53.
  advert::NoiseGenerator gen;
  EXPECT_EQ(advert::noise_next(gen), 0);
  EXPECT_EQ(gen.a, 0x0BF1C2D1u);
  EXPECT_EQ(gen.b, 0x85190ED6u);
  EXPECT_EQ(advert::noise_next(gen), 0x68 & 15);
  EXPECT_EQ(gen.a, 0x910AD1A7u);
  EXPECT_EQ(advert::noise_next(gen), 0x53 & 15);
}

TEST(Noise, FramesContinueOneRunOfTheGenerator) {
  auto frames = std::make_unique<advert::NoiseFrames>();
  advert::NoiseGenerator gen;
  advert::noise_fill_frames(*frames, gen);
  advert::NoiseGenerator one;
  std::vector<int> histogram(16);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < advert::kFrameBytes; ++i) {
      const uint8_t v = advert::noise_next(one);
      ASSERT_EQ((*frames)[k][i], v) << k << ":" << i;
      ++histogram[v];
    }
  // Values 0-15, each one common.
  for (int v = 0; v < 16; ++v) EXPECT_GT(histogram[v], 4 * 64000 / 16 / 2) << v;
  EXPECT_NE((*frames)[0], (*frames)[1]);
  EXPECT_NE((*frames)[2], (*frames)[3]);
}

TEST(GreyPalette, RampsGiveTheDocumentedLevels) {
  advert::Palette p;
  advert::buildGreyPalette(p);
  const auto level = [&](int n) { return int{p[n * 3]}; };
  for (int n = 0; n < 256; ++n) {
    ASSERT_EQ(p[n * 3 + 1], p[n * 3]) << n;
    ASSERT_EQ(p[n * 3 + 2], p[n * 3]) << n;
    ASSERT_LE(level(n), 63) << n;
  }
  for (int n = 0; n < 64; ++n) EXPECT_EQ(level(n), n);
  for (int n = 64; n < 88; ++n) EXPECT_EQ(level(n), 20);
  for (int n = 160; n < 184; ++n) EXPECT_EQ(level(n), 5);
  struct Rise {
    int first, last, from, to;  // inclusive entries, their levels
  };
  const Rise rises[] = {{88, 135, 20, 39}, {184, 231, 0, 19}, {136, 149, 40, 61}, {232, 250, 20, 62}};
  for (const Rise& r : rises) {
    EXPECT_EQ(level(r.first), r.from) << r.first;
    EXPECT_EQ(level(r.last), r.to) << r.last;
    for (int n = r.first + 1; n <= r.last; ++n) EXPECT_GE(level(n), level(n - 1)) << n;
  }
  // Held at 63 from entries 150 and 251 on (the accumulator itself is clamped).
  for (int n = 150; n < 160; ++n) EXPECT_EQ(level(n), 63) << n;
  for (int n = 251; n < 256; ++n) EXPECT_EQ(level(n), 63) << n;
  // About 1.67 and 2.33 levels per entry.
  EXPECT_EQ(level(139), 45);
  EXPECT_EQ(level(235), 27);
}

TEST(Font, HasFortyGlyphsAndBlanksElsewhere) {
  int withPixels = 0;
  for (int c = 0; c < 256; ++c) {
    const auto& g = advert::advert_glyph(static_cast<uint8_t>(c));
    const bool any = std::any_of(g.begin(), g.end(), [](uint8_t r) { return r != 0; });
    withPixels += any;
    const bool listed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                        c == '.' || c == '/';
    EXPECT_EQ(any, listed) << c;
    EXPECT_EQ(g[7], 0) << c;  // the bottom row is always empty
  }
  EXPECT_EQ(withPixels, 40);
  const std::array<uint8_t, 8> m = {0xFE, 0x92, 0x92, 0xD2, 0xD2, 0xD2, 0xD2, 0x00};
  EXPECT_EQ(advert::advert_glyph('M'), m);
  const std::array<uint8_t, 8> four = {0x44, 0x44, 0x44, 0x7F, 0x0C, 0x0C, 0x0C, 0x00};
  EXPECT_EQ(advert::advert_glyph('4'), four);
}

TEST(AdvertText, GlyphBitsAddThirtyTwo) {
  Frame f;
  f.fill(15);
  f[12 * kWidth + 21] = 240;  // under a set bit of 'M': wraps to 16
  advert::drawAdvertText(f, "M");
  const auto& g = advert::advert_glyph('M');
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool in = y >= 12 && y < 20 && x >= 20 && x < 28 && (g[y - 12] & (0x80 >> (x - 20)));
      const uint8_t expected = (x == 21 && y == 12) ? 16 : in ? 47 : 15;
      ASSERT_EQ(at(f, x, y), expected) << x << "," << y;
    }
}

TEST(AdvertText, CharactersWithoutGlyphsOnlyMoveTheCursor) {
  Frame reference;
  reference.fill(3);
  advert::drawAdvertText(reference, "A A");
  for (const char* text : {"A,A", "AaA", "A\x7f" "A", "A!A"}) {
    Frame f;
    f.fill(3);
    advert::drawAdvertText(f, text);
    EXPECT_EQ(f, reference) << text;
  }
  // The second A sits 16 columns right of the first.
  for (int y = 12; y < 20; ++y)
    for (int x = 20; x < 28; ++x) EXPECT_EQ(at(reference, x, y), at(reference, x + 16, y));
}

TEST(AdvertText, HashStartsANewLineTenRowsDown) {
  Frame a, b;
  a.fill(0);
  b.fill(0);
  advert::drawAdvertText(a, "XY#Z");
  advert::drawAdvertText(b, "XY");
  // Z at (20, 22): compare with a Z drawn alone, moved down 10 rows.
  Frame z;
  z.fill(0);
  advert::drawAdvertText(z, "Z");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint8_t zPart = (y >= 10) ? at(z, x, y - 10) : 0;
      ASSERT_EQ(at(a, x, y), std::max(at(b, x, y), zPart)) << x << "," << y;
    }
}

TEST(AdvertText, TooLongTextLosesItsOutsidePixelsOnly) {
  Frame f;
  f.fill(0);
  advert::drawAdvertText(f, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");  // 42: past x = 320
  // Nothing wrapped into the start of the next rows.
  for (int y = 12; y < 21; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(at(f, x, y), 0) << x << "," << y;
  EXPECT_EQ(at(f, 316, 12), 32);  // the 38th M's top row is drawn up to the edge
}

TEST(AdvertText, LayoutMatchesTheBoardAdvert) {
  const std::string text = advert::kAdvertText;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(0, 3), "###");
  EXPECT_EQ(text.back(), '#');
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '#') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  ASSERT_EQ(lines.size(), 15u);  // y = 12 ... 152
  const std::vector<int> written = {3, 5, 6, 7, 10, 12, 13, 14};  // y = 42, 62, 72, 82, 112, 132-152
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool hasInk = std::any_of(lines[i].begin(), lines[i].end(), [](char c) { return c != ' '; });
    EXPECT_EQ(hasInk, std::count(written.begin(), written.end(), int(i)) == 1) << "line " << i;
    EXPECT_LE(lines[i].size(), 36u) << lines[i];
    for (char c : lines[i]) {
      const auto& g = advert::advert_glyph(static_cast<uint8_t>(c));
      EXPECT_TRUE(c == ' ' || std::any_of(g.begin(), g.end(), [](uint8_t r) { return r; }))
          << "'" << c << "' has no glyph in: " << lines[i];
    }
  }
  EXPECT_EQ(lines[3].rfind("     KORVELAN - ", 0), 0u) << lines[3];
  EXPECT_NE(lines[14].find("DISTRIBUTION SITE"), std::string::npos);

  // Drawn on an empty frame, the text stays inside x 20-307, y 12-159.
  Frame f;
  f.fill(0);
  advert::drawAdvertText(f);
  int ink = 0;
  for (int y = 0; y < advert::kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (at(f, x, y) != 0) {
        ++ink;
        EXPECT_EQ(at(f, x, y), 32);
        EXPECT_TRUE(x >= 20 && x <= 307 && y >= 42 && y <= 159) << x << "," << y;
      }
  EXPECT_GT(ink, 2000);
}

TEST(Timer, SpinAndFlightAdvancePerTick) {
  advert::TimerState t;
  EXPECT_EQ(t.spin >> 8, 0);
  EXPECT_EQ(t.position >> 16, -100);
  std::vector<int> centres;
  for (int i = 1; i <= 1200; ++i) {
    advert::advertTick(t);
    EXPECT_EQ(t.spin >> 8, i % 256) << i;
    centres.push_back(t.position >> 16);
    EXPECT_EQ(t.position & 0xFFFF, 0);
  }
  EXPECT_EQ(centres[0], -98);
  EXPECT_EQ(centres[548], 998);   // tick 549
  EXPECT_EQ(centres[549], -100);  // tick 550: 1000 is never shown
  EXPECT_EQ(centres[550], -98);
  EXPECT_EQ(centres[1099], -100);  // one pass is 550 ticks
  EXPECT_EQ(*std::max_element(centres.begin(), centres.end()), 998);
}

TEST(Timer, TicksFollowTheClockNotTheFrames) {
  // However the frames fall, the ticks run are floor(t x 50 / s).
  const std::vector<std::vector<uint64_t>> schedules = {
      {1'000'000'000},                                     // one frame after a second
      {5'000'000, 19'999'999, 20'000'000, 1'000'000'000},  // fast frames
      {700'000'000, 999'999'999, 1'000'000'000},           // a long stall
  };
  for (const auto& times : schedules) {
    advert::TickClock clock;
    advert::TimerState timer;
    for (uint64_t t : times) {
      advert::tickClock_advanceTo(clock, timer, t);
      EXPECT_EQ(clock.ticksRun, t * 50 / 1'000'000'000) << t;
      EXPECT_EQ(timer.spin >> 8, (t * 50 / 1'000'000'000) % 256) << t;
    }
    EXPECT_EQ(clock.ticksRun, 50u);
  }
  // Large times do not overflow the product.
  advert::TickClock clock;
  advert::TimerState timer;
  advert::tickClock_advanceTo(clock, timer, 3600ull * 1'000'000'000 + 10'000'000);
  EXPECT_EQ(clock.ticksRun, 3600u * 50);
}

TEST(Timer, VirtualClockHasFiftyTicksPerSeventyFrames) {
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {7, 5}, {70, 50}, {770, 550}, {771, 550}};
  for (auto [frame, ticks] : cases) EXPECT_EQ(advert::virtualTicksAtFrame(frame), ticks) << frame;
}

class Compose : public ::testing::Test {
 protected:
  void SetUp() override { advert = advert::advert_create(); }
  std::unique_ptr<advert::Advert> advert;
};

TEST_F(Compose, NoiseFramesCycleAndShowThroughOnTheBottomRow) {
  for (int k = 0; k < 9; ++k) {
    const uint8_t expected = k % 4;
    EXPECT_EQ(advert->noiseIndex, expected);
    const advert::FrameInfo info = advert::advert_compose_frame(*advert);
    EXPECT_EQ(info.noise, expected) << k;
    // Row 199 is never drawn by the torus and the text stops at row 159.
    const Frame& noise = advert->noise[expected];
    EXPECT_TRUE(std::equal(noise.end() - kWidth, noise.end(), advert->work.end() - kWidth)) << k;
  }
  advert->noiseIndex = 3;
  EXPECT_EQ(advert::advert_compose_frame(*advert).noise, 3);
  EXPECT_EQ(advert->noiseIndex, 0);
}

TEST_F(Compose, FramesTakeAngleAndCentreFromTheTimer) {
  for (int i = 0; i < 300; ++i) advert::advertTick(advert->timer);
  const advert::FrameInfo info = advert::advert_compose_frame(*advert);
  EXPECT_EQ(info.angle, 300 % 256);
  EXPECT_EQ(info.centre, -100 + 2 * 300);
}

TEST_F(Compose, PictureIsNoisePlusTextWhereTheTorusIsAway) {
  // At the start of a pass the torus (centre -100) is off the screen's right part: there the
  // picture is the noise frame with the text added.
  advert::advert_compose_frame(*advert);
  Frame expected = advert->noise[0];
  advert::drawAdvertText(expected);
  for (int y = 0; y < advert::kHeight; ++y)
    for (int x = 160; x < kWidth; ++x) ASSERT_EQ(at(advert->work, x, y), at(expected, x, y)) << x << "," << y;
  // A noise pixel of 15 under a glyph bit reads 47.
  bool sawFortySeven = false;
  for (int i = 0; i < advert::kFrameBytes; ++i)
    if (advert->noise[0][i] == 15 && expected[i] != 15 && i % kWidth >= 160) {
      EXPECT_EQ(advert->work[i], 47);
      sawFortySeven = true;
    }
  EXPECT_TRUE(sawFortySeven);
  // The torus is on the left side.
  int torusPixels = 0;
  for (int y = 0; y < advert::kHeight; ++y)
    for (int x = 0; x < 160; ++x) torusPixels += at(advert->work, x, y) >= 64;
  EXPECT_GT(torusPixels, 1000);
}

}  // namespace
