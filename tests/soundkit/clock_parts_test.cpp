// The parts of the real-time clock on their own: the heard-frame estimator against a simulated
// output, the MusicInfo hand-over under a concurrent writer, the event ring, output formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "soundkit/kit_internal.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// An output that consumes `rate` frames a second from time 0 and asks for a buffer of `buffer`
// frames while the one before it plays: buffer n is asked for at n x buffer / rate, late by
// delayNs(n). It reports frames handed over less one buffer as the frame heard.
struct SimulatedOutput {
  int rate = 44100;
  int buffer = 1024;
  int64_t (*delayNs)(uint64_t n) = [](uint64_t) { return int64_t(0); };

  int64_t askNs(uint64_t n) const {
    return int64_t(n * uint64_t(buffer) * 1'000'000'000ull / uint64_t(rate)) + delayNs(n);
  }
  double truth(int64_t t) const { return std::max(0.0, double(t) * rate / 1e9 - buffer); }
};

struct Trace {
  std::vector<double> estimate;  // per millisecond
  std::vector<double> truth;
  std::vector<double> crossingsMs;  // when the estimate passed each retrace's frame
};

Trace follow(const SimulatedOutput& out, int64_t untilNs, int64_t stallFromNs = INT64_MAX) {
  kit::HeardClock clock(out.rate, 2 * out.buffer);
  Trace trace;
  uint64_t next = 0;
  int64_t anchorFrame = 0, anchorNs = 0;
  bool anchored = false;
  uint64_t retrace = 1;
  for (int64_t t = 0; t <= untilNs; t += kMs) {
    while (out.askNs(next) <= t && out.askNs(next) < stallFromNs) {
      anchorFrame = int64_t(next * uint64_t(out.buffer)) - out.buffer;
      anchorNs = out.askNs(next);
      anchored = true;
      ++next;
    }
    if (!anchored) continue;
    const double e = clock.update(anchorFrame, anchorNs, t);
    trace.estimate.push_back(e);
    trace.truth.push_back(out.truth(t));
    while (double(kit::retraceFrame(retrace, out.rate)) <= e) {
      trace.crossingsMs.push_back(double(t) / kMs);
      ++retrace;
    }
  }
  return trace;
}

TEST(HeardClock, FollowsSteadyAndJitteredOutputsWithoutShakingTheRetraces) {
  struct Case {
    const char* name;
    int64_t (*delay)(uint64_t);
  };
  const Case cases[] = {
      {"steady", [](uint64_t) { return int64_t(0); }},
      // Pairs of requests in a burst: every other one 10 ms late.
      {"bursts", [](uint64_t n) { return (n % 2) ? 10 * kMs : int64_t(0); }},
      // Irregular lateness up to 8 ms.
      {"jitter", [](uint64_t n) { return int64_t((n * 7919u) % 9u) * kMs; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedOutput out;
    out.delayNs = c.delay;
    const Trace t = follow(out, 6000 * kMs);
    for (size_t i = 1; i < t.estimate.size(); ++i) ASSERT_GE(t.estimate[i], t.estimate[i - 1]);
    // After settling, within 12 ms of the sound.
    for (size_t i = 500; i < t.estimate.size(); ++i)
      ASSERT_NEAR(t.estimate[i], t.truth[i], 0.012 * out.rate) << "at " << i << " ms";
    // Retraces 1/70 s apart, give or take the 1 ms step of the simulation and a little drift.
    ASSERT_GT(t.crossingsMs.size(), 400u);
    for (size_t i = 40; i < t.crossingsMs.size(); ++i)
      ASSERT_NEAR(t.crossingsMs[i] - t.crossingsMs[i - 1], 1000.0 / 70.0, 3.0) << "retrace " << i;
    EXPECT_NEAR(double(t.crossingsMs.size()), 70.0 * 6.0, 3.0);
  }
}

TEST(HeardClock, StopsWhenTheOutputStopsAsking) {
  SimulatedOutput out;
  const int64_t stall = 1000 * kMs;
  const Trace t = follow(out, 3000 * kMs, stall);
  const double lastAnchor =
      std::floor(double(stall) * out.rate / 1e9 / out.buffer) * out.buffer - out.buffer;
  EXPECT_LE(t.estimate.back(), lastAnchor + 2 * out.buffer);
  EXPECT_GE(t.estimate.back(), lastAnchor);
}

TEST(HeardClock, JumpsWhenFarOffAndNeverGoesBack) {
  kit::HeardClock clock(48000, 2048);
  EXPECT_DOUBLE_EQ(clock.update(-1024, 0, 0), 0.0) << "nothing heard before the first buffer";
  EXPECT_LT(clock.update(0, 10 * kMs, 10 * kMs), 48.0) << "the sound has only just begun";
  // The output reports a second more than expected: far off, so the estimate jumps.
  const double jumped = clock.update(48000 + 960, 20 * kMs, 20 * kMs);
  EXPECT_DOUBLE_EQ(jumped, 48960.0);
  // Then a second less: the estimate holds rather than going back.
  EXPECT_DOUBLE_EQ(clock.update(960, 21 * kMs, 21 * kMs), jumped);
}

TEST(SeqBox, AReaderNeverSeesHalfOfOneRecordAndHalfOfAnother) {
  kit::SeqBox<MusicInfo> box;
  constexpr int kWrites = 200000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    MusicInfo info;
    for (int n = 1; n <= kWrites; ++n) {
      int32_t words[sizeof(MusicInfo) / 4];
      for (int32_t& w : words) w = n;
      std::memcpy(&info, words, sizeof(info));
      std::lock_guard<std::mutex> lock(box.writer());
      box.publish(info);
    }
    done = true;
  });
  int reads = 0, distinct = 0, last = -1;
  while (!done.load() || reads == 0) {
    MusicInfo info;
    box.read(&info);
    int32_t words[sizeof(MusicInfo) / 4];
    std::memcpy(words, &info, sizeof(info));
    for (int32_t w : words) ASSERT_EQ(w, words[0]) << "torn after " << reads << " reads";
    ASSERT_GE(words[0], last) << "went back";
    if (words[0] != last) ++distinct, last = words[0];
    ++reads;
  }
  writer.join();
  EXPECT_GT(distinct, 1);
}

TEST(EventRing, KeepsOrderAcrossThreadsAndCountsWhatItDrops) {
  kit::EventRing small(4);
  kit::Event e;
  for (int i = 0; i < 3; ++i) {
    e.frame = uint64_t(i);
    ASSERT_TRUE(small.push(e));
  }
  e.frame = 99;
  EXPECT_FALSE(small.push(e));
  EXPECT_EQ(small.dropped(), 1u);
  for (uint64_t i = 0; i < 3; ++i) {
    ASSERT_NE(small.front(), nullptr);
    EXPECT_EQ(small.front()->frame, i);
    small.pop();
  }
  EXPECT_EQ(small.front(), nullptr);

  kit::EventRing ring(16);
  constexpr uint64_t kCount = 100000;
  std::thread producer([&] {
    kit::Event ev;
    for (uint64_t i = 0; i < kCount;) {
      ev.frame = i;
      ev.info.row = int(i % 64);
      if (ring.push(ev))
        ++i;
      else
        std::this_thread::yield();
    }
  });
  uint64_t expected = 0;
  while (expected < kCount) {
    const kit::Event* got = ring.front();
    if (got == nullptr) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(got->frame, expected);
    ASSERT_EQ(got->info.row, int(expected % 64));
    ring.pop();
    ++expected;
  }
  producer.join();
}

TEST(OutputFormat, ConvertsSixteenBitStereoToEachMode) {
  const int16_t in[] = {-32768, 32767, -1, 0, 256, -257, 1000, 1001};
  struct Case {
    int channels, bits;
    std::vector<int> out;  // expected values, unsigned bytes for 8-bit
  };
  const Case cases[] = {
      {2, 16, {-32768, 32767, -1, 0, 256, -257, 1000, 1001}},
      {1, 16, {-1, -1, -1, 1000}},                     // (l + r) >> 1, rounded down
      {2, 8, {0, 255, 127, 128, 129, 126, 131, 131}},  // (s >> 8) + 128
      {1, 8, {127, 127, 127, 131}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
    SoundFormat f;
    f.channels = c.channels;
    f.bits = c.bits;
    uint8_t raw[32] = {};
    kit::convertFrames(in, 4, f, raw);
    for (size_t i = 0; i < c.out.size(); ++i) {
      int v;
      if (c.bits == 8) {
        v = raw[i];
      } else {
        int16_t s;
        std::memcpy(&s, raw + 2 * i, 2);
        v = s;
      }
      EXPECT_EQ(v, c.out[i]) << "value " << i;
    }
  }
}

}  // namespace
