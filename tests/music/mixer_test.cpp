// Mixer: loops, release into the second loop, saturation, volume ramps, interpolation, and the
// independence of the output from how the frames are asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "module_builder.h"
#include "music/music.h"

namespace {

// The output rate of every mixer here. A channel set to this rate advances exactly one sample byte
// per frame, which indicesHeard and the expected-output formulas rely on.
constexpr int kRate = 44100;

using MixerPtr = std::unique_ptr<Mixer, soundtest::MixerDeleter>;

// Wraps the mixer in a unique_ptr with MixerDeleter, so each test's mixer is destroyed even when
// an ASSERT returns early.
MixerPtr makeMixer(int channels = 4, MixerInterpolation i = MixerInterpolation::kLinear) {
  return MixerPtr(mixer_create(kRate, channels, i));
}

// The SampleInfo points into the vector's storage, so the vector must stay alive and unresized
// while a mixer plays it. The loop fields keep SampleInfo's defaults; tests set them where they
// want loops.
SampleInfo sampleOf(const std::vector<uint8_t>& data) {
  SampleInfo s;
  s.data = data.data();
  s.type = 1;
  s.position = 1;
  s.length = uint32_t(data.size());
  return s;
}

// The output is interleaved stereo with two int16 per frame. The tests read the left side at out[2
// * f] and the right side at out[2 * f + 1].
std::vector<int16_t> render(Mixer* m, int frames) {
  std::vector<int16_t> out(2 * size_t(frames));
  mixer_render(m, out.data(), frames);
  return out;
}

// Left output of a full-level, hard-left channel for the sample value v at an integer position:
// the value centred and scaled to 16 bits, times the channel gain g (Q14).
int expectedLeft(int v, int g) { return ((v - 128) * 256 * g) >> 14; }

// The mixer's gain of a full-level channel on one side: a sample of 192 gives 64 x 256 = 2^14,
// so the output equals the gain.
int calibrate(int channels) {
  // 4000 bytes outlast the 1000 rendered frames at one byte per frame, so the sound is still
  // playing at frame 999.
  std::vector<uint8_t> d(4000, 192);
  MixerPtr m = makeMixer(channels);
  SampleInfo s = sampleOf(d);
  // Full level with pan 0 is the hard-left setting that expectedLeft models.
  mixer_channel_set_rate(m.get(), 0, kRate);
  mixer_channel_set_level(m.get(), 0, 65536, 0);
  mixer_channel_start(m.get(), 0, &s, 0);
  const std::vector<int16_t> out = render(m.get(), 1000);
  // This frame is read late, after the note's start ramp, so it holds the settled gain rather than
  // a ramped one.
  return out[2 * 999];
}

// Ramp data 128 + 8k, so every byte index gives a distinct level.
std::vector<uint8_t> staircase(int n) {
  // Neighbouring bytes differ by 8, so no two indices give the same output. With n = 16, index 0
  // is 64, index 8 is 128 and index 15 is 184, which stays inside 0..255 for any n up to 32.
  std::vector<uint8_t> d(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) d[size_t(k)] = uint8_t(128 + 8 * (k - n / 2));
  return d;
}

// Plays a sample hard left at exactly one byte per frame and returns the byte index heard at
// each frame from `from` on, decoded from the output.
std::vector<int> indicesHeard(Mixer* m, const std::vector<uint8_t>& d, int from, int frames) {
  // The gain comes from a separate 4-channel mixer, so m must also have 4 channels and play hard
  // left at one byte per frame for the outputs to match expectedLeft exactly.
  const int g = calibrate(4);
  const std::vector<int16_t> out = render(m, frames);
  std::vector<int> idx;
  for (int f = from; f < frames; ++f) {
    // The entry stays -1 when the output matches no byte, for example during the start ramp or in
    // silence. Entry i of the result belongs to frame from + i.
    int found = -1;
    for (int k = 0; k < int(d.size()); ++k)
      if (expectedLeft(d[size_t(k)], g) == out[2 * size_t(f)]) found = k;
    idx.push_back(found);
  }
  return idx;
}

// With the default rate the channel reads one byte per frame.
void startHardLeft(Mixer* m, int ch, const SampleInfo* s, uint32_t rate = kRate) {
  mixer_channel_set_rate(m, ch, rate);
  mixer_channel_set_level(m, ch, 65536, 0);
  mixer_channel_start(m, ch, s, 0);
}

}  // namespace

