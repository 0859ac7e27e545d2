// The video outputs through the real ffmpeg program: a lossless .mkv master that decodes back to
// the very pictures and samples, the .mp4 upload copy, and ffmpeg's failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "capture.h"
#include "capture_support.h"

namespace {

class CaptureFfmpeg : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  }
};

// ffprobe's answers for one stream ("v:0", "a:0") as key -> value.
std::map<std::string, std::string> probe(const std::string& path, const std::string& stream) {
  const RunResult r = runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames",
                                  "-show_entries",
                                  "stream=codec_name,width,height,pix_fmt,r_frame_rate,sample_rate,channels,"
                                  "start_time,nb_read_frames",
                                  "-of", "default=noprint_wrappers=1", "file:" + path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> out;
  for (const std::string& line : linesOf(r.out))
    if (const size_t eq = line.find('='); eq != std::string::npos)
      out[line.substr(0, eq)] = line.substr(eq + 1);
  return out;
}

// Decodes with ffmpeg into a raw file and returns its bytes.
std::vector<uint8_t> decode(const std::string& path, const std::vector<std::string>& how) {
  const std::string raw = path + ".decoded";
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "file:" + path};
  args.insert(args.end(), how.begin(), how.end());
  args.push_back("file:" + raw);
  const RunResult r = runProgram(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return readBytes(raw);
}

CaptureOptions videoOptions(const std::string& path) {
  CaptureOptions o;
  o.out = path;
  o.kind = captureKindOf(path);
  o.rate = kCaptureVideoRate;
  o.quiet = true;
  return o;
}

// The virtual clock's order for retraces first..last: audio, retrace (DAC), frame.
void feed(CaptureSession& s, uint32_t first, uint32_t last,
          SyntheticFrame (*frameOf)(uint32_t)) {
  for (uint32_t r = first; r <= last; ++r) {
    const std::vector<int16_t> audio = retraceAudio(r, kCaptureVideoRate);
    s.onAudio(audio.data(), int(audio.size() / 2));
    const SyntheticFrame f = frameOf(r);
    s.onRetrace(r, f.palette.data());
    s.onFrame(f.record(r, r));
  }
}

TEST_F(CaptureFfmpeg, MasterDecodesToTheSamePicturesAndSamplesAt70Fps) {
  const std::string dir = freshDir();
  // Spaces, quotes, a colon and a command substitution: harmless without a shell.
  const std::string path = dir + "take:1 'a' $(touch pwned) \"b\";.mkv";
  constexpr uint32_t kRetraces = 20;
  CaptureSession s;
  ASSERT_EQ(s.open(videoOptions(path)), "");
  feed(s, 1, kRetraces, syntheticFrame);
  ASSERT_EQ(s.finish(), "");
  EXPECT_FALSE(fileExists(dir + "pwned"));
  EXPECT_FALSE(fileExists("pwned"));

  auto v = probe(path, "v:0");
  EXPECT_EQ(v["codec_name"], "ffv1");
  EXPECT_EQ(v["width"], "320");
  EXPECT_EQ(v["height"], "200");
  EXPECT_EQ(v["r_frame_rate"], "70/1");
  EXPECT_EQ(v["nb_read_frames"], std::to_string(kRetraces + 1));  // retrace 0 (black) to 20
  auto a = probe(path, "a:0");
  EXPECT_EQ(a["codec_name"], "flac");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "2");
  // Both streams begin at the same instant.
  EXPECT_EQ(v["start_time"], a["start_time"]);

  std::vector<uint8_t> want(64000 * 3, 0);  // retrace 0: the black screen before the first frame
  for (uint32_t r = 1; r <= kRetraces; ++r) {
    const std::vector<uint8_t> rgb = expectedRgb(syntheticFrame(r));
    want.insert(want.end(), rgb.begin(), rgb.end());
  }
  const std::vector<uint8_t> pictures = decode(path, {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24"});
  ASSERT_EQ(pictures.size(), want.size());
  EXPECT_TRUE(pictures == want) << "the master is not lossless";

  std::vector<uint8_t> samples;
  for (uint32_t r = 1; r <= kRetraces; ++r)
    for (int16_t v16 : retraceAudio(r, kCaptureVideoRate)) {
      samples.push_back(uint8_t(uint16_t(v16)));
      samples.push_back(uint8_t(uint16_t(v16) >> 8));
    }
  ASSERT_EQ(samples.size(), size_t(kRetraces) * 48000 / 70 * 4);
  const std::vector<uint8_t> audio = decode(path, {"-map", "0:a", "-f", "s16le", "-c:a", "pcm_s16le"});
  EXPECT_TRUE(audio == samples) << audio.size() << " bytes of audio, " << samples.size() << " fed";
}

// Left half of the screen a grey of level 3 + 4 x retrace (6-bit), right half black.
SyntheticFrame halfGrey(uint32_t retrace) {
  SyntheticFrame f;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 160; ++x) f.screen[y * 320 + x] = 1;
  const uint8_t level = uint8_t(3 + 4 * retrace);
  f.palette[3] = f.palette[4] = f.palette[5] = level;
  return f;
}

