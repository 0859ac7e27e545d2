// The advert's capture path, run as the program is run: ADVERT_CAPTURE and ADVERT_FRAMES.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "advert.h"
#include "program_runner.h"

namespace {

using advert_test::lines;
using advert_test::readFile;
using advert_test::RunResult;
using advert_test::runIn;
using advert_test::TempDir;

// The program under test; capture runs it once per call through a shell command.
const std::string kAdvert = ADVERT_BIN;

// Capture needs no display: the X and Wayland variables are removed for every run.
RunResult capture(const TempDir& dir, const std::string& path, const std::string& frames) {
  // The path, the frame count and the program are each put inside single quotes, so the shell
  // passes each one as a single word. Values such as "abc", "-3" or "12x" therefore reach the
  // program unchanged, and the refusal cases below depend on that.
  return runIn(dir.path().string(), "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ADVERT_CAPTURE='" +
                                        path + "' ADVERT_FRAMES='" + frames + "' '" + kAdvert + "'");
}

// One line of the log written beside a capture: the frame number, angle, centre and noise index,
// then the CRC-32 of that frame's bytes in hex.
struct LogLine {
  unsigned long long frame;
  int angle, centre, noise;
  unsigned long crc;
};

std::vector<LogLine> parseLog(const std::string& text) {
  std::vector<LogLine> out;
  for (const std::string& l : lines(text)) {
    LogLine e{};
    char extra = 0;
    // The trailing %c catches anything left after the five fields. A clean line gives n = 5, a
    // line with an extra word gives 6, and a short line gives less than 5.
    const int n = std::sscanf(l.c_str(), "%llu %d %d %d %lx %c", &e.frame, &e.angle, &e.centre, &e.noise, &e.crc, &extra);
    EXPECT_EQ(n, 5) << "log line: " << l;
    // The entry is kept even when the check above fails, so the size of the result counts every
    // line, not only the well-formed ones.
    out.push_back(e);
  }
  return out;
}

TEST(Capture, RawFramesMatchTheirLog) {
  TempDir dir;
  // No extension other than those checked elsewhere: ".raw" gives one file with the frames back to
  // back.
  const RunResult r = capture(dir, dir / "run.raw", "40");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string raw = readFile(dir / "run.raw");
  ASSERT_EQ(raw.size(), 40u * advert::kFrameBytes);
  // The log's name is the capture path with ".log" added.
  const std::vector<LogLine> log = parseLog(readFile(dir / "run.raw.log"));
  ASSERT_EQ(log.size(), 40u);
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    // 70 frames and 50 ticks per second: frame i starts after floor(i x 5 / 7) ticks.
    const int ticks = static_cast<int>(i * 5 / 7);
    EXPECT_EQ(log[i].frame, i);
    // With 40 frames the last frame has only 39 x 5 / 7 = 27 ticks, so the modulo never wraps in
    // this test.
    EXPECT_EQ(log[i].angle, ticks % 256);
    EXPECT_EQ(log[i].centre, -100 + 2 * ticks);
    EXPECT_EQ(log[i].noise, static_cast<int>(i % 4));
    const auto* bytes = reinterpret_cast<const Bytef*>(raw.data() + i * advert::kFrameBytes);
    // crc32(0, Z_NULL, 0) gives zlib's starting value, and the frame's bytes are then folded into
    // it.
    EXPECT_EQ(log[i].crc, crc32(crc32(0, Z_NULL, 0), bytes, advert::kFrameBytes));
  }
}

TEST(Capture, MatchesTheFramesComposedInProcess) {
  TempDir dir;
  // This capture must match a composition done in the test itself, frame by frame.
  ASSERT_EQ(capture(dir, dir / "run.raw", "12").status, 0);
  const std::string raw = readFile(dir / "run.raw");
  ASSERT_EQ(raw.size(), 12u * advert::kFrameBytes);
  auto advert = advert::advert_create();
  advert::TickClock clock;
  for (uint64_t f = 0; f < 12; ++f) {
    // Before composing frame f, the timer is advanced to the tick count the virtual clock gives
    // for f. For example, f = 2 needs 1 tick and f = 7 needs 5.
    while (clock.ticksRun < advert::virtualTicksAtFrame(f)) {
      advert::advertTick(advert->timer);
      ++clock.ticksRun;
    }
    advert::advert_compose_frame(*advert);
    // The composed work buffer holds palette indices, the same bytes the raw file stores.
    ASSERT_EQ(0, std::memcmp(advert->work.data(), raw.data() + f * advert::kFrameBytes, advert::kFrameBytes)) << f;
  }
}