TEST(Mixer, CreationLimits) {
  // Each row gives the reason string the mixer is expected to report for that refusal.
  const struct {
    int rate, channels;
    const char* why;
  } refused[] = {
      {7999, 4, "mixing rate outside 8000..48000 Hz"},
      {48001, 4, "mixing rate outside 8000..48000 Hz"},
      {44100, 0, "channel count outside 1..32"},
      {44100, 33, "channel count outside 1..32"},
  };
  for (const auto& r : refused) {
    std::string why;
    // When an out-string is passed, the refusal reason is written into it.
    EXPECT_EQ(mixer_create(r.rate, r.channels, MixerInterpolation::kLinear, &why), nullptr);
    EXPECT_EQ(why, r.why) << r.rate << " Hz, " << r.channels << " channels";
    // Without the out-string the same input is still refused.
    EXPECT_EQ(mixer_create(r.rate, r.channels, MixerInterpolation::kLinear), nullptr)
        << "no place for the reason";
  }
  // Both ends of the rate range are accepted together with the largest channel count and sinc
  // interpolation.
  for (int rate : {8000, 48000}) {
    Mixer* m = mixer_create(rate, 32, MixerInterpolation::kSinc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mixer_rate(m), rate);
    mixer_destroy(m);
  }
}

TEST(Mixer, ForwardLoopRepeatsTheLoop) {
  const std::vector<uint8_t> d = staircase(16);
  SampleInfo s = sampleOf(d);
  // Loop type 1 repeats indices 4..7: loop1End is the first index after the loop.
  s.loop1Type = 1;
  s.loop1Start = 4;
  s.loop1End = 8;
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &s);
  // past the start ramp: frame f plays index 4 + (f - 8) % 4
  const std::vector<int> idx = indicesHeard(m.get(), d, 100, 140);
  // Frames 0..7 play indices 0..7, and frame 8 wraps back to 4. For example, frame 103 plays 4 +
  // (95 % 4) = 7.
  for (size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(idx[i], 4 + int(100 + i - 8) % 4) << "frame " << 100 + i;
  EXPECT_TRUE(mixer_channel_playing(m.get(), 0));
  // After 140 frames the position is 4 + (132 % 4) = 4, the index to be played next.
  EXPECT_EQ(mixer_channel_position(m.get(), 0), uint32_t(4 + (140 - 8) % 4));
}

TEST(Mixer, BackAndForthLoopTurnsAtBothEnds) {
  const std::vector<uint8_t> d = staircase(16);
  SampleInfo s = sampleOf(d);
  // Loop type 2 reverses direction at each end instead of wrapping.
  s.loop1Type = 2;
  s.loop1Start = 4;
  s.loop1End = 8;
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &s);
  // 0..7, then 7 6 5 4 4 5 6 7 7 6 ...: each end byte is heard twice at a turn
  const int cycle[8] = {7, 6, 5, 4, 4, 5, 6, 7};
  const std::vector<int> idx = indicesHeard(m.get(), d, 96, 136);
  // For example, frame 96 gives cycle[88 % 8] = cycle[0] = 7, and frame 100 gives cycle[4] = 4,
  // the start byte heard a second time.
  for (size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(idx[i], cycle[(96 + i - 8) % 8]) << "frame " << 96 + i;
}

