// The file outputs on synthetic frames: PNG frames, WAV audio, raw screens and the frame log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "capture.h"
#include "capture_support.h"

namespace {

// Every test starts from these options with only quiet set. The rest keep their defaults, and
// feed() is handed o.rate from them.
CaptureOptions quietOptions() {
  CaptureOptions o;
  o.quiet = true;
  return o;
}

// Feeds retraces first..last the way the virtual clock does (audio, retrace, frame), a drawn
// synthetic frame for each, the music position being 10 x retrace.
void feed(CaptureSession& s, uint32_t first, uint32_t last, int rate) {
  // The bounds are inclusive, so first > last feeds nothing. The WAV test relies on this: feed(s,
  // 1, 0, rate) leaves a capture with no audio and no frames.
  for (uint32_t r = first; r <= last; ++r) {
    const std::vector<int16_t> audio = retraceAudio(r, rate);
    // The buffer interleaves two channels, so half its length is the count of stereo sample frames
    // handed over.
    s.onAudio(audio.data(), int(audio.size() / 2));
    const SyntheticFrame f = syntheticFrame(r);
    s.onRetrace(r, f.palette.data());
    // The position passed here, 10 x retrace, is what the from option is compared with. For
    // example, from = 30 first matches at retrace 3.
    s.onFrame(f.record(r, r * 10));
  }
}

std::string frameName(uint32_t retrace) {
  char name[32];
  // The name is padded to six digits, so retrace 5 gives frame_000005.png. The tests use this to
  // name the file the session is expected to have written.
  std::snprintf(name, sizeof name, "frame_%06u.png", retrace);
  return name;
}

// On the show's thread, and compressed by a pool of threads beside it.
TEST(CapturePng, FramesReadBackWithThePaletteColours) {
  // The single-threaded writer and the pool of three must produce byte-identical pictures.
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string dir = freshDir() + "frames";
    CaptureOptions o = quietOptions();
    o.out = dir;
    o.kind = CaptureKind::kFrames;
    o.threads = threads;
    CaptureSession s;
    ASSERT_EQ(s.open(o), "");
    feed(s, 1, 3, o.rate);
    ASSERT_EQ(s.finish(), "");
    // Each written frame is named after its retrace number, so retraces 1..3 give three files.
    for (uint32_t r = 1; r <= 3; ++r) {
      const RgbPicture pic = readPngRgb(dir + "/" + frameName(r));
      ASSERT_EQ(pic.width, 320) << r;
      ASSERT_EQ(pic.height, 200);
      const std::vector<uint8_t> want = expectedRgb(syntheticFrame(r));
      ASSERT_EQ(pic.rgb.size(), want.size());
      size_t wrong = 0;
      // Mismatching bytes are counted rather than stopping at the first, so a failure reports how
      // much of the picture is wrong.
      for (size_t i = 0; i < want.size(); ++i) wrong += pic.rgb[i] != want[i];
      EXPECT_EQ(wrong, 0u) << "retrace " << r;
    }
    // Retraces 0 and 4 were never fed, so neither name may exist.
    EXPECT_FALSE(fileExists(dir + "/" + frameName(0)));
    EXPECT_FALSE(fileExists(dir + "/" + frameName(4)));
  }
}

TEST(CapturePng, AFrameThatCannotBeWrittenIsReported) {
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string dir = freshDir();
    // Writing frame 5 then fails because its name is taken by a folder. force is needed because
    // open otherwise refuses an existing frame name, as the test below shows.
    ASSERT_EQ(::mkdir((dir + frameName(5)).c_str(), 0755), 0);  // a folder in the file's place
    CaptureOptions o = quietOptions();
    o.out = dir;
    o.kind = CaptureKind::kFrames;
    o.force = true;
    o.threads = threads;
    CaptureSession s;
    ASSERT_EQ(s.open(o), "");
    // Forty retraces keep frames arriving well after the failed one. The error must still survive
    // to finish() with every pool size.
    feed(s, 1, 40, o.rate);
    const std::string err = s.finish();
    EXPECT_NE(err.find(frameName(5)), std::string::npos) << err;
    // Frame 4 was written before the failure, so the frames before it stay on disk.
    EXPECT_TRUE(fileExists(dir + frameName(4)));
  }
}

