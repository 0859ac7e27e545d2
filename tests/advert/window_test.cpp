// The advert in a real window under a virtual X server (xvfb-run): it opens, keeps running on
// modifier keys and hotkeys, saves screenshots, and ends on a key or when the window closes.
#include <gtest/gtest.h>

#include <cstring>

#include "advert.h"
#include "program_runner.h"

namespace {

using advert_test::lines;
using advert_test::RunResult;
using advert_test::runIn;
using advert_test::runUnderX;
using advert_test::TempDir;

const std::string kAdvert = ADVERT_BIN;
const std::string kKeyHook = ADVERT_KEYHOOK_BIN;
const std::string kKeyScript = std::string(TAVIK_SOURCE_DIR) + "/tests/advert/window_key.sh";

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!advert_test::onPath("xvfb-run"))
      GTEST_SKIP() << "no X server can be started: xvfb-run is not installed (Debian package xvfb)";
    const RunResult probe = runUnderX(dir.path().string(), "true");
    if (probe.status != 0)
      GTEST_SKIP() << "no X server can be started: xvfb-run failed: " << probe.err;
  }
  TempDir dir;
};

int framesShown(const RunResult& r) {
  for (const std::string& l : lines(r.out))
    if (l.rfind("frames ", 0) == 0) return std::stoi(l.substr(7));
  return -1;
}

TEST_F(Window, ModifiersAndHotkeysKeepItRunningAndAKeyEndsIt) {
  const RunResult r = runUnderX(dir.path().string(), "'" + kKeyHook + "' keys");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The 'a' pressed after frame 10 ends it after that frame; the shift, control, caps lock
  // and Ctrl+F5 before it did not.
  EXPECT_EQ(framesShown(r), 11) << r.out << r.err;

  // Ctrl+F5 saved the picture and its 4:3 enlargement.
  const advert_test::Picture shot = advert_test::readPng(dir / "advert-shot-001.png");
  ASSERT_EQ(shot.error, "");
  ASSERT_EQ(shot.width, advert::kWidth);
  ASSERT_EQ(shot.height, advert::kHeight);
  ASSERT_EQ(shot.pixels.size(), size_t(advert::kFrameBytes));
  const advert_test::Picture wide = advert_test::readPng(dir / "advert-shot-001-4x3.png");
  ASSERT_EQ(wide.error, "");
  ASSERT_EQ(wide.width, 1600);
  ASSERT_EQ(wide.height, 1200);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(wide.pixels[size_t(y) * 1600 + x], shot.pixels[size_t(y / 6) * 320 + x / 5]) << x << "," << y;

  // It is an advert picture: its bottom row (never drawn over) is one of the noise frames'.
  auto advert = advert::advert_create();
  bool noiseRow = false;
  for (const advert::Frame& noise : advert->noise)
    noiseRow |= std::memcmp(noise.data() + 199 * 320, shot.pixels.data() + 199 * 320, 320) == 0;
  EXPECT_TRUE(noiseRow);
}

TEST_F(Window, FullScreenTogglesDoNotEndItButEnterDoes) {
  const RunResult r = runUnderX(dir.path().string(), "'" + kKeyHook + "' fullscreen");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(framesShown(r), 7) << r.out << r.err;
}

TEST_F(Window, ClosingTheWindowEndsIt) {
  const RunResult r = runUnderX(dir.path().string(), "'" + kKeyHook + "' close");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(framesShown(r), 5) << r.out << r.err;
}

TEST_F(Window, RealKeyPressEndsTheProgram) {
  if (advert_test::onPath("xdotool")) {
    // Real X key events: a shift alone must not end it, the letter must; status 0.
    const RunResult r = runUnderX(dir.path().string(), "sh '" + kKeyScript + "' '" + kAdvert + "'");
    const char* meaning[] = {"", "", "", "no advert window appeared", "it ended by itself",
                             "the shift key alone ended it", "the key did not end it"};
    EXPECT_EQ(r.status, 0) << (r.status >= 3 && r.status <= 6 ? meaning[r.status] : "advert failed")
                           << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "");
  } else {
    // Without xdotool the key comes from the test build's SDL_PushEvent hook.
    const RunResult r = runUnderX(dir.path().string(), "'" + kKeyHook + "' keys");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(framesShown(r), 11);
  }
}

TEST(WindowWithoutDisplay, FailsWithOneLine) {
  TempDir dir;
  const RunResult r = runIn(dir.path().string(),
                            "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 '" + kAdvert + "'");
  EXPECT_EQ(r.status, 1);
  const auto errLines = lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind("advert: ", 0), 0u) << errLines[0];
}

}  // namespace
