// capture run as a program on the show itself: frame counts, determinism, exact fast-forward with
// --from, a key at a given retrace, refusals, the show's own fatal errors, and video outputs that
// hold exactly the frames and audio of the other outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "capture.h"
#include "capture_support.h"
#include "sheet.h"

namespace {

const std::string kCapture = CAPTURE_BIN;

struct LogLine {
  uint32_t retrace = 0, position = 0;
  std::string text;
};

std::vector<LogLine> readLog(const std::string& path) {
  std::ifstream in(path);
  std::vector<LogLine> lines;
  std::string text;
  while (std::getline(in, text)) {
    LogLine l;
    l.text = text;
    std::istringstream(text) >> l.retrace >> l.position;
    lines.push_back(l);
  }
  return lines;
}

RunResult capture(std::vector<std::string> args) {
  args.insert(args.begin(), kCapture);
  return runProgram(args);
}

// One clear line "capture: ..." on stderr, a non-zero exit, and the show never started.
// A refusal is one "capture: " line (exit 1); a wrong command line is that line and then the
// usage (exit 2).
testing::AssertionResult refused(const RunResult& r) {
  if (r.exitCode <= 0) return testing::AssertionFailure() << "exit code " << r.exitCode;
  const std::vector<std::string> lines = linesOf(r.err);
  const bool withUsage = r.exitCode == 2 && lines.size() > 1 && lines[1].rfind("usage: capture", 0) == 0;
  if ((lines.size() != 1 && !withUsage) || lines.empty() || lines[0].rfind("capture: ", 0) != 0)
    return testing::AssertionFailure() << "stderr is not one capture line:\n" << r.err;
  for (size_t k = 1; k < lines.size(); ++k)
    if (lines[k].rfind("capture: ", 0) == 0)
      return testing::AssertionFailure() << "more than one error line:\n" << r.err;
  if (!r.out.empty()) return testing::AssertionFailure() << "the show started:\n" << r.out;
  return testing::AssertionSuccess();
}

// The whole show captured once for the suite: its log and its audio at 44100 Hz.
class CaptureShow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(freshDir());
    const RunResult r = capture({"--quiet", "--log", *dir_ + "full.log", "--out", *dir_ + "full.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.err, "");
    out_ = new std::string(r.out);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete out_;
    dir_ = out_ = nullptr;
  }
  static std::string* dir_;
  static std::string* out_;
};
std::string* CaptureShow::dir_ = nullptr;
std::string* CaptureShow::out_ = nullptr;

TEST_F(CaptureShow, FullCaptureLogsOneFramePerRetraceToTheEnd) {
  ASSERT_NE(dir_, nullptr);
  const std::vector<LogLine> log = readLog(*dir_ + "full.log");
  ASSERT_GT(log.size(), 10000u);  // about three minutes at 70 frames a second
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_EQ(log[i].retrace, log[0].retrace + i) << "line " << i + 1 << ": " << log[i].text;
    if (i > 0) {
      ASSERT_GE(log[i].position, log[i - 1].position) << log[i].text;
    }
  }
  // The last phase ends when the music reaches its last position: every frame is before it.
  EXPECT_LT(log.back().position, kShowEndPosition);
  EXPECT_GE(log.back().position, kShowEndPosition - 256);
  // The audio covers every frame: 630 frames of 44100 Hz audio per retrace.
  const size_t wav = readBytes(*dir_ + "full.wav").size();
  EXPECT_GE(wav, 44 + size_t(log.back().retrace) * 630 * 4);
  EXPECT_LE(wav, 44 + size_t(log.back().retrace + 2) * 630 * 4);
  // Standard output is the show's alone, ending with the closing notice and an empty line.
  EXPECT_EQ(out_->rfind("Initializing...\n", 0), 0u) << *out_;
  EXPECT_EQ(out_->substr(out_->size() - 2), "\n\n") << *out_;
  EXPECT_EQ(out_->find("capture"), std::string::npos) << *out_;
}