TEST(Mixer, ReleaseGoesOnInTheSecondLoop) {
  const std::vector<uint8_t> d = staircase(16);
  SampleInfo s = sampleOf(d);
  // With loop mode 2, a release moves playback from the first loop on into the second.
  s.loopMode = 2;
  s.loop1Type = 1;
  s.loop1Start = 4;
  s.loop1End = 8;
  s.loop2Type = 1;
  s.loop2Start = 10;
  s.loop2End = 14;
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &s);
  render(m.get(), 100);  // index 4 + (100 - 8) % 4 = 4 comes next
  ASSERT_EQ(mixer_channel_position(m.get(), 0), 4u);
  // The release comes while index 4 is next. Playback runs on through the first loop's end (8, 9)
  // and then repeats 10..13.
  mixer_channel_release(m.get(), 0);
  // This call renders fresh frames from m, so index 0 of the result is the first frame after the
  // release. The mixer built inside indicesHeard does not touch m.
  const std::vector<int> idx = indicesHeard(m.get(), d, 0, 30);
  const std::vector<int> want = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 10, 11, 12, 13, 10};
  // Only the first 15 of the 30 decoded frames are checked.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(idx[i], want[i]) << "frame " << i;
  EXPECT_TRUE(mixer_channel_playing(m.get(), 0));
}

TEST(Mixer, ReleaseEndsTheSoundInOtherLoopModes) {
  // A constant 250 keeps any leftover sound visibly non-zero.
  const std::vector<uint8_t> d(64, 250);
  // In each of these modes, with both loops set over the whole sample, a release stops the channel
  // at once.
  for (int mode : {0, 1, 4, 5}) {
    SampleInfo s = sampleOf(d);
    s.loopMode = mode;
    s.loop1Type = 1;
    s.loop1Start = 0;
    s.loop1End = 64;
    s.loop2Type = 1;
    s.loop2Start = 0;
    s.loop2End = 64;
    MixerPtr m = makeMixer();
    startHardLeft(m.get(), 0, &s);
    render(m.get(), 200);
    mixer_channel_release(m.get(), 0);
    EXPECT_FALSE(mixer_channel_playing(m.get(), 0)) << "mode " << mode;
    const std::vector<int16_t> out = render(m.get(), 400);
    // After 400 frames any fade-out has passed and the left output is silent.
    EXPECT_EQ(out[2 * 399], 0) << "mode " << mode;
  }
}

TEST(Mixer, SecondLoopOfTypeNoneRunsToTheEnd) {
  const std::vector<uint8_t> d = staircase(16);
  SampleInfo s = sampleOf(d);
  // In mode 3 the second loop keeps its default type 0, so after the release the sound plays on
  // from index 4 to the last byte and stops.
  s.loopMode = 3;
  s.loop1Type = 1;
  s.loop1Start = 4;
  s.loop1End = 8;
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &s);
  render(m.get(), 100);
  mixer_channel_release(m.get(), 0);
  const std::vector<int> idx = indicesHeard(m.get(), d, 0, 12);
  // Twelve frames cover indices 4..15, the rest of the 16-byte sample.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(idx[size_t(i)], 4 + i);
  EXPECT_FALSE(mixer_channel_playing(m.get(), 0));
}

TEST(Mixer, UnloopedSampleEndsAtItsLength) {
  const std::vector<uint8_t> d(100, 200);
  SampleInfo s = sampleOf(d);
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &s);
  // After 99 frames, byte 99 (the last one) is still to be played, so the channel is still on.
  render(m.get(), 99);
  EXPECT_TRUE(mixer_channel_playing(m.get(), 0));
  const std::vector<int16_t> out = render(m.get(), 10);
  // The first of these frames plays byte 99, which is non-zero because 200 is not the centre 128.
  // After it the sound ends and every later frame is silent.
  EXPECT_NE(out[0], 0);
  EXPECT_FALSE(mixer_channel_playing(m.get(), 0));
  for (int f = 1; f < 10; ++f) EXPECT_EQ(out[2 * size_t(f)], 0);
  // An offset at or past the end plays nothing.
  mixer_channel_start(m.get(), 0, &s, 100);
  EXPECT_FALSE(mixer_channel_playing(m.get(), 0));
}

