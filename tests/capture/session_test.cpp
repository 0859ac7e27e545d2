// The session between the show and the outputs: where writing starts, one picture per retrace
// for the video outputs, audio aligned with the pictures, keys and failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture.h"
#include "capture_support.h"

namespace {

// Records what a video output would receive.
struct Recorded {
  std::vector<uint32_t> frames;        // retraces of drawn frames offered
  std::vector<uint8_t> pictureScreen;  // first screen byte of each picture
  std::vector<uint8_t> picturePalette; // red level of palette entry 0 of each picture
  std::vector<int16_t> audio;
  bool finished = false;
};

class RecordingSink : public CaptureSink {
 public:
  RecordingSink(Recorded* r, int failAtFrame = -1) : r_(r), failAtFrame_(failAtFrame) {}
  bool wantsPictures() const override { return true; }
  std::string frame(const DisplayFrame& frame) override {
    if (int(r_->frames.size()) == failAtFrame_) return "disk full";
    r_->frames.push_back(frame.retrace);
    return {};
  }
  std::string picture(const uint8_t* screen, const uint8_t* palette) override {
    r_->pictureScreen.push_back(screen[0]);
    r_->picturePalette.push_back(palette[0]);
    return {};
  }
  std::string audio(const int16_t* frames, int count) override {
    r_->audio.insert(r_->audio.end(), frames, frames + count * 2);
    return {};
  }
  std::string finish() override {
    r_->finished = true;
    return {};
  }