TEST(Capture, TwoRunsAreIdenticalAndPngFramesMatchRawOnes) {
  TempDir dir;
  ASSERT_EQ(capture(dir, dir / "a.raw", "100").status, 0);
  ASSERT_EQ(capture(dir, dir / "b.raw", "100").status, 0);
  // A path with no extension is written as a folder of PNG files, with its log in "frames.log"
  // beside the folder.
  const RunResult png = capture(dir, dir / "frames", "100");
  ASSERT_EQ(png.status, 0) << png.err;

  const std::string a = readFile(dir / "a.raw");
  ASSERT_EQ(a.size(), 100u * advert::kFrameBytes);
  EXPECT_TRUE(a == readFile(dir / "b.raw"));
  const std::string log = readFile(dir / "a.raw.log");
  EXPECT_EQ(lines(log).size(), 100u);
  EXPECT_EQ(log, readFile(dir / "b.raw.log"));
  // All three logs are equal byte for byte, so the timing in a capture comes from frame numbers
  // and not from the wall clock.
  EXPECT_EQ(log, readFile(dir / "frames.log"));

  advert::Palette palette;
  advert::buildGreyPalette(palette);
  size_t pngs = 0;
  // Every entry in the folder is counted, so a stray extra file also fails the count of 100.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "frames")) {
    (void)entry;
    ++pngs;
  }
  EXPECT_EQ(pngs, 100u);
  for (int f : {0, 1, 57, 99}) {
    char name[32];
    // Names use six zero-padded digits: frame 57 is "frames/frame_000057.png".
    std::snprintf(name, sizeof name, "frames/frame_%06d.png", f);
    const advert_test::Picture pic = advert_test::readPng(dir / name);
    ASSERT_EQ(pic.error, "") << name;
    ASSERT_EQ(pic.width, advert::kWidth);
    ASSERT_EQ(pic.height, advert::kHeight);
    ASSERT_EQ(pic.colourType, 3);  // palette
    ASSERT_EQ(pic.palette.size(), 256u * 3);
    for (int i = 0; i < 256; ++i) {
      // 6-bit grey levels widened to 8 bits: 0 -> 0, 63 -> 255.
      const int level = palette[i * 3];
      // Worked example: level 20 gives (80 | 1) = 81.
      ASSERT_EQ(pic.palette[i * 3], (level << 2) | (level >> 4)) << i;
      ASSERT_EQ(pic.palette[i * 3 + 1], pic.palette[i * 3]);
      ASSERT_EQ(pic.palette[i * 3 + 2], pic.palette[i * 3]);
    }
    // The PNG's pixels are palette indices, so they must equal the raw frame's bytes exactly.
    ASSERT_EQ(0, std::memcmp(pic.pixels.data(), a.data() + size_t(f) * advert::kFrameBytes, advert::kFrameBytes)) << f;
  }
}

TEST(Capture, VideoThroughFfmpegIsLossless) {
  if (!advert_test::onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: the video capture cannot be checked";
  TempDir dir;
  ASSERT_EQ(capture(dir, dir / "ref.raw", "20").status, 0);
  const RunResult r = capture(dir, dir / "run.mkv", "20");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(readFile(dir / "run.mkv.log")).size(), 20u);
  // The video capture writes the same log as a raw capture of the same length.
  EXPECT_EQ(readFile(dir / "run.mkv.log"), readFile(dir / "ref.raw.log"));
  // Decode it back to RGB and compare with the raw frames through the palette.
  const RunResult d = runIn(dir.path().string(),
                            "ffmpeg -hide_banner -loglevel error -i run.mkv -f rawvideo -pix_fmt rgb24 decoded.rgb");
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string rgb = readFile(dir / "decoded.rgb");
  const std::string raw = readFile(dir / "ref.raw");
  // rgb24 has three bytes per pixel, so the decoded size is three times the raw size.
  ASSERT_EQ(rgb.size(), raw.size() * 3);
  advert::Palette palette;
  advert::buildGreyPalette(palette);
  for (size_t i = 0; i < raw.size(); ++i) {
    // The raw byte is looked up in the palette and widened with dacTo8. Any colour change made by
    // the codec would fail this exact match.
    const uint8_t grey = advert::dacTo8(palette[uint8_t(raw[i]) * 3]);
    ASSERT_EQ(uint8_t(rgb[i * 3]), grey) << i;
    ASSERT_EQ(uint8_t(rgb[i * 3 + 1]), grey) << i;
    ASSERT_EQ(uint8_t(rgb[i * 3 + 2]), grey) << i;
  }
}