TEST(Mixer, SampleChangeRestartsAnEndedSoundInLoopModeFive) {
  const std::vector<uint8_t> d = staircase(16);
  SampleInfo first = sampleOf(d);
  SampleInfo second = sampleOf(d);
  // In loop mode 5, setting this sample on a channel whose sound has ended starts it again at
  // loop1Start (6).
  second.loopMode = 5;
  second.loop1Type = 1;
  second.loop1Start = 6;
  second.loop1End = 12;
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &first);
  // The unlooped 16-byte first sample has ended well before 40 frames.
  render(m.get(), 40);
  ASSERT_FALSE(mixer_channel_playing(m.get(), 0));
  mixer_channel_set_sample(m.get(), 0, &second);
  ASSERT_TRUE(mixer_channel_playing(m.get(), 0));
  EXPECT_EQ(mixer_channel_position(m.get(), 0), 6u);
  // Without mode 5 an ended sound stays ended.
  second.loopMode = 1;
  // The channel is stopped first so it has no sound; with mode 1 the sample change then leaves it
  // silent.
  mixer_channel_stop(m.get(), 0);
  mixer_channel_set_sample(m.get(), 0, &second);
  EXPECT_FALSE(mixer_channel_playing(m.get(), 0));
}

TEST(Mixer, OutputSaturatesInsteadOfWrapping) {
  for (uint8_t value : {uint8_t(255), uint8_t(0)}) {
    const std::vector<uint8_t> d(512, value);
    SampleInfo s = sampleOf(d);
    s.loop1Type = 1;
    s.loop1End = 512;
    // All 32 channels play the same full-scale byte, full level, pan 128 (both sides). The test
    // expects the sum to pass the 16-bit range and be clamped to the rail rather than wrap around.
    MixerPtr m = makeMixer(32);
    for (int ch = 0; ch < 32; ++ch) {
      // 22050 Hz reads half a byte per frame, inside the 512-byte forward loop.
      mixer_channel_set_rate(m.get(), ch, 22050);
      mixer_channel_set_level(m.get(), ch, 65536, 128);
      mixer_channel_start(m.get(), ch, &s, 0);
    }
    const std::vector<int16_t> out = render(m.get(), 2000);
    const int16_t rail = value == 255 ? 32767 : -32768;
    for (size_t f = 0; f < out.size() / 2; ++f) {
      // By frame 500 every channel's start ramp is expected to be over, so both sides sit on the
      // rail.
      if (f >= 500) {
        ASSERT_EQ(out[2 * f], rail) << "frame " << f;
        ASSERT_EQ(out[2 * f + 1], rail) << "frame " << f;
      }
      // the start ramp heads for the rail without ever turning back
      if (f > 0 && value == 255) {
        ASSERT_GE(out[2 * f], out[2 * f - 2]) << "frame " << f;
      }
      if (f > 0 && value == 0) {
        ASSERT_LE(out[2 * f], out[2 * f - 2]) << "frame " << f;
      }
    }
  }
}

// Largest change between consecutive left samples over a stretch of output.
int largestStep(const std::vector<int16_t>& out, int from) {
  // Only frames after `from` are compared, each with the frame before it. For a vector of fewer
  // than two frames the result is 0.
  int step = 0;
  for (size_t f = size_t(from) + 1; f < out.size() / 2; ++f)
    step = std::max(step, std::abs(out[2 * f] - out[2 * f - 2]));
  return step;
}

struct RampCase {
  const char* name;
  // This change is applied to channel 0 mid-sound. The second argument is the low sample, used
  // only by the new-note case.
  void (*change)(Mixer* m, const SampleInfo* other);
};

// Google Test prints the parameter through this, so failures show the case name.
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class MixerRamp : public testing::TestWithParam<RampCase> {};