TEST(CapturePng, EveryNthWrittenFrameFromTheFirstWritten) {
  const struct {
    uint32_t every;
    bool hasFrom;
    uint32_t from;  // position = 10 x retrace in feed()
    std::vector<uint32_t> written;
  } cases[] = {
      {1, false, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {3, false, 0, {1, 4, 7, 10}},
      {4, true, 35, {4, 8}},
      {20, false, 0, {1}},
  };
  // Worked case: every 4 from 35 starts at retrace 4, the first whose position (40) reaches 35,
  // then writes 8. The next, 12, is beyond the ten fed. With every 20, only retrace 1 falls within
  // 1..10.
  for (const auto& c : cases) {
    const std::string dir = freshDir();
    CaptureOptions o = quietOptions();
    o.out = dir;
    o.kind = CaptureKind::kFrames;
    o.threads = c.every == 3 ? 3 : 1;  // the pool keeps the choice of frames
    o.every = c.every;
    o.hasFrom = c.hasFrom;
    o.from = c.from;
    CaptureSession s;
    ASSERT_EQ(s.open(o), "");
    feed(s, 1, 10, o.rate);
    ASSERT_EQ(s.finish(), "");
    // Retraces 0 and 11 are also checked; they were never fed, so they must be absent in every
    // case.
    for (uint32_t r = 0; r <= 11; ++r) {
      const bool want = std::find(c.written.begin(), c.written.end(), r) != c.written.end();
      EXPECT_EQ(fileExists(dir + frameName(r)), want) << "every " << c.every << ", retrace " << r;
    }
  }
}

TEST(CapturePng, EarlierFramesAreNotWrittenOverWithoutForce) {
  const std::string dir = freshDir();
  {
    // "an earlier frame" is 16 bytes, which is the size checked below to prove the refusal left it
    // untouched.
    std::ofstream(dir + frameName(2)) << "an earlier frame";
  }
  CaptureOptions o = quietOptions();
  o.out = dir;
  o.kind = CaptureKind::kFrames;
  CaptureSession refused;
  const std::string err = refused.open(o);
  EXPECT_NE(err.find(frameName(2)), std::string::npos) << err;
  // The refusal names both the clashing file and the option that would allow overwriting it.
  EXPECT_NE(err.find("--force"), std::string::npos) << err;
  EXPECT_FALSE(fileExists(dir + "audio.wav"));  // nothing made
  EXPECT_EQ(readBytes(dir + frameName(2)).size(), 16u);

  o.force = true;
  CaptureSession forced;
  ASSERT_EQ(forced.open(o), "");
  feed(forced, 1, 2, o.rate);
  ASSERT_EQ(forced.finish(), "");
  // With force the same name now holds a real 320-wide PNG in place of the text.
  EXPECT_EQ(readPngRgb(dir + frameName(2)).width, 320);
}

TEST(CapturePng, AFileWhereTheDirectoryShouldBeIsRefused) {
  const std::string path = freshDir() + "notadir";
  { std::ofstream(path) << "x"; }
  CaptureOptions o = quietOptions();
  // The output path runs through a regular file, so the directory check must fail. It has to fail
  // before the log named beside it is created.
  o.out = path + "/";
  o.kind = CaptureKind::kFrames;
  o.log = path + ".log";
  CaptureSession s;
  EXPECT_NE(s.open(o).find("not a directory"), std::string::npos);
  EXPECT_FALSE(fileExists(o.log)) << "a refused capture left its log behind";
}

// "digits digits 8-lowercase-hex", nothing else.
bool logLineShape(const std::string& line) {
  // Two fields of one or more decimal digits, each followed by a single space, then exactly eight
  // hex digits. For example, "3 30 0a1b2c3d" passes, while "3 30 0A1B2C3D" and "3  30 0a1b2c3d"
  // fail.
  size_t i = 0;
  for (int field = 0; field < 2; ++field) {
    const size_t start = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    // This rejects an empty field, a line that ends inside the fields, and any separator other
    // than one space.
    if (i == start || i >= line.size() || line[i] != ' ') return false;
    ++i;
  }
  // i cannot pass line.size() here, since the check above made sure a space stood at i before
  // stepping over it.
  if (line.size() - i != 8) return false;
  for (; i < line.size(); ++i)
    if (!((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f'))) return false;
  return true;
}

// These read WAV header fields, which are stored little-endian.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(CaptureWav, HeaderLengthAndSamples) {
  for (const int rate : {44100, 48000, 22050}) {
    for (const uint32_t retraces : {0u, 1u, 70u, 143u}) {
      const std::string path = freshDir() + "sound.wav";
      CaptureOptions o = quietOptions();
      o.out = path;
      o.kind = CaptureKind::kWav;
      o.rate = rate;
      CaptureSession s;
      ASSERT_EQ(s.open(o), "");
      feed(s, 1, retraces, rate);
      ASSERT_EQ(s.finish(), "");

      const std::vector<uint8_t> b = readBytes(path);
      // One second is 70 retraces, and the whole count is floored once. For example, 1 retrace at
      // 48000 Hz gives 685 frames, and 143 at 44100 Hz gives 90090.
      const uint64_t frames = uint64_t(retraces) * uint64_t(rate) / 70;  // no drift, no gap
      // The 44-byte header is followed by 4 bytes per frame: two channels of 16-bit samples.
      ASSERT_EQ(b.size(), 44 + frames * 4) << rate << " Hz, " << retraces << " retraces";
      EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
      // The RIFF size counts everything after its own 8-byte chunk header.
      EXPECT_EQ(le32(b, 4), b.size() - 8);
      EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
      EXPECT_EQ(le32(b, 16), 16u);
      EXPECT_EQ(le16(b, 20), 1);   // PCM
      EXPECT_EQ(le16(b, 22), 2);   // stereo
      EXPECT_EQ(le32(b, 24), uint32_t(rate));
      // The byte rate is rate x 4 and the block alignment 4, both from 2 channels x 2 bytes.
      EXPECT_EQ(le32(b, 28), uint32_t(rate) * 4);
      EXPECT_EQ(le16(b, 32), 4);
      EXPECT_EQ(le16(b, 34), 16);
      EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
      EXPECT_EQ(le32(b, 40), frames * 4);
      size_t wrong = 0;
      for (uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
          wrong += int16_t(le16(b, 44 + f * 4 + c * 2)) != audioSample(f, c);
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST(CaptureWav, ExistingFileIsKeptWithoutForce) {
  const std::string path = freshDir() + "sound.wav";
  { std::ofstream(path) << "mine"; }
  CaptureOptions o = quietOptions();
  o.out = path;
  o.kind = CaptureKind::kWav;
  CaptureSession s;
  const std::string err = s.open(o);
  EXPECT_NE(err.find("already exists"), std::string::npos) << err;
  // "mine" is 4 bytes; the refused open must not have truncated it.
  EXPECT_EQ(readBytes(path).size(), 4u);

  o.force = true;
  CaptureSession forced;
  ASSERT_EQ(forced.open(o), "");
  feed(forced, 1, 2, o.rate);
  ASSERT_EQ(forced.finish(), "");
  // 630 frames a retrace at the default rate is 44100 / 70. The file is 44 + 2 x 630 x 4 = 5084
  // bytes.
  EXPECT_EQ(readBytes(path).size(), 44u + 2 * 630 * 4);
}

TEST(CaptureRaw, ScreensBackToBackFromTheFirstWrittenFrame) {
  const std::string path = freshDir() + "screens.raw";
  CaptureOptions o = quietOptions();
  o.out = path;
  o.kind = CaptureKind::kRaw;
  o.hasFrom = true;
  o.from = 30;  // retrace 3 on
  CaptureSession s;
  ASSERT_EQ(s.open(o), "");
  feed(s, 1, 7, o.rate);
  ASSERT_EQ(s.finish(), "");
  // The frames counted are retraces 3 through 7, all at or past position 30.
  EXPECT_EQ(s.framesWritten(), 5u);
  const std::vector<uint8_t> b = readBytes(path);
  // 64000 is 320 x 200 one-byte pixels. The raw file has no header, so screen n starts at n x
  // 64000.
  ASSERT_EQ(b.size(), 5u * 64000);
  for (uint32_t r = 3; r <= 7; ++r)
    EXPECT_EQ(std::memcmp(b.data() + (r - 3) * 64000, syntheticFrame(r).screen.data(), 64000), 0)
        << "retrace " << r;
}

TEST(CaptureLog, OneLinePerFrameWithCrcOfScreenThenPalette) {
  const std::string dir = freshDir();
  CaptureOptions o = quietOptions();
  // Only the log is asked for; no picture or sound output is set.
  o.log = dir + "frames.log";
  CaptureSession s;
  ASSERT_EQ(s.open(o), "");
  feed(s, 1, 12, o.rate);
  ASSERT_EQ(s.finish(), "");

  std::ifstream in(o.log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(text.empty());
  // The last line must end with a newline too.
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 12u);
  for (uint32_t r = 1; r <= 12; ++r) {
    const SyntheticFrame f = syntheticFrame(r);
    std::vector<uint8_t> both(f.screen);
    both.insert(both.end(), f.palette.begin(), f.palette.end());
    // crc32(0, Z_NULL, 0) is zlib's starting value. The checksum covers the 64000 screen bytes
    // followed by the palette bytes.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), both.data(), uInt(both.size()));
    char want[48];
    // %08lx pads to eight lowercase hex digits. For example, retrace 12 gives "12 120 " followed
    // by the checksum.
    std::snprintf(want, sizeof want, "%u %u %08lx", r, r * 10, crc);
    EXPECT_TRUE(logLineShape(lines[r - 1])) << lines[r - 1];
    EXPECT_EQ(lines[r - 1], want);
  }
}

TEST(CaptureLog, ExistingLogRefusedAndNothingElseMade) {
  const std::string dir = freshDir();
  { std::ofstream(dir + "frames.log") << "keep me\n"; }
  CaptureOptions o = quietOptions();
  o.log = dir + "frames.log";
  o.out = dir + "sound.wav";
  o.kind = CaptureKind::kWav;
  CaptureSession s;
  const std::string err = s.open(o);
  EXPECT_NE(err.find("frames.log"), std::string::npos) << err;
  // The log clash is found before the WAV is created, so no half-made output is left.
  EXPECT_FALSE(fileExists(dir + "sound.wav"));
  // "keep me\n" is 8 bytes, so the existing log is untouched.
  EXPECT_EQ(readBytes(dir + "frames.log").size(), 8u);
}

}  // namespace