TEST_F(CaptureFfmpeg, UploadCopyIs60FpsByDroppingAndSharplyEnlarged) {
  const std::string path = freshDir() + "upload.mp4";
  constexpr uint32_t kRetraces = 13;  // pictures 0..13 at 70 Hz
  CaptureSession s;
  ASSERT_EQ(s.open(videoOptions(path)), "");
  feed(s, 1, kRetraces, halfGrey);
  ASSERT_EQ(s.finish(), "");

  auto v = probe(path, "v:0");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["width"], "3200");  // the default size
  EXPECT_EQ(v["height"], "2400");
  EXPECT_EQ(v["pix_fmt"], "yuv420p");
  EXPECT_EQ(v["r_frame_rate"], "60/1");
  auto a = probe(path, "a:0");
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "48000");

  // Output picture j at j / 60 s shows the 70 Hz picture floor(j x 7 / 6): 6 and 13 never show.
  const std::vector<uint32_t> shown = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(v["nb_read_frames"], std::to_string(shown.size()));
  // A strip across the middle of the screen, 20 columns either side of the halves' edge (source
  // column 160 starts at 1600): nearest-neighbour enlarging keeps the edge sharp.
  constexpr int kW = 40, kH = 4;
  const std::vector<uint8_t> strip = decode(
      path, {"-map", "0:v", "-vf", "crop=40:4:1580:1200", "-f", "rawvideo", "-pix_fmt", "gray"});
  ASSERT_EQ(strip.size(), shown.size() * kW * kH);
  for (size_t j = 0; j < shown.size(); ++j) {
    const int grey = shown[j] == 0 ? 0 : displayWiden6(uint8_t(3 + 4 * shown[j]));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int got = strip[(j * kH + y) * kW + x];
        const int want = x < 20 ? grey : 0;
        EXPECT_NEAR(got, want, 4) << "output picture " << j << ", column " << 1580 + x;
      }
  }
}

// One-pixel detail in saturated colours: a checkerboard of red and blue, rows of green and
// magenta, and columns of yellow and blue, each a third of the screen.
SyntheticFrame finePattern(uint32_t) {
  SyntheticFrame f;
  const uint8_t colours[6][3] = {{63, 0, 0},  {0, 0, 63},  {0, 63, 0},
                                 {63, 0, 63}, {63, 63, 0}, {0, 0, 63}};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) f.palette[i * 3 + c] = colours[i][c];
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int third = y * 3 / 200;
      const int odd = third == 0 ? (x + y) & 1 : third == 1 ? y & 1 : x & 1;
      f.screen[y * 320 + x] = uint8_t(third * 2 + odd);
    }
  return f;
}

