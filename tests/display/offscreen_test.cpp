// The offscreen output: the screen buffer the display hands out, and the picture and palette the
// output keeps for each present and refresh; the choice of output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"

namespace {

void writePalette(const uint8_t* palette6) {
  dacWriteIndex(0);
  for (int i = 0; i < kDacBytes; ++i) dacWriteData(palette6[i]);
}

// Palette entry i: (i, 63 - i, i / 2) for the low 64 entries, wrapping above.
std::vector<uint8_t> rampPalette() {
  std::vector<uint8_t> p(kDacBytes);
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = uint8_t(i & 63);
    p[i * 3 + 1] = uint8_t(63 - (i & 63));
    p[i * 3 + 2] = uint8_t((i & 63) / 2);
  }
  return p;
}

// What the display must show for a picture through a palette, in 8-bit RGB.
std::vector<uint8_t> expectedRgb(const uint8_t* picture, const uint8_t* palette6) {
  std::vector<uint8_t> rgb(size_t(kDisplayBytes) * 3);
  for (int i = 0; i < kDisplayBytes; ++i)
    for (int c = 0; c < 3; ++c) rgb[size_t(i) * 3 + c] = displayWiden6(palette6[picture[i] * 3 + c]);
  return rgb;
}

std::vector<uint8_t> shown() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  EXPECT_TRUE(displayReadShown(&rgb, &w, &h));
  EXPECT_EQ(w, kDisplayWidth);
  EXPECT_EQ(h, kDisplayHeight);
  return rgb;
}

class Offscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    displayUseOutput(displayOutputOffscreen());
    std::string why;
    screen = displaySetGraphicsMode(&why);
    ASSERT_NE(screen, nullptr) << why;
  }
  void TearDown() override { displaySetTextMode(); }
  uint8_t* screen = nullptr;
};

TEST_F(Offscreen, ModeSwitchClearsTheSameGuardedScreen) {
  std::memset(screen, 7, kDisplayBytes);
  displaySetTextMode();
  displaySetTextMode();  // harmless when repeated
  EXPECT_FALSE(displayStatus().graphics);
  uint8_t* again = displaySetGraphicsMode();
  ASSERT_EQ(again, screen);  // one buffer for the whole run
  for (int i = 0; i < kDisplayBytes; ++i) ASSERT_EQ(screen[i], 0) << i;
  // Guard bytes on both sides are owned and zero.
  for (int i = 1; i <= kDisplayGuard; i += 997) EXPECT_EQ(screen[-i], 0) << i;
  for (int i = 0; i < kDisplayGuard; i += 997) EXPECT_EQ(screen[kDisplayBytes + i], 0) << i;
  EXPECT_EQ(screen[kDisplayBytes + kDisplayGuard - 1], 0);
  EXPECT_EQ(screen[-kDisplayGuard], 0);
}

TEST_F(Offscreen, PresentKeepsThePictureAndPaletteOfThatMoment) {
  const std::vector<uint8_t> palette = rampPalette();
  for (int i = 0; i < kDisplayBytes; ++i) screen[i] = uint8_t((i % 320) ^ (i / 320));
  writePalette(palette.data());
  std::vector<uint8_t> picture(screen, screen + kDisplayBytes);
  displayPresent();
  EXPECT_EQ(displayStatus().framesPresented, 1u);

  // The next frame being drawn and its palette being sent change nothing shown until presented.
  std::memset(screen, 200, kDisplayBytes);
  dacWriteIndex(0);
  for (int i = 0; i < 300; ++i) dacWriteData(0);
  EXPECT_EQ(shown(), expectedRgb(picture.data(), palette.data()));

  displayPresent();
  EXPECT_EQ(displayStatus().framesPresented, 2u);
  uint8_t now[kDacBytes];
  dacCopy(now);
  EXPECT_EQ(shown(), expectedRgb(screen, now));
}

TEST_F(Offscreen, RefreshShowsTheLastPresentedPictureThroughTheDacAsItIsNow) {
  const std::vector<uint8_t> palette = rampPalette();
  for (int i = 0; i < kDisplayBytes; ++i) screen[i] = uint8_t(1 + i % 250);
  writePalette(palette.data());
  std::vector<uint8_t> picture(screen, screen + kDisplayBytes);
  displayPresent();

  // A scene is freed and the next one loads: the screen holds leftovers, the DAC goes black.
  std::memset(screen, 3, kDisplayBytes / 2);
  const std::vector<uint8_t> black(kDacBytes, 0);
  dacLock();
  writePalette(black.data());
  displayRefresh();
  dacUnlock();
  const std::vector<uint8_t> rgb = shown();
  EXPECT_EQ(rgb, std::vector<uint8_t>(rgb.size(), 0));

  // Back to a palette: the picture is still the presented one, not the half-drawn screen.
  writePalette(palette.data());
  displayRefresh();
  EXPECT_EQ(shown(), expectedRgb(picture.data(), palette.data()));
  EXPECT_EQ(displayStatus().redraws, 3u);
}