TEST_P(MixerRamp, NoStepLargerThanAFractionOfFullScale) {
  // A constant full-scale sound: any jump in the output is a click.
  const std::vector<uint8_t> high(4096, 255), low(4096, 0);
  SampleInfo a = sampleOf(high), b = sampleOf(low);
  a.loop1Type = b.loop1Type = 1;
  a.loop1End = b.loop1End = 4096;
  MixerPtr m = makeMixer(4);
  mixer_channel_set_rate(m.get(), 0, kRate);
  mixer_channel_set_level(m.get(), 0, 65536, 0);
  mixer_channel_start(m.get(), 0, &a, 0);
  const std::vector<int16_t> start = render(m.get(), 1000);
  // For the byte 255 this is about (127 * 256 * gain) >> 14, nearly twice the calibrated gain.
  const int full = start[2 * 999];
  // The level must be large enough that a step bound of full / 32 is meaningful.
  ASSERT_GT(full, 4000);
  // the note start itself ramps in
  EXPECT_LE(largestStep(start, 0), full / 32 + 1);
  EXPECT_LE(std::abs(start[0]), full / 32 + 1);
  GetParam().change(m.get(), &b);
  const std::vector<int16_t> after = render(m.get(), 2000);
  // The last frame before the change is put in front, so a jump right at the change counts as a
  // step.
  std::vector<int16_t> joined = {start[2 * 999], start[2 * 999 + 1]};
  joined.insert(joined.end(), after.begin(), after.end());
  // The bound is doubled because some changes span twice the level: a new note of byte 0 goes from
  // about +full to about -full.
  EXPECT_LE(largestStep(joined, 0), 2 * full / 32 + 1);
  EXPECT_NE(after[2 * 1999], full);  // the change did happen
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MixerRamp,
    testing::Values(
        RampCase{"NoteCut", [](Mixer* m, const SampleInfo*) { mixer_channel_stop(m, 0); }},
        RampCase{"VolumeToZero", [](Mixer* m, const SampleInfo*) { mixer_channel_set_level(m, 0, 0, 0); }},
        RampCase{"VolumeHalf", [](Mixer* m, const SampleInfo*) { mixer_channel_set_level(m, 0, 32768, 0); }},
        RampCase{"PanToOtherSide", [](Mixer* m, const SampleInfo*) { mixer_channel_set_level(m, 0, 65536, 256); }},
        RampCase{"NewNoteOverOldOne",
                 [](Mixer* m, const SampleInfo* other) { mixer_channel_start(m, 0, other, 0); }}),
    [](const testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

TEST(Mixer, ConstantSignalPassesEveryInterpolationUnchanged) {
  // A constant sample must come out at exactly its level through every kernel once the ramp is
  // over.
  const std::vector<uint8_t> d(1000, 200);
  SampleInfo s = sampleOf(d);
  s.loop1Type = 2;
  s.loop1Start = 100;
  s.loop1End = 1000;
  const int g = calibrate(4);
  for (auto interp : {MixerInterpolation::kLinear, MixerInterpolation::kCubic, MixerInterpolation::kSinc}) {
    MixerPtr m = makeMixer(4, interp);
    // 37000 Hz gives a non-integer step, so every read lands between bytes. The back-and-forth
    // loop over 100..1000 keeps the sound going.
    startHardLeft(m.get(), 0, &s, 37000);
    const std::vector<int16_t> out = render(m.get(), 5000);
    for (int f = 200; f < 5000; ++f) ASSERT_EQ(out[2 * size_t(f)], expectedLeft(200, g)) << int(interp) << " frame " << f;
  }
}

TEST(Mixer, BetterInterpolationsFollowASineMoreClosely) {
  // 8 samples per period, looped; read at 0.3 bytes per frame. The ideal output is the sine at
  // the exact read position.
  constexpr int kPeriod = 8;
  std::vector<uint8_t> d(kPeriod);
  // One period of a sine with amplitude 100 around the centre, rounded to bytes.
  for (int k = 0; k < kPeriod; ++k) d[size_t(k)] = uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * k / kPeriod)));
  SampleInfo s = sampleOf(d);
  s.loop1Type = 1;
  s.loop1End = kPeriod;
  const uint32_t rate = 13230;  // 0.3 of the output rate
  // The step is computed in the same 32.32 fixed point as the rate-to-step division: (13230 << 32)
  // / 44100 truncates to just under 0.3 byte per frame.
  const double step = double((uint64_t(rate) << 32) / kRate) / 4294967296.0;
  const int g = calibrate(4);
  double error[3];
  int i = 0;
  for (auto interp : {MixerInterpolation::kLinear, MixerInterpolation::kCubic, MixerInterpolation::kSinc}) {
    MixerPtr m = makeMixer(4, interp);
    startHardLeft(m.get(), 0, &s, rate);
    const std::vector<int16_t> out = render(m.get(), 4000);
    double sum = 0;
    for (int f = 200; f < 4000; ++f) {
      // The exact sine value at read position f * step, scaled like expectedLeft (value * 256 * g
      // / 2^14).
      const double ideal = 100 * std::sin(2 * M_PI * f * step / kPeriod) * 256 * g / 16384.0;
      sum += (out[2 * size_t(f)] - ideal) * (out[2 * size_t(f)] - ideal);
    }
    // RMS error over frames 200..3999 (3800 frames), skipping the start ramp.
    error[i++] = std::sqrt(sum / 3800);
  }
  const double amplitude = 100.0 * 256 * g / 16384.0;
  // Linear must stay within 15% of the amplitude, and cubic and sinc must each come in below 60%
  // of linear's error.
  EXPECT_LT(error[0], 0.15 * amplitude);
  EXPECT_LT(error[1], 0.6 * error[0]);
  EXPECT_LT(error[2], 0.6 * error[0]);
}

