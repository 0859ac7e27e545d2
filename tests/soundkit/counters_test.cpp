// The real-time counters: the rules on their own (tables of calls and the counts they give), then
// each counter counting on the real-time clock: an output that stalls for some buffers is one
// underrun, a frame that sleeps past its retrace is one skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "kit_choice.h"
#include "paced_output.h"
#include "soundkit/soundkit.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kMs = 1'000'000;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

TEST(RealtimeCounters, LateMixingAndLongGapsAreUnderruns) {
  // 1000 frames at 50000 Hz = 20 ms a buffer.
  struct Call {
    int64_t callMs, mixMs;  // when the device called, how long the mixing took
    int latencyFrames;
  };
  struct Case {
    const char* label;
    std::vector<Call> calls;
    uint64_t underruns;
    uint32_t maxMixUs;
  };
  const Case cases[] = {
      {"on time", {{0, 3, 1000}, {20, 4, 1000}, {40, 2, 1000}, {60, 3, 1000}}, 0, 4000},
      {"mixing takes the whole latency, not more", {{0, 20, 1000}, {20, 5, 1000}}, 0, 20000},
      {"mixing past the latency", {{0, 3, 1000}, {20, 21, 1000}, {41, 3, 1000}}, 1, 21000},
      {"a longer latency leaves more time", {{0, 35, 2000}, {20, 3, 2000}}, 0, 35000},
      {"no latency told: the buffer's own length", {{0, 19, 0}, {20, 21, 0}}, 1, 21000},
      {"a gap of a buffer and a half is jitter", {{0, 1, 1000}, {30, 1, 1000}, {50, 1, 1000}}, 0, 1000},
      {"a longer gap ran the device dry", {{0, 1, 1000}, {31, 1, 1000}, {51, 1, 1000}}, 1, 1000},
      {"a stall of four buffers, then catching up",
       {{0, 1, 1000}, {20, 1, 1000}, {100, 1, 1000}, {101, 1, 1000}, {102, 1, 1000}, {120, 1, 1000}},
       1, 1000},
      {"late and after a gap: one buffer, one underrun", {{0, 1, 1000}, {40, 25, 1000}}, 1, 25000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RealtimeCounters counters;
    counters_reset(&counters);
    const int64_t base = 5'000 * kMs;
    for (const Call& call : c.calls)
      counters_buffer_mixed(&counters, base + call.callMs * kMs, base + (call.callMs + call.mixMs) * kMs,
                            1000, 50000, call.latencyFrames);
    const RealtimeStats s = counters_snapshot(&counters);
    EXPECT_EQ(s.underruns, c.underruns);
    EXPECT_EQ(s.maxMixUs, c.maxMixUs);
    EXPECT_EQ(s.frames, 0u);
    EXPECT_EQ(s.skipped, 0u);
  }
}

TEST(RealtimeCounters, RetracesWithoutATimelyFrameAreSkips) {
  struct Frame {
    uint32_t tick, retracesAtShow;
    bool breakBefore;  // a scene load before this frame
    int drawUs;
  };
  struct Case {
    const char* label;
    std::vector<Frame> frames;
    uint64_t skipped;
    uint32_t maxDrawUs;
  };
  const Case cases[] = {
      {"every retrace in time", {{1, 1, false, 900}, {2, 2, false, 1200}, {3, 3, false, 800}}, 0, 1200},
      {"one retrace without a frame", {{1, 1, false, 900}, {3, 3, false, 900}}, 1, 900},
      {"a frame shown after the next retrace", {{1, 1, false, 900}, {2, 3, false, 15000}, {3, 3, false, 900}},
       1, 15000},
      {"a frame two retraces late: its own and the one it hid",
       {{1, 1, false, 900}, {2, 4, false, 30000}, {4, 4, false, 900}}, 2, 30000},
      {"a scene load is no skip", {{1, 1, false, 900}, {250, 250, true, 900}, {251, 251, false, 900}}, 0, 900},
      {"the first frame after a load can still be late",
       {{7, 7, false, 900}, {90, 91, true, 16000}, {91, 91, false, 900}}, 1, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RealtimeCounters counters;
    counters_reset(&counters);
    for (const Frame& f : c.frames) {
      if (f.breakBefore) counters_frame_break(&counters);
      counters_frame_drawn(&counters, f.tick, f.retracesAtShow, int64_t(f.drawUs) * 1000);
    }
    const RealtimeStats s = counters_snapshot(&counters);
    EXPECT_EQ(s.frames, c.frames.size());
    EXPECT_EQ(s.skipped, c.skipped);
    EXPECT_EQ(s.maxDrawUs, c.maxDrawUs);
    EXPECT_EQ(s.underruns, 0u);
  }
}

TEST(RealtimeCounters, StatsLineAndFile) {
  RealtimeStats s;
  s.frames = 12345;
  s.skipped = 3;
  s.underruns = 1;
  s.maxDrawUs = 2100;
  s.maxMixUs = 950;
  s.latencyMs = 23;
  EXPECT_EQ(realtimeStatsLine(s),
            "frames=12345 skipped=3 underruns=1 max_draw_us=2100 max_mix_us=950 latency_ms=23");
  const std::string path =
      (std::filesystem::temp_directory_path() / ("counters-" + std::to_string(::getpid()))).string();
  ASSERT_TRUE(realtimeStatsWrite(s, path));
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(std::string(line), realtimeStatsLine(s) + "\n");
  std::string why;
  EXPECT_FALSE(realtimeStatsWrite(s, "/nonexistent-folder/stats.txt", &why));
  EXPECT_EQ(why.rfind("cannot create /nonexistent-folder/stats.txt", 0), 0u) << why;
  // The latency in whole milliseconds, rounded to the nearest.
  RealtimeCounters counters;
  counters_reset(&counters);
  for (const auto& [frames, rate, ms] : {std::tuple{1024, 44100, 23u}, {1024, 48000, 21u},
                                         {22050, 44100, 500u}, {0, 44100, 0u}}) {
    counters_set_latency(&counters, frames, rate);
    EXPECT_EQ(counters_snapshot(&counters).latencyMs, ms) << frames << " at " << rate;
  }
}

class CountersOnTheClock : public ::testing::Test {
 protected:
  void SetUp() override {
    soundUseClock(kittest::realtimeClock());
    kittest::useKitOutputs();
    soundSetDefaults();
  }
  void TearDown() override {
    soundClose();
    soundUseOutput(kSoundDeviceOutput, nullptr);
    kittest::useKitOutputs();
  }
};

TEST_F(CountersOnTheClock, AnOutputThatStallsIsOneUnderrun) {
  // 4096 frames at 44100 Hz, the output one buffer from the ear: 93 ms a buffer, so a busy
  // machine's late wake-ups stay well inside the half buffer of margin; the stall is four buffers.
  kittest::PacedOutput output("Stalling output", 4096, 8, 4);
  soundUseOutput(kSoundDeviceOutput, &output);
  soundSettings()->device = kSoundDeviceOutput;
  soundSettings()->bufferFrames = 4096;
  ASSERT_EQ(soundInit(), kSoundOk);
  while (output.calls() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(soundClose(), kSoundOk);
  const RealtimeStats s = counters_snapshot(soundCounters());
  ASSERT_GE(output.lateCalls(), 1u) << "the stall itself";
  EXPECT_EQ(s.underruns, output.lateCalls());
  EXPECT_EQ(s.latencyMs, 93u);
  EXPECT_GT(s.maxMixUs, 0u);
  EXPECT_LT(s.maxMixUs, 93000u);
  EXPECT_EQ(s.frames, 0u);

  // The next soundInit starts from zero; an output that keeps time has none (and one that was
  // held up by the machine has the calls it made late).
  kittest::PacedOutput steady("Steady output", 4096);
  soundUseOutput(kSoundDeviceOutput, &steady);
  ASSERT_EQ(soundInit(), kSoundOk);
  while (steady.calls() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(soundClose(), kSoundOk);
  EXPECT_EQ(counters_snapshot(soundCounters()).underruns, steady.lateCalls());
}

TEST_F(CountersOnTheClock, AFrameThatSleepsPastItsRetraceIsOneSkip) {
  // A frame loop on the clock's retraces (No Sound keeps the time): wait for a retrace, draw,
  // show; frame 20 takes a retrace and a half.
  soundSettings()->device = kSoundDeviceNone;
  ASSERT_EQ(soundInit(), kSoundOk);
  ASSERT_EQ(retraceStart(17045, nullptr, nullptr, nullptr), kSoundOk);
  RealtimeCounters* counters = soundCounters();
  // The timer thread keeps its retraces in real time where the system allows it; the loop runs
  // the same way, so that on a loaded machine only the planned frame comes late.
  std::thread loop([counters] {
    soundRaiseThread(ThreadUrgency::kRealtime);
    uint32_t last = soundRetraces();
    for (int frame = 0; frame < 40; ++frame) {
      uint32_t tick;
      while ((tick = soundRetraces()) == last) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const int64_t start = nowNs();
      if (frame == 20) std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 * 3 / 2 / 70));
      counters_frame_drawn(counters, tick, soundRetraces(), nowNs() - start);
      last = tick;
    }
  });
  loop.join();
  ASSERT_EQ(soundClose(), kSoundOk);
  const RealtimeStats s = counters_snapshot(counters);
  EXPECT_EQ(s.frames, 40u);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_GE(s.maxDrawUs, 21000u);
}

}  // namespace
