// datatool strip, run as a program: a greyscale PNG of stacked 192x128 frames becomes frames of
// a zero 128-byte header and the 24576 level bytes; every other shape is refused with one line.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "archive_support.h"

namespace {

// A strip frame holds 192 x 128 levels; kFrame is kHeader plus 192 x 128 = 24576 bytes, that is
// 24704.
constexpr int kWidth = 192, kRows = 128;
constexpr size_t kFrame = 24704, kHeader = 128;

class StripCommand : public testing::Test {
 protected:
  // Each test gets its own folder, removed afterwards.
  void SetUp() override { dir_ = makeTempDir("strip"); }
  void TearDown() override { removeTree(dir_); }
  std::string dir_;
};

// Levels that differ in every column, row and frame, so a swapped, shifted or dropped byte shows.
std::vector<uint8_t> levels(int frames) {
  std::vector<uint8_t> v(size_t(kWidth) * kRows * frames);
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t x = i % kWidth, y = i / kWidth;
    // y counts rows over the whole stack, so y / kRows is the frame number, and the modulus 251
    // keeps each value under 256. For x = 1, y = 130: 3 + 650 + 17 = 670, and 670 % 251 = 168.
    v[i] = uint8_t((x * 3 + y * 5 + (y / kRows) * 17) % 251);
  }
  return v;
}

TEST_F(StripCommand, FramesAreAZeroHeaderAndTheRowsOfTheirBand) {
  for (int frames : {1, 3}) {
    const std::string in = dir_ + "in" + std::to_string(frames) + ".png";
    const std::string out = dir_ + "out" + std::to_string(frames) + ".dat";
    const std::vector<uint8_t> v = levels(frames);
    writePng(in, kWidth, kRows * frames, PNG_COLOR_TYPE_GRAY, 8, v);
    const RunResult r = runDatatool({"strip", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A successful strip prints nothing on either stream.
    EXPECT_TRUE(r.err.empty() && r.out.empty()) << r.err << r.out;
    const std::vector<uint8_t> strip = readFile(out);
    ASSERT_EQ(strip.size(), frames * kFrame);
    for (int f = 0; f < frames; ++f) {
      const uint8_t* frame = strip.data() + f * kFrame;
      EXPECT_EQ(std::vector<uint8_t>(frame, frame + kHeader), std::vector<uint8_t>(kHeader, 0));
      // kFrame - kHeader is the size of one band, so frame f's levels start at f x 24576 in the
      // input.
      EXPECT_TRUE(std::equal(frame + kHeader, frame + kFrame, v.begin() + f * (kFrame - kHeader)))
          << "frame " << f << " of " << frames;
    }
  }
}

TEST_F(StripCommand, RefusesEveryOtherShapeWithOneLine) {
  struct Case {
    std::string what;
    int width, height, colourType, depth;
    std::string mention;
  };
  const std::vector<Case> cases = {
      {"one column short", 191, 128, PNG_COLOR_TYPE_GRAY, 8, "191x128"},
      {"twice as wide", 384, 128, PNG_COLOR_TYPE_GRAY, 8, "384x128"},
      {"a row short of a frame", 192, 127, PNG_COLOR_TYPE_GRAY, 8, "192x127"},
      {"a frame and a half", 192, 192, PNG_COLOR_TYPE_GRAY, 8, "192x192"},
      {"RGB", 192, 128, PNG_COLOR_TYPE_RGB, 8, "greyscale"},
      {"palette", 192, 128, PNG_COLOR_TYPE_PALETTE, 8, "greyscale"},
      {"grey with alpha", 192, 128, PNG_COLOR_TYPE_GRAY_ALPHA, 8, "greyscale"},
      {"16-bit grey", 192, 128, PNG_COLOR_TYPE_GRAY, 16, "8-bit"},
      {"4-bit grey", 192, 128, PNG_COLOR_TYPE_GRAY, 4, "8-bit"},
  };
  for (const Case& c : cases) {
    // Channels per pixel, used only to size the sample buffer; palette and grey both count as one.
    const int channels = c.colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
    // Bytes per row, rounded up to whole bytes: at 192 wide, 4-bit grey packs to (768 + 7) / 8 =
    // 96 bytes and 16-bit grey to 384.
    const size_t rowBytes = (size_t(c.width) * channels * c.depth + 7) / 8;
    // Every sample is 9, which is a valid index into the 10-entry palette below.
    const std::vector<uint8_t> samples(rowBytes * c.height, 9);
    const std::string in = dir_ + "in.png", out = dir_ + "out.dat";
    writePng(in, c.width, c.height, c.colourType, c.depth, samples,
             c.colourType == PNG_COLOR_TYPE_PALETTE ? std::vector<uint8_t>(30, 200)
                                                    : std::vector<uint8_t>{});
    const RunResult r = runDatatool({"strip", in, out});
    EXPECT_TRUE(failedWithOneLine(r)) << c.what;
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.what << ": " << r.err;
    // A refused shape leaves no output file behind, so the shared out path is still absent for the
    // next case.
    EXPECT_FALSE(pathExists(out)) << c.what;
  }
}

TEST_F(StripCommand, BadFilesAndArgumentsGiveOneLine) {
  const std::string good = dir_ + "good.png", out = dir_ + "out.dat";
  writePng(good, kWidth, kRows, PNG_COLOR_TYPE_GRAY, 8, levels(1));
  const std::string text = dir_ + "text.png";
  writeFile(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  const std::string cut = dir_ + "cut.png";
  // Cut to half its length, the file starts as the good PNG but ends early.
  std::vector<uint8_t> bytes = readFile(good);
  bytes.resize(bytes.size() / 2);
  writeFile(cut, bytes);

  // Missing arguments, an extra argument, an unknown flag, an absent input, text named .png, a
  // truncated PNG, a folder as input, and an output inside a folder that does not exist.
  const std::vector<std::vector<std::string>> cases = {
      {"strip"},
      {"strip", good},
      {"strip", good, out, "extra"},
      {"strip", good, out, "--stored"},
      {"strip", dir_ + "absent.png", out},
      {"strip", text, out},
      {"strip", cut, out},
      {"strip", dir_, out},
      {"strip", good, dir_ + "no/such/folder/out.dat"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    EXPECT_TRUE(failedWithOneLine(runDatatool(args))) << shown;
    // No case may create out, including those whose input is the good PNG.
    EXPECT_FALSE(pathExists(out)) << shown;
  }
}

TEST_F(StripCommand, ReplacesAnExistingFileOnlyWithForce) {
  const std::string in = dir_ + "in.png", out = dir_ + "out.dat";
  writePng(in, kWidth, kRows, PNG_COLOR_TYPE_GRAY, 8, levels(1));
  // A three-byte file already at the output path.
  writeFile(out, {1, 2, 3});
  const RunResult refused = runDatatool({"strip", in, out});
  EXPECT_TRUE(failedWithOneLine(refused));
  // A refusal leaves the old file untouched.
  EXPECT_EQ(readFile(out), std::vector<uint8_t>({1, 2, 3}));
  // --force may come before the positional arguments, and the replaced output then holds exactly
  // one frame.
  const RunResult forced = runDatatool({"strip", "--force", in, out});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(readFile(out).size(), kFrame);
}

}  // namespace