TEST(Mixer, FastRunsMatchThePlainFormula) {
  // Linear interpolation over a forward loop at a step that lands on every fraction: the output
  // must equal the plain formula evaluated through the loop's mapping at every frame.
  std::vector<uint8_t> d(50);
  // Scattered byte values, so each interpolated frame differs and an off-by-one tap or weight
  // shows.
  for (int k = 0; k < 50; ++k) d[size_t(k)] = uint8_t((k * 73 + 11) & 255);
  SampleInfo s = sampleOf(d);
  s.loop1Type = 1;
  s.loop1Start = 20;
  s.loop1End = 50;
  const uint32_t rate = 31111;
  // About 0.7054 byte per frame in 32.32. Its fraction drifts through every 14-bit weight over the
  // run.
  const int64_t step = int64_t((uint64_t(rate) << 32) / kRate);
  const int g = calibrate(4);
  MixerPtr m = makeMixer();
  startHardLeft(m.get(), 0, &s, rate);
  const std::vector<int16_t> out = render(m.get(), 3000);
  // This maps an index past the data into the loop as the mixer's loop does: j = 50 gives 20 and j
  // = 51 gives 21. This matters for the i + 1 tap at the loop end.
  auto tap = [&](int64_t j) {
    if (j >= 50) j = 20 + (j - 50) % 30;
    return int(d[size_t(j)]) - 128;
  };
  int64_t pos = 0;
  for (int f = 0; f < 3000; ++f) {
    const int64_t i = pos >> 32;
    // The top 14 bits of the 32-bit fraction. For example, a fraction of 0x80000000 gives w =
    // 8192, halfway.
    const int w = int(uint32_t(pos) >> 18);  // 14-bit weights
    // A centred byte times the 14-bit weights, shifted right by 6, is the byte scaled by 256. With
    // w = 0 this reduces to tap(i) * 256, as in expectedLeft.
    const int v = (tap(i) * (16384 - w) + tap(i + 1) * w) >> 6;
    // The first 100 frames are skipped so that the start ramp is over.
    if (f >= 100) {
      ASSERT_EQ(out[2 * size_t(f)], (v * g) >> 14) << "frame " << f;
    }
    pos += step;
    // Once the integer part reaches 50, the loop length of 30 bytes is subtracted, keeping pos in
    // 20..49 like tap.
    if ((pos >> 32) >= 50) pos -= int64_t(30) << 32;
  }
}

