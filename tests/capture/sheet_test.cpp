// The contact sheet's choice of frames: the first drawn frame at or after each shot's position,
// kept as the frame log would see it and as the window shows it; a show that ends before the last
// shot writes no sheet.
#include <gtest/gtest.h>

#include "capture_support.h"
#include "sheet.h"

namespace {

// Frames every `step` rows from position 0 until `end`, retrace k at position k x step; each
// frame is syntheticFrame(retrace).
void feed(CaptureSheet& sheet, uint32_t step, uint32_t end) {
  for (uint32_t retrace = 0; retrace * step < end; ++retrace) {
    const SyntheticFrame f = syntheticFrame(retrace);
    sheet.onFrame(f.record(retrace, retrace * step));
  }
}

CaptureOptions sheetOptions(const std::string& path) {
  CaptureOptions o;
  o.sheet = path;
  o.sources = "/nonexistent-sources";
  return o;
}

TEST(CaptureSheetShots, OnePerPhaseInDrawingOrder) {
  const std::vector<CaptureSheetShot>& shots = captureSheetShots();
  // The phases begin at these positions; the last one ends the show.
  const uint32_t phaseStart[] = {0, 1024, 1536, 2048, 2560, 3328, 3840, 4352, 4864, 5376, 5888};
  ASSERT_EQ(shots.size(), 10u);
  for (size_t k = 0; k < shots.size(); ++k) {
    EXPECT_GE(shots[k].position, phaseStart[k]) << shots[k].caption;
    EXPECT_LT(shots[k].position, phaseStart[k + 1]) << shots[k].caption;
    EXPECT_NE(std::string(shots[k].caption), "");
  }
}

TEST(CaptureSheet, TakesTheFirstFrameAtOrAfterEachShotAsTheLogAndTheWindowSeeIt) {
  const std::string dir = freshDir();
  CaptureSheet sheet;
  ASSERT_EQ(sheet.open(sheetOptions(dir + "sheet.png")), "");
  const uint32_t step = 3;  // most shots fall between two frames
  feed(sheet, step, 5888);
  const std::vector<CaptureSheetShot>& shots = captureSheetShots();
  ASSERT_EQ(sheet.taken().size(), shots.size());
  for (size_t k = 0; k < shots.size(); ++k) {
    const CaptureSheetTaken& t = sheet.taken()[k];
    const uint32_t want = (shots[k].position + step - 1) / step;
    EXPECT_EQ(t.retrace, want) << shots[k].caption;
    EXPECT_EQ(t.position, want * step) << shots[k].caption;
    const SyntheticFrame f = syntheticFrame(want);
    EXPECT_EQ(t.crc, displayFrameCrc(f.record(0, 0))) << shots[k].caption;
    EXPECT_TRUE(t.rgb == expectedRgb(f)) << shots[k].caption;
  }
  // The sources folder does not exist: the sheet says so and is not written.
  const std::string err = sheet.finish();
  EXPECT_NE(err.find("/nonexistent-sources"), std::string::npos) << err;
  EXPECT_FALSE(fileExists(dir + "sheet.png"));
}

TEST(CaptureSheet, AShowEndedBeforeTheLastShotWritesNoSheet) {
  const std::string dir = freshDir();
  CaptureSheet sheet;
  ASSERT_EQ(sheet.open(sheetOptions(dir + "sheet.png")), "");
  const std::vector<CaptureSheetShot>& shots = captureSheetShots();
  feed(sheet, 4, shots[7].position);  // stopped before the eighth shot
  EXPECT_EQ(sheet.taken().size(), 7u);
  const std::string err = sheet.finish();
  EXPECT_NE(err.find(capturePositionText(shots[7].position)), std::string::npos) << err;
  EXPECT_NE(err.find(shots[7].caption), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  EXPECT_FALSE(fileExists(dir + "sheet.png"));
}

TEST(CaptureSheet, AnExistingSheetIsKeptUnlessForced) {
  const std::string dir = freshDir();
  const std::string path = dir + "sheet.png";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  CaptureSheet sheet;
  const std::string err = sheet.open(sheetOptions(path));
  EXPECT_NE(err.find("already exists"), std::string::npos) << err;
  CaptureOptions forced = sheetOptions(path);
  forced.force = true;
  EXPECT_EQ(sheet.open(forced), "");
}

}  // namespace