// A frame loop that only polls while a scene loads: the poll shows what the retrace side wrote
// into the DAC, and does nothing while the DAC is unchanged.
TEST_F(Offscreen, PollShowsADacWrittenSinceTheLastPresent) {
  const std::vector<uint8_t> palette = rampPalette();
  for (int i = 0; i < kDisplayBytes; ++i) screen[i] = uint8_t(1 + i % 61);
  writePalette(palette.data());
  std::vector<uint8_t> picture(screen, screen + kDisplayBytes);
  displayPresent();
  const uint64_t redraws = displayStatus().redraws;
  displayPoll();
  displayPoll();
  EXPECT_EQ(displayStatus().redraws, redraws);

  std::memset(screen, 9, 1000);  // the next scene's load scribbles; it is not presented
  std::vector<uint8_t> dim(kDacBytes);
  for (int i = 0; i < kDacBytes; ++i) dim[i] = palette[i] / 2;
  std::thread retrace([&dim] { writePalette(dim.data()); });
  retrace.join();
  displayPoll();
  EXPECT_EQ(displayStatus().redraws, redraws + 1);
  EXPECT_EQ(shown(), expectedRgb(picture.data(), dim.data()));
  displayPoll();
  EXPECT_EQ(displayStatus().redraws, redraws + 1);

  // Rewriting the same bytes is still a write: the display takes the palette again.
  writePalette(dim.data());
  displayPoll();
  EXPECT_EQ(displayStatus().redraws, redraws + 2);
}

TEST_F(Offscreen, ClearedScreenShowsThroughTheDacBeforeTheFirstPresent) {
  // Entry 0 is what a cleared screen shows.
  dacWriteIndex(0);
  for (uint8_t b : {63, 32, 0}) dacWriteData(b);
  displaySetTextMode();
  ASSERT_NE(displaySetGraphicsMode(), nullptr);
  const std::vector<uint8_t> rgb = shown();
  for (int i = 0; i < kDisplayBytes; i += 1999) {
    EXPECT_EQ(rgb[size_t(i) * 3], 255);
    EXPECT_EQ(rgb[size_t(i) * 3 + 1], 130);
    EXPECT_EQ(rgb[size_t(i) * 3 + 2], 0);
  }
}

TEST(DisplayModes, OutsideGraphicsModeNothingIsShown) {
  displaySetTextMode();
  displayPresent();
  displayRefresh();
  displayPoll();
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  EXPECT_FALSE(displayReadShown(&rgb, &w, &h));
  EXPECT_FALSE(displayStatus().graphics);
}

TEST(DisplayModes, WithoutAChosenOutputGraphicsModeFailsWithAReason) {
  displayUseOutput(nullptr);
  std::string why;
  EXPECT_EQ(displaySetGraphicsMode(&why), nullptr);
  EXPECT_EQ(why, "no display output was chosen");
  EXPECT_EQ(displaySetGraphicsMode(), nullptr);  // the reason is optional
  const DisplayStatus status = displayStatus();
  EXPECT_FALSE(status.graphics);
  EXPECT_EQ(status.output, "");
  displaySetTextMode();
  displayPresent();
  displayRefresh();
}

// The output opened by the mode switch stays in use until text mode; a new choice takes effect at
// the next switch.
TEST(DisplayModes, TheOpenOutputStaysUntilTextMode) {
  displayUseOutput(displayOutputOffscreen());
  EXPECT_EQ(displayStatus().output, "offscreen");
  uint8_t* screen = displaySetGraphicsMode();
  ASSERT_NE(screen, nullptr);
  displayUseOutput(nullptr);
  screen[0] = 1;
  displayPresent();
  DisplayStatus status = displayStatus();
  EXPECT_TRUE(status.graphics);
  EXPECT_EQ(status.output, "offscreen");
  EXPECT_EQ(status.framesPresented, 1u);
  EXPECT_EQ(status.drawableWidth, kDisplayWidth);
  EXPECT_EQ(status.drawableHeight, kDisplayHeight);
  EXPECT_EQ(status.redraws, 1u);
  displaySetTextMode();
  EXPECT_EQ(displaySetGraphicsMode(), nullptr);
}

}  // namespace
