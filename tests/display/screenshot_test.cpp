// Screenshots: an indexed 320 x 200 PNG and its 1600 x 1200 enlargement, numbered, never
// overwriting a file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "fileio/fileio.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own mkdtemp folder, removed in TearDown, so the shot numbers always start
// again at 001.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/display-shot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Neighbouring pixels differ. For example, i = 1 gives 31, and i = 320 (row 1) gives (9920 +
    // 7) & 255 = 199.
    for (int i = 0; i < kDisplayBytes; ++i) picture[i] = uint8_t((i * 31 + i / 320 * 7) & 255);
    // Masked to 63 because DAC values are 6-bit. For example, i = 13 gives 68 & 63 = 4.
    for (int i = 0; i < kDacBytes; ++i) palette[i] = uint8_t((i * 5 + 3) & 63);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string prefix() const { return (dir / "shot").string(); }

  fs::path dir;
  uint8_t picture[kDisplayBytes];
  uint8_t palette[kDacBytes];
};

TEST_F(Screenshot, PictureAndEnlargementWithTheWidenedPalette) {
  std::string path, why;
  ASSERT_TRUE(displaySaveScreenshot(picture, palette, prefix(), &path, &why)) << why;
  EXPECT_EQ(why, "");
  ASSERT_EQ(path, prefix() + "-001.png");

  PngImage plain, wide;
  ASSERT_TRUE(pngRead(path, &plain, &why)) << why;
  ASSERT_EQ(plain.format, PngFormat::kIndexed);
  ASSERT_EQ(plain.fileBitDepth, 8);
  ASSERT_EQ(plain.width, 320u);
  ASSERT_EQ(plain.height, 200u);
  EXPECT_EQ(plain.pixels, std::vector<uint8_t>(picture, picture + kDisplayBytes));
  ASSERT_EQ(plain.palette.size(), size_t(kDacBytes));
  // The file stores each 6-bit DAC value widened to 8 bits by displayWiden6, not the raw value.
  for (int i = 0; i < kDacBytes; ++i) ASSERT_EQ(plain.palette[i], displayWiden6(palette[i])) << i;

  ASSERT_TRUE(pngRead(prefix() + "-001-4x3.png", &wide, &why)) << why;
  ASSERT_EQ(wide.format, PngFormat::kIndexed);
  ASSERT_EQ(wide.width, 1600u);
  ASSERT_EQ(wide.height, 1200u);
  EXPECT_EQ(wide.palette, plain.palette);
  // Each source pixel becomes a 5 x 6 block (320 * 5 = 1600, 200 * 6 = 1200). For example, (1599,
  // 1199) comes from source (319, 199).
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(wide.pixels[size_t(y) * 1600 + x], picture[(y / 6) * 320 + x / 5]) << x << "," << y;
}

// The name of the shot written, or "" when none was.
std::string save(const uint8_t* picture, const uint8_t* palette, const std::string& prefix) {
  std::string path, why;
  // EXPECT, not ASSERT, because gtest's ASSERT returns from the function and so cannot be used in
  // one that returns a string.
  EXPECT_TRUE(displaySaveScreenshot(picture, palette, prefix, &path, &why)) << why;
  return path;
}

TEST_F(Screenshot, NumbersGoOnAndNoFileIsOverwritten) {
  EXPECT_EQ(save(picture, palette, prefix()), prefix() + "-001.png");
  EXPECT_EQ(save(picture, palette, prefix()), prefix() + "-002.png");
  // A file of the user's that takes either name of number 3 moves the shot on to number 4.
  { std::ofstream(prefix() + "-003-4x3.png") << "mine"; }
  // The name is optional.
  EXPECT_TRUE(displaySaveScreenshot(picture, palette, prefix(), nullptr));
  // Number 3 is skipped as a whole because one of its two names is taken, so neither file of
  // number 3 is written.
  EXPECT_TRUE(fs::exists(prefix() + "-004.png"));
  EXPECT_FALSE(fs::exists(prefix() + "-003.png"));
  // The user's file keeps its own contents.
  std::ifstream mine(prefix() + "-003-4x3.png");
  std::string text;
  mine >> text;
  EXPECT_EQ(text, "mine");
  PngImage second;
  std::string why;
  // Each save writes both files, so number 2's enlargement exists as well.
  EXPECT_TRUE(pngRead(prefix() + "-002-4x3.png", &second, &why)) << why;
}

TEST_F(Screenshot, UnwritablePlaceGivesAReasonAndNoFile) {
  // Starts as "stale" to show that a failed save clears the name.
  std::string path = "stale", why;
  const std::string missing = (dir / "no-such-folder" / "shot").string();
  EXPECT_FALSE(displaySaveScreenshot(picture, palette, missing, &path, &why));
  EXPECT_EQ(path, "");
  // rfind with position 0 matches only at the start, so this checks the prefix.
  EXPECT_EQ(why.rfind("cannot save the screenshot: cannot create ", 0), 0u) << why;
  EXPECT_NE(why.find("no-such-folder"), std::string::npos) << why;
  EXPECT_FALSE(displaySaveScreenshot(picture, palette, missing, nullptr, nullptr));
  // A failed save leaves no partial file behind.
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