 private:
  Recorded* r_;
  int failAtFrame_;
};

// One retrace of a run: its audio (two frames, both samples = 100 x retrace + channel), the DAC
// after its callbacks (entry 0 red = `dac`), and a drawn frame unless `drawn` is false (screen
// byte 0 = retrace, palette entry 0 red = 40 + retrace, position as given).
struct Step {
  uint32_t retrace;
  bool drawn;
  uint32_t position;
  uint8_t dac;
};

struct ShowRun {
  CaptureSession session;
  Recorded rec;
  std::vector<bool> keys;  // what onRetrace answered, per step
};

void play(ShowRun& run, const std::vector<Step>& steps) {
  for (const Step& st : steps) {
    const int16_t audio[4] = {int16_t(100 * st.retrace), int16_t(100 * st.retrace + 1),
                              int16_t(100 * st.retrace), int16_t(100 * st.retrace + 1)};
    run.session.onAudio(audio, 2);
    std::vector<uint8_t> dac(768, 0);
    dac[0] = st.dac;
    run.keys.push_back(run.session.onRetrace(st.retrace, dac.data()));
    if (!st.drawn) continue;
    std::vector<uint8_t> screen(64000, uint8_t(st.retrace)), palette(768, 0);
    palette[0] = uint8_t(40 + st.retrace);
    run.session.onFrame(DisplayFrame{screen.data(), palette.data(), st.retrace, st.position});
  }
}

void openRun(ShowRun& run, const CaptureOptions& base, int failAtFrame = -1) {
  CaptureOptions o = base;
  o.quiet = true;
  ASSERT_EQ(run.session.open(o), "");
  run.session.addSink(std::make_unique<RecordingSink>(&run.rec, failAtFrame));
}

std::vector<int16_t> audioOf(std::vector<uint32_t> retraces) {
  std::vector<int16_t> a;
  for (uint32_t r : retraces)
    for (int i = 0; i < 2; ++i) {
      a.push_back(int16_t(100 * r));
      a.push_back(int16_t(100 * r + 1));
    }
  return a;
}

// The same runs on the show's thread alone and with a writer thread beside it: the outputs see
// the same calls in the same order.
class CaptureSessionThreads : public testing::TestWithParam<int> {
 protected:
  CaptureOptions options() const {
    CaptureOptions o;
    o.threads = GetParam();
    return o;
  }
};
INSTANTIATE_TEST_SUITE_P(Threads, CaptureSessionThreads, testing::Values(1, 2, 3));

TEST_P(CaptureSessionThreads, FullRunStartsAtRetraceZeroAndRepeatsPicturesForMissedRetraces) {
  ShowRun run;
  openRun(run, options());
  // Retrace 3 draws nothing (a scene loading, the DAC black at 0); retrace 4 neither, DAC 9.
  play(run, {{1, true, 0, 7}, {2, true, 5, 7}, {3, false, 9, 0}, {4, false, 9, 9}, {5, true, 12, 0}});
  ASSERT_EQ(run.session.finish(), "");
  EXPECT_EQ(run.rec.frames, (std::vector<uint32_t>{1, 2, 5}));
  // Picture k starts at retrace k: 0 is the black screen before the first frame; 3 and 4 keep
  // frame 2's screen under the DAC those retraces left.
  EXPECT_EQ(run.rec.pictureScreen, (std::vector<uint8_t>{0, 1, 2, 2, 2, 5}));
  EXPECT_EQ(run.rec.picturePalette, (std::vector<uint8_t>{0, 41, 42, 0, 9, 45}));
  // The audio from the first retrace's on: audio frame 0 is the instant of picture 0.
  EXPECT_EQ(run.rec.audio, audioOf({1, 2, 3, 4, 5}));
  EXPECT_TRUE(run.rec.finished);
  EXPECT_EQ(run.session.framesWritten(), 3u);
}

TEST_P(CaptureSessionThreads, FromStartsAtTheFirstFrameAtOrPastThePositionAndStays) {
  ShowRun run;
  CaptureOptions o = options();
  o.hasFrom = true;
  o.from = 1024;
  openRun(run, o);
  // Positions 1000, 1023, 1024 (start at retrace 3), then back to 3 (the song restarting) and on.
  play(run, {{1, true, 1000, 0}, {2, true, 1023, 0}, {3, true, 1024, 0}, {4, true, 3, 0},
             {5, false, 0, 1}, {6, true, 4, 0}});
  ASSERT_EQ(run.session.finish(), "");
  EXPECT_EQ(run.rec.frames, (std::vector<uint32_t>{3, 4, 6}));
  EXPECT_EQ(run.rec.pictureScreen, (std::vector<uint8_t>{3, 4, 4, 6}));
  EXPECT_EQ(run.rec.picturePalette, (std::vector<uint8_t>{43, 44, 1, 46}));
  // Picture 0 is retrace 3's frame, shown from retrace 3 on: the audio starts with what is mixed
  // after it (retrace 4's share).
  EXPECT_EQ(run.rec.audio, audioOf({4, 5, 6}));
}

TEST_P(CaptureSessionThreads, FromNeverReachedIsAFailure) {
  ShowRun run;
  CaptureOptions o = options();
  o.hasFrom = true;
  o.from = 5000;
  openRun(run, o);
  play(run, {{1, true, 10, 0}, {2, true, 20, 0}});
  const std::string err = run.session.finish();
  EXPECT_NE(err.find("19:136"), std::string::npos) << err;
  EXPECT_TRUE(run.rec.frames.empty());
  EXPECT_TRUE(run.rec.audio.empty());
}

TEST_P(CaptureSessionThreads, KeyArrivesAtTheGivenRetraceAndStays) {
  ShowRun run;
  CaptureOptions o = options();
  o.keyAt = 3;
  openRun(run, o);
  play(run, {{1, true, 0, 0}, {2, true, 0, 0}, {3, true, 0, 0}, {4, true, 0, 0}});
  ASSERT_EQ(run.session.finish(), "");
  EXPECT_EQ(run.keys, (std::vector<bool>{false, false, true, true}));
}

TEST(CaptureSession, AFailedOutputEndsTheShowLikeAKeyAndIsReported) {
  ShowRun run;
  openRun(run, CaptureOptions{}, /*failAtFrame=*/2);
  play(run, {{1, true, 0, 0}, {2, true, 0, 0}, {3, true, 0, 0}, {4, true, 0, 0}, {5, true, 0, 0}});
  EXPECT_EQ(run.keys, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(run.session.finish(), "disk full");
  EXPECT_EQ(run.rec.frames, (std::vector<uint32_t>{1, 2}));  // nothing offered after the failure
  EXPECT_EQ(run.rec.audio, audioOf({1, 2, 3}));
  EXPECT_TRUE(run.rec.finished);  // the outputs are still completed
}

TEST(CaptureSession, AFailureOnTheWriterThreadEndsTheShowSoonAndIsReported) {
  ShowRun run;
  CaptureOptions o;
  o.threads = 2;
  openRun(run, o, /*failAtFrame=*/2);
  // The show's thread learns of the failure once the writer reaches it, at most a queue's length
  // of events later; from then on every retrace asks for the key.
  std::vector<Step> steps;
  for (uint32_t r = 1; r <= 400; ++r) steps.push_back({r, true, 0, 0});
  play(run, steps);
  const auto firstKey = std::find(run.keys.begin(), run.keys.end(), true);
  ASSERT_NE(firstKey, run.keys.end()) << "the show was not asked to end";
  EXPECT_TRUE(std::all_of(firstKey, run.keys.end(), [](bool k) { return k; }));
  EXPECT_EQ(run.session.finish(), "disk full");
  EXPECT_EQ(run.rec.frames, (std::vector<uint32_t>{1, 2}));  // nothing offered after the failure
  EXPECT_EQ(run.rec.audio, audioOf({1, 2, 3}));
  EXPECT_TRUE(run.rec.finished);
}

}  // namespace