TEST(Capture, Mp4DropsFramesToSixtyAndEnlargesTenByTwelve) {
  if (!advert_test::onPath("ffmpeg") || !advert_test::onPath("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe are not installed: the video capture cannot be checked";
  TempDir dir;
  const RunResult r = capture(dir, dir / "up.mp4", "8");
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult probe = runIn(dir.path().string(),
                                "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=width,height,nb_read_frames,r_frame_rate,codec_name -of csv=p=0 up.mp4");
  ASSERT_EQ(probe.status, 0) << probe.err;
  // Frames 0-7 at 70 Hz; output frame k shows frame floor(7k / 6): 0-5 and 7, frame 6 dropped.
  EXPECT_EQ(probe.out, "h264,3200,2400,60/1,7\n");
}

struct Refusal {
  const char* name;
  const char* existing;  // a file made beforehand ("" for none)
  const char* path;
  const char* frames;
  const char* message;  // part of the one error line
};

TEST(Capture, RefusesBadRequestsWithOneLine) {
  // A file already present at the target, or at its ".log" name, is refused. The frame count must
  // be a positive whole number with nothing after it. A path with no extension must not be an
  // existing plain file, and its parent folder must already exist.
  const Refusal cases[] = {
      {"existing raw file", "old.raw", "old.raw", "3", "already exists"},
      {"existing video", "old.mkv", "old.mkv", "3", "already exists"},
      {"existing mp4", "old.mp4", "old.mp4", "3", "already exists"},
      {"existing log", "new.raw.log", "new.raw", "3", "already exists"},
      {"frames not a number", "", "x.raw", "abc", "ADVERT_FRAMES"},
      {"frames zero", "", "x.raw", "0", "ADVERT_FRAMES"},
      {"frames negative", "", "x.raw", "-3", "ADVERT_FRAMES"},
      {"frames with junk", "", "x.raw", "12x", "ADVERT_FRAMES"},
      {"frames too large", "", "x.raw", "99999999999999999999999", "ADVERT_FRAMES"},
      {"sound file", "", "x.wav", "3", "no sound"},
      {"unknown kind", "", "x.png", "3", "unknown kind"},
      {"existing plain file", "plain", "plain", "3", "not a directory"},
      {"folder in a missing folder", "", "missing/frames", "3", "No such file"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string marker = "keep me";
    // The pre-made file holds a marker, so any overwrite of it shows up below.
    if (*c.existing) std::ofstream(dir / c.existing) << marker;
    const RunResult r = capture(dir, dir / c.path, c.frames);
    EXPECT_EQ(r.status, 1);
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    // rfind with position 0 checks only whether the line begins with "advert: ".
    EXPECT_EQ(errLines[0].rfind("advert: ", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(c.message), std::string::npos) << errLines[0];
    // Nothing made, nothing touched.
    size_t files = 0;
    // Each entry in the folder must be the pre-made file with its marker unchanged, so any file or
    // folder the refused run created fails here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      ++files;
      EXPECT_EQ(entry.path().filename().string(), c.existing);
      EXPECT_EQ(readFile(entry.path().string()), marker);
    }
    EXPECT_EQ(files, *c.existing ? 1u : 0u);
  }
}

TEST(Capture, WritesIntoAnExistingEmptyFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  // The trailing slash names the same folder. The log still goes beside it as "out.log", not
  // inside it.
  const RunResult r = capture(dir, dir / "out/", "3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out/frame_000002.png"));
  EXPECT_EQ(lines(readFile(dir / "out.log")).size(), 3u);
  // A second capture into it would overwrite frames: refused, and the log is left alone.
  std::filesystem::remove(dir / "out.log");
  const RunResult again = capture(dir, dir / "out", "3");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
}

}  // namespace