TEST_F(CaptureFfmpeg, UploadSizesKeepEveryPixelASolidBlockWithoutColourBleeding) {
  const struct {
    int width, height;
    const char* pixFmt;  // full colour unless every block is even-sided on even coordinates
  } cases[] = {{1920, 1440, "yuv444p"}, {1600, 1200, "yuv444p"}, {3200, 2400, "yuv420p"}};
  const SyntheticFrame frame = finePattern(0);
  const std::vector<uint8_t> source = expectedRgb(frame);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string path = freshDir() + "fine.mp4";
    CaptureOptions o = videoOptions(path);
    o.width = c.width;
    o.height = c.height;
    CaptureSession s;
    ASSERT_EQ(s.open(o), "");
    feed(s, 1, 2, finePattern);
    ASSERT_EQ(s.finish(), "");
    auto v = probe(path, "v:0");
    EXPECT_EQ(v["width"], std::to_string(c.width));
    EXPECT_EQ(v["height"], std::to_string(c.height));
    const RunResult pix =
        runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=pix_fmt", "-of", "csv=p=0", "file:" + path});
    EXPECT_EQ(linesOf(pix.out), std::vector<std::string>{c.pixFmt});

    // The last picture, every output pixel against the source pixel whose block holds its centre.
    const std::vector<uint8_t> rgb =
        decode(path, {"-map", "0:v", "-vf", "select=eq(n\\,2)", "-frames:v", "1", "-f", "rawvideo",
                      "-pix_fmt", "rgb24"});
    ASSERT_EQ(rgb.size(), size_t(c.width) * c.height * 3);
    // Levels moved far (more than 32 of 255): the encoder's rounding rings a little at the
    // sharpest edges (under 0.1% here); a colour shared across blocks' edges puts every pixel row
    // or column on an odd edge halfway between red and blue (over 3%).
    size_t far = 0;
    for (int y = 0; y < c.height; ++y) {
      const int sy = int((y + 0.5) * 200 / c.height);
      for (int x = 0; x < c.width; ++x) {
        const int sx = int((x + 0.5) * 320 / c.width);
        for (int k = 0; k < 3; ++k) {
          const int got = rgb[(size_t(y) * c.width + x) * 3 + k];
          if (std::abs(got - int(source[(sy * 320 + sx) * 3 + k])) > 32) ++far;
        }
      }
    }
    EXPECT_LT(double(far) / double(rgb.size()), 0.005) << far << " of " << rgb.size() << " levels";
  }
}

TEST_F(CaptureFfmpeg, MissingProgramIsRefusedAtOpen) {
  CaptureOptions o = videoOptions(freshDir() + "show.mkv");
  o.ffmpeg = "/nonexistent/ffmpeg";
  CaptureSession s;
  const std::string err = s.open(o);
  EXPECT_NE(err.find("cannot start /nonexistent/ffmpeg"), std::string::npos) << err;
}

TEST_F(CaptureFfmpeg, AnEncoderThatStopsIsReportedAndEndsTheShow) {
  CaptureOptions o = videoOptions(freshDir() + "show.mkv");
  o.ffmpeg = "false";  // exits at once with status 1, reading nothing
  CaptureSession s;
  ASSERT_EQ(s.open(o), "");
  bool keyed = false;
  for (uint32_t r = 1; r <= 40 && !keyed; ++r) {
    const SyntheticFrame f = syntheticFrame(r);
    keyed = s.onRetrace(r, f.palette.data());
    s.onFrame(f.record(r, r));
  }
  EXPECT_TRUE(keyed) << "the show was not asked to end";
  const std::string err = s.finish();
  EXPECT_NE(err.find("false failed (exit status 1)"), std::string::npos) << err;
}

TEST_F(CaptureFfmpeg, ExistingVideoKeptUnlessForced) {
  const std::string path = freshDir() + "show.mkv";
  { std::ofstream(path) << "precious"; }
  CaptureOptions o = videoOptions(path);
  CaptureSession refused;
  EXPECT_NE(refused.open(o).find("already exists"), std::string::npos);
  EXPECT_EQ(readBytes(path).size(), 8u);

  o.force = true;
  CaptureSession forced;
  ASSERT_EQ(forced.open(o), "");
  feed(forced, 1, 3, syntheticFrame);
  ASSERT_EQ(forced.finish(), "");
  EXPECT_EQ(probe(path, "v:0")["codec_name"], "ffv1");
}

}  // namespace