TEST(Mixer, LinearRampFollowsThePlainFormula) {
  // A note start ramps the gain from 0 to its target in equal 16.16 steps over the ramp; every
  // frame must equal the plain formula with the gain of that frame.
  std::vector<uint8_t> d(600);
  // Scattered values, as in FastRunsMatchThePlainFormula.
  for (int k = 0; k < 600; ++k) d[size_t(k)] = uint8_t((k * 37 + 5) & 255);
  SampleInfo s = sampleOf(d);
  const uint32_t rate = 30011;
  const int64_t step = int64_t((uint64_t(rate) << 32) / kRate);
  const int g = calibrate(4);
  MixerPtr m = makeMixer();
  // The length of the start ramp in frames, read from the mixer. It must be long enough for the
  // equal steps to be visible.
  const int ramp = mixer_ramp_frames(m.get());
  ASSERT_GE(ramp, 32);
  mixer_channel_set_rate(m.get(), 0, rate);
  mixer_channel_set_level(m.get(), 0, 65536, 0);
  // The sample starts at byte 20, which is where the position formula below begins.
  mixer_channel_start(m.get(), 0, &s, 20);
  const std::vector<int16_t> out = render(m.get(), ramp + 40);
  // The gain step per frame in 16.16. For example, g = 16384 and ramp = 64 give delta = 2^24, so
  // frame 32 has gain (32 * 2^24) >> 16 = 8192.
  const int32_t delta = int32_t(int64_t(g) * 65536 / ramp);
  for (int f = 0; f < ramp + 40; ++f) {
    const int64_t pos = (int64_t(20) << 32) + step * f;
    const int64_t i = pos >> 32;
    const int w = int(uint32_t(pos) >> 18);
    const int v = ((d[size_t(i)] - 128) * (16384 - w) + (d[size_t(i) + 1] - 128) * w) >> 6;
    // Frames from `ramp` on use the target gain exactly, not the accumulated steps.
    const int gain = f < ramp ? (f * delta) >> 16 : g;
    ASSERT_EQ(out[2 * size_t(f)], (v * gain) >> 14) << "frame " << f;
    // Pan 0 puts nothing on the right.
    ASSERT_EQ(out[2 * size_t(f) + 1], 0) << "frame " << f;
  }
}

TEST(Mixer, OutputDoesNotDependOnHowFramesAreAskedFor) {
  std::vector<uint8_t> d(300);
  for (int k = 0; k < 300; ++k) d[size_t(k)] = uint8_t((k * k) & 255);
  SampleInfo s = sampleOf(d);
  s.loop1Type = 2;
  s.loop1Start = 40;
  s.loop1End = 290;
  for (auto interp : {MixerInterpolation::kLinear, MixerInterpolation::kCubic, MixerInterpolation::kSinc}) {
    // Two channels with unrelated rates, levels, pans and start offsets exercise fractional steps,
    // both sides and back-and-forth turns in every run.
    auto setup = [&](Mixer* m) {
      mixer_channel_set_rate(m, 0, 51234);
      mixer_channel_set_level(m, 0, 40000, 90);
      mixer_channel_start(m, 0, &s, 7);
      mixer_channel_set_rate(m, 1, 7777);
      mixer_channel_set_level(m, 1, 65536, 200);
      mixer_channel_start(m, 1, &s, 100);
    };
    // Three identically set up mixers: one renders all at once, one renders in pieces, and one
    // skips ahead.
    MixerPtr whole = makeMixer(4, interp), pieces = makeMixer(4, interp), skipped = makeMixer(4, interp);
    setup(whole.get());
    setup(pieces.get());
    setup(skipped.get());
    const std::vector<int16_t> all = render(whole.get(), 3000);
    std::vector<int16_t> parts;
    // The pieces add up to 3000 frames: 1 + 7 + 255 + 256 + 300 + 1181 + 1000. They include
    // 1-frame and uneven runs.
    for (int n : {1, 7, 255, 256, 300, 1181, 1000}) {
      const std::vector<int16_t> p = render(pieces.get(), n);
      parts.insert(parts.end(), p.begin(), p.end());
    }
    EXPECT_EQ(parts, all) << int(interp);
    // Skipping 1700 frames must leave the mixer in the same state as rendering them, so the next
    // 1300 frames match the tail of the single run.
    mixer_skip(skipped.get(), 1700);
    const std::vector<int16_t> tail = render(skipped.get(), 1300);
    EXPECT_EQ(tail, std::vector<int16_t>(all.begin() + 2 * 1700, all.end())) << int(interp);
  }
}