TEST_F(CaptureShow, TwoCapturesGiveIdenticalLogsAndAudio) {
  ASSERT_NE(dir_, nullptr);
  const std::string dir = freshDir();
  const RunResult r = capture({"--quiet", "--log", dir + "again.log", "--out", dir + "again.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(readBytes(dir + "again.log") == readBytes(*dir_ + "full.log"));
  EXPECT_TRUE(readBytes(dir + "again.wav") == readBytes(*dir_ + "full.wav"));
}

TEST_F(CaptureShow, FromMatchesTheFullCaptureFromItsPositionOn) {
  ASSERT_NE(dir_, nullptr);
  const std::vector<LogLine> full = readLog(*dir_ + "full.log");
  const std::vector<uint8_t> fullWav = readBytes(*dir_ + "full.wav");
  // A phase boundary (written as order x 256 + row) and a row inside a phase.
  for (const char* from : {"3328", "7:37"}) {
    uint32_t position = 0;
    ASSERT_TRUE(captureParsePosition(from, &position));
    const std::string dir = freshDir();
    const RunResult r =
        capture({"--quiet", "--from", from, "--log", dir + "from.log", "--out", dir + "from.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<LogLine> part = readLog(dir + "from.log");
    size_t first = 0;
    while (first < full.size() && full[first].position < position) ++first;
    ASSERT_LT(first, full.size());
    ASSERT_EQ(part.size(), full.size() - first) << "--from " << from;
    for (size_t i = 0; i < part.size(); ++i)
      ASSERT_EQ(part[i].text, full[first + i].text) << "--from " << from << ", line " << i + 1;
    // The audio starts at the instant of the first frame written: retrace r0 ends at audio frame
    // floor(r0 x 44100 / 70).
    const std::vector<uint8_t> wav = readBytes(dir + "from.wav");
    const size_t start = 44 + size_t(part[0].retrace) * 44100 / 70 * 4;
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(wav.size() - 44, fullWav.size() - start) << "--from " << from;
    EXPECT_EQ(std::memcmp(wav.data() + 44, fullWav.data() + start, wav.size() - 44), 0)
        << "--from " << from;
  }
}

// One "sheet: retrace R position P crc C at X,Y: CAPTION" line of a --sheet run.
struct SheetLine {
  uint32_t retrace = 0, position = 0;
  std::string crc, caption;
  int x = -1, y = -1;
};

std::vector<SheetLine> sheetLines(const std::string& out) {
  std::vector<SheetLine> lines;
  for (const std::string& text : linesOf(out)) {
    if (text.rfind("sheet: ", 0) != 0) continue;
    SheetLine l;
    char crc[16] = {}, caption[128] = {};
    if (std::sscanf(text.c_str(), "sheet: retrace %u position %u crc %15s at %d,%d: %127[^\n]",
                    &l.retrace, &l.position, crc, &l.x, &l.y, caption) == 6) {
      l.crc = crc;
      l.caption = caption;
    }
    lines.push_back(l);
  }
  return lines;
}

// The sheet's frames are the show's: each one the first frame of the full capture's log at or
// after its shot's position, with the log's CRC of screen and palette, and drawn on the sheet
// pixel for pixel as the PNG frames of a capture show it.
TEST_F(CaptureShow, SheetFramesAreTheShowsOwnFrames) {
  ASSERT_NE(dir_, nullptr);
  const std::vector<LogLine> full = readLog(*dir_ + "full.log");
  const std::string dir = freshDir();
  const RunResult r = capture({"--quiet", "--sheet", dir + "sheet.png", "--sources", CONTENT_SOURCES});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<SheetLine> lines = sheetLines(r.out);
  const std::vector<CaptureSheetShot>& shots = captureSheetShots();
  ASSERT_EQ(lines.size(), shots.size()) << r.out;
  const RgbPicture sheet = readPngRgb(dir + "sheet.png");
  ASSERT_GT(sheet.width, 0);
  for (size_t k = 0; k < shots.size(); ++k) {
    const SheetLine& l = lines[k];
    EXPECT_EQ(l.caption, shots[k].caption);
    size_t i = 0;
    while (i < full.size() && full[i].position < shots[k].position) ++i;
    ASSERT_LT(i, full.size()) << shots[k].caption;
    EXPECT_EQ(l.retrace, full[i].retrace) << shots[k].caption;
    char want[64];
    std::snprintf(want, sizeof want, "%u %u %s", l.retrace, l.position, l.crc.c_str());
    EXPECT_EQ(full[i].text, want) << shots[k].caption;
    EXPECT_GE(l.x, 0);
    EXPECT_LE(l.x + kDisplayWidth, sheet.width) << shots[k].caption;
    EXPECT_LE(l.y + kDisplayHeight, sheet.height) << shots[k].caption;
  }

  // Two of them as a capture writes them: the logo, and the cage over its echoes.
  for (size_t k : {size_t(0), size_t(3)}) {
    const SheetLine& l = lines[k];
    const std::string frames = freshDir();
    const RunResult c = capture({"--quiet", "--force", "--out", frames, "--from",
                                 std::to_string(shots[k].position), "--retraces",
                                 std::to_string(l.retrace)});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06u.png", l.retrace);
    const RgbPicture png = readPngRgb(frames + name);
    ASSERT_EQ(png.rgb.size(), size_t(kDisplayBytes) * 3) << name;
    size_t differ = 0;
    for (int y = 0; y < kDisplayHeight; ++y)
      differ += std::memcmp(png.rgb.data() + size_t(y) * kDisplayWidth * 3,
                            sheet.rgb.data() + (size_t(l.y + y) * sheet.width + l.x) * 3,
                            size_t(kDisplayWidth) * 3) != 0;
    EXPECT_EQ(differ, 0u) << "rows of " << shots[k].caption << " differ from " << name;
  }
}

TEST(CaptureProgram, ASheetOfAShowStoppedBeforeItsShotsIsOneLineAndNoFile) {
  const std::string dir = freshDir();
  const RunResult r = capture({"--quiet", "--retraces", "70", "--sheet", dir + "a.png", "--sources", dir + "none"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("ended before position"), std::string::npos) << r.err;
  EXPECT_FALSE(fileExists(dir + "a.png"));
}

TEST(CaptureProgram, RetracesStopsTheShowAfterThatRetrace) {
  for (const uint32_t n : {1u, 70u, 1200u}) {
    const std::string dir = freshDir();
    const RunResult r = capture({"--quiet", "--retraces", std::to_string(n), "--log", dir + "l.log"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<LogLine> log = readLog(dir + "l.log");
    ASSERT_EQ(log.size(), n);
    EXPECT_EQ(log.front().retrace, 1u);
    EXPECT_EQ(log.back().retrace, n);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n") << "no orderly shutdown:\n" << r.out;
  }
}

TEST(CaptureProgram, KeyAtEndsTheShowThere) {
  for (const uint32_t key : {2u, 900u}) {
    const std::string dir = freshDir();
    const RunResult r = capture({"--quiet", "--key-at", std::to_string(key), "--log", dir + "l.log"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<LogLine> log = readLog(dir + "l.log");
    ASSERT_FALSE(log.empty());
    // Nothing is drawn after the key's retrace; the show runs up to it.
    EXPECT_LE(log.back().retrace, key);
    EXPECT_GE(log.back().retrace, key - 1);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n") << "no orderly shutdown:\n" << r.out;
  }
}

// The writer thread and the PNG compressing threads change when the files are written, never what
// they hold: each output made on the show's thread alone equals the one made beside it, byte for
// byte (PNG frames and their audio, raw screens, WAV, and the logs of each).
TEST(CaptureProgram, WritingBesideTheShowGivesTheSameBytesAsOneThread) {
  const std::string dir = freshDir();
  const struct {
    const char* out;
    std::vector<std::string> extra;
  } outputs[] = {{"frames", {"--every", "3"}}, {"screens.raw", {}}, {"sound.wav", {"--rate", "22050"}}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.out);
    for (const char* threads : {"1", "3"}) {
      const std::string base = dir + threads + "_";
      std::vector<std::string> args = {"--quiet", "--retraces", "1400", "--from", "2:0", "--threads",
                                       threads, "--out", base + o.out, "--log", base + o.out + ".log"};
      args.insert(args.end(), o.extra.begin(), o.extra.end());
      const RunResult r = capture(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const std::string one = dir + "1_" + o.out, three = dir + "3_" + o.out;
    std::vector<std::string> files = {""};
    if (std::string(o.out) == "frames") {
      files = {"/audio.wav"};
      for (const std::string& name : listDir(one)) files.push_back("/" + name);
      EXPECT_GT(files.size(), 100u);
      EXPECT_EQ(listDir(one), listDir(three));
    }
    for (const std::string& f : files) {
      const std::vector<uint8_t> a = readBytes(one + f), b = readBytes(three + f);
      ASSERT_FALSE(a.empty()) << f;
      EXPECT_TRUE(a == b) << f << " differs";
    }
    EXPECT_EQ(readBytes(one + ".log"), readBytes(three + ".log"));
    EXPECT_FALSE(readBytes(one + ".log").empty());
  }
}

TEST(CaptureProgram, RefusalsAreOneLineAndStartNothing) {
  const std::string dir = freshDir();
  { std::ofstream(dir + "taken.log") << "earlier\n"; }
  { std::ofstream(dir + "taken.mkv") << "earlier"; }
  const std::vector<std::vector<std::string>> cases = {
      {"--retraces", "0"},
      {"--retraces", "many"},
      {"--key-at", "-3"},
      {"--every", "2"},
      {"--out", dir + "x.gif"},
      {"--out", dir + "x.mkv", "--rate", "44100"},
      {"--from", "3:300"},
      {"--log", dir + "taken.log"},
      {"--out", dir + "taken.mkv"},
      {"--out", dir + "new.mkv", "--ffmpeg", dir + "no-such-program"},
      {"--frobnicate"},
      {"leftover"},
  };
  for (const auto& args : cases) {
    const RunResult r = capture(args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    EXPECT_TRUE(refused(r)) << shown;
  }
  EXPECT_EQ(readBytes(dir + "taken.log").size(), 8u);
  EXPECT_EQ(readBytes(dir + "taken.mkv").size(), 7u);
  EXPECT_FALSE(fileExists(dir + "new.mkv"));
}

TEST(CaptureProgram, TheShowsOwnFatalErrorKeepsItsLineAndCode) {
  // Archives are looked up in the working directory first: a cut-off one is damaged input.
  const std::string dir = freshDir();
  const std::vector<uint8_t> archive = readBytes(std::string(TAVIK_BIN_DIR) + "/tavik1.dat");
  ASSERT_GT(archive.size(), 3000u);
  {
    std::ofstream out(dir + "tavik1.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), 3000);
  }
  const std::string program = kCapture;
  const std::string script = "cd '" + dir + "' && exec '" + program + "' --quiet --retraces 10";
  const RunResult r = runProgram({"/bin/sh", "-c", script});
  EXPECT_EQ(r.exitCode, 255);
  const std::vector<std::string> lines = linesOf(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << r.err;
}

// Frames of the show written as PNG and as the .mkv master, audio as WAV and inside the master:
// the master holds exactly the same pictures and samples, picture k at k / 70 s with the audio.
TEST(CaptureProgram, MasterHoldsTheSameFramesAndAudioAsTheOtherOutputs) {
  if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string dir = freshDir();
  const std::string retraces = "150";
  RunResult r = capture({"--quiet", "--retraces", retraces, "--out", dir + "frames", "--rate", "48000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = capture({"--quiet", "--retraces", retraces, "--from", "0:10", "--out", dir + "part.mkv",
               "--log", dir + "part.log"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<LogLine> log = readLog(dir + "part.log");
  ASSERT_FALSE(log.empty());
  const uint32_t r0 = log.front().retrace;
  ASSERT_EQ(log.back().retrace, 150u);

  r = runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", dir + "part.mkv", "-map", "0:v", "-f",
                  "rawvideo", "-pix_fmt", "rgb24", dir + "part.rgb", "-map", "0:a", "-f", "s16le",
                  "-c:a", "pcm_s16le", dir + "part.pcm"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> rgb = readBytes(dir + "part.rgb");
  ASSERT_EQ(rgb.size(), size_t(150 - r0 + 1) * 64000 * 3);
  for (uint32_t k = r0; k <= 150; ++k) {
    char name[40];
    std::snprintf(name, sizeof name, "/frame_%06u.png", k);
    const RgbPicture png = readPngRgb(dir + "frames" + name);
    ASSERT_EQ(png.rgb.size(), size_t(64000) * 3) << name;
    ASSERT_EQ(std::memcmp(png.rgb.data(), rgb.data() + size_t(k - r0) * 64000 * 3, 64000 * 3), 0)
        << "picture " << k - r0 << " of the master is not frame " << k;
  }
  const std::vector<uint8_t> wav = readBytes(dir + "frames/audio.wav");
  const std::vector<uint8_t> pcm = readBytes(dir + "part.pcm");
  const size_t start = 44 + size_t(r0) * 48000 / 70 * 4;
  ASSERT_EQ(pcm.size(), wav.size() - start);
  EXPECT_EQ(std::memcmp(pcm.data(), wav.data() + start, pcm.size()), 0);
}

}  // namespace
