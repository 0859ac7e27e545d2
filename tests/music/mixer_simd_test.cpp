// The mixer's vector loops against the plain loops: every available instruction set must give
// the plain loops' output sample for sample, for every interpolation, on random sounds with loop
// points, back-and-forth loops, releases into second loops, volume ramps, one-sided and two-sided
// panning, and on the values that stretch the arithmetic most.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "module_builder.h"
#include "music/music.h"

namespace {

constexpr int kRate = 44100;
using MixerPtr = std::unique_ptr<Mixer, soundtest::MixerDeleter>;

const MixerInterpolation kInterpolations[] = {MixerInterpolation::kLinear, MixerInterpolation::kCubic,
                                              MixerInterpolation::kSinc};

// The vector levels this machine can run (none on a build without them).
std::vector<MixerSimd> vectorLevels() {
  std::vector<MixerSimd> levels;
  for (MixerSimd l : {MixerSimd::kSse2, MixerSimd::kAvx2})
    if (mixerSimdAvailable(l)) levels.push_back(l);
  return levels;
}

// The same mixer at two levels, driven by the same calls; render() compares their output.
struct MixerPair {
  MixerPtr plain, vector;
  MixerPair(int channels, MixerInterpolation interp, MixerSimd level)
      : plain(mixer_create(kRate, channels, interp)), vector(mixer_create(kRate, channels, interp)) {
    mixer_set_simd(plain.get(), MixerSimd::kNone);
    mixer_set_simd(vector.get(), level);
  }
  template <class F>
  void both(F f) {
    f(plain.get());
    f(vector.get());
  }
  // Output of both, or a failed assertion naming where they first differ.
  ::testing::AssertionResult render(int frames) {
    std::vector<int16_t> a(2 * size_t(frames)), b(2 * size_t(frames));
    mixer_render(plain.get(), a.data(), frames);
    mixer_render(vector.get(), b.data(), frames);
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k] != b[k])
        return ::testing::AssertionFailure() << "frame " << k / 2 << (k % 2 ? " right" : " left")
                                             << ": plain " << a[k] << ", vector " << b[k];
    return ::testing::AssertionSuccess();
  }
};

struct RandomSound {
  std::vector<uint8_t> data;
  SampleInfo info;
};

// A sound of random bytes (full range) with a random loop arrangement: none, forward or back
// and forth, loops from one byte long to the whole sample, and a second loop for releases.
RandomSound randomSound(std::mt19937& rng) {
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  RandomSound s;
  const uint32_t length = pick(0, 3) == 0 ? pick(1, 12) : pick(13, 5000);
  s.data.resize(length);
  for (uint8_t& b : s.data) b = uint8_t(pick(0, 255));
  auto loop = [&](uint32_t& start, uint32_t& end, int& type) {
    type = int(pick(0, 2));
    start = pick(0, length - 1);
    end = pick(0, 3) == 0 ? start + 1 : pick(start + 1, length);
  };
  loop(s.info.loop1Start, s.info.loop1End, s.info.loop1Type);
  loop(s.info.loop2Start, s.info.loop2End, s.info.loop2Type);
  s.info.loopMode = int(pick(0, 5));
  s.info.data = s.data.data();
  s.info.type = 1;
  s.info.position = 1;
  s.info.length = length;
  return s;
}

}  // namespace

TEST(MixerVector, EverySseLevelExistsOnX86) {
#if defined(__x86_64__)
  EXPECT_TRUE(mixerSimdAvailable(MixerSimd::kSse2));
#endif
  EXPECT_TRUE(mixerSimdAvailable(MixerSimd::kNone));
  MixerPtr m(mixer_create(kRate, 4, MixerInterpolation::kSinc));
  for (MixerSimd l : {MixerSimd::kNone, MixerSimd::kSse2, MixerSimd::kAvx2}) {
    mixer_set_simd(m.get(), l);
    // a level the CPU lacks mixes with the plain loops
    EXPECT_EQ(mixer_simd(m.get()), mixerSimdAvailable(l) ? l : MixerSimd::kNone) << mixerSimdName(l);
  }
}

// Random calls on every channel between renders of random lengths: starts at random offsets,
// rates from standstill to far above the output rate, level and pan changes (so ramps start in
// the middle of runs), pans hard left, hard right and between, releases, sample changes, stops
// and skips.
TEST(MixerVector, RandomSoundsMatchThePlainLoops) {
  for (MixerInterpolation interp : kInterpolations) {
    for (MixerSimd level : vectorLevels()) {
      for (int channels : {4, 32}) {
        SCOPED_TRACE(std::string(mixerSimdName(level)) + ", interpolation " + std::to_string(int(interp)) +
                     ", " + std::to_string(channels) + " channels");
        std::mt19937 rng(1234u + unsigned(channels) * 7u + unsigned(interp));
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        std::vector<RandomSound> sounds;
        for (int k = 0; k < 24; ++k) sounds.push_back(randomSound(rng));
        MixerPair pair(channels, interp, level);
        const int pans[] = {0, 256, 128, 1, 255};
        for (int block = 0; block < 150; ++block) {
          const int calls = pick(0, channels);
          for (int c = 0; c < calls; ++c) {
            const int ch = pick(0, channels - 1);
            const SampleInfo* s = &sounds[size_t(pick(0, int(sounds.size()) - 1))].info;
            const int what = pick(0, 9);
            const uint32_t rate = pick(0, 9) == 0 ? 0 : uint32_t(pick(500, 140000));
            const int32_t vol = pick(0, 4) == 0 ? 65536 : pick(0, 65536);
            const int pan = pick(0, 1) ? pans[pick(0, 4)] : pick(0, 256);
            const uint32_t offset = uint32_t(pick(0, int(s->length) + 2));
            pair.both([&](Mixer* m) {
              switch (what) {
                case 0: case 1: case 2:
                  mixer_channel_set_rate(m, ch, rate);
                  mixer_channel_set_level(m, ch, vol, pan);
                  mixer_channel_start(m, ch, s, offset);
                  break;
                case 3: case 4: mixer_channel_set_level(m, ch, vol, pan); break;
                case 5: mixer_channel_set_rate(m, ch, rate); break;
                case 6: mixer_channel_release(m, ch); break;
                case 7: mixer_channel_set_sample(m, ch, s); break;
                case 8: mixer_channel_stop(m, ch); break;
                default: break;
              }
            });
          }
          if (pick(0, 19) == 0) {
            const int frames = pick(1, 3000);
            pair.both([&](Mixer* m) { mixer_skip(m, frames); });
          }
          ASSERT_TRUE(pair.render(pick(0, 3) == 0 ? pick(1, 9) : pick(10, 2500))) << "block " << block;
        }
      }
    }
  }
}

// The largest values: full-level channels hard left and right (gain 8191) on bytes of 0 and
// 255 whose signs follow the interpolation's weights at half a byte's phase, so that the
// interpolated value overshoots the 8-bit range as far as it can; played forward, backwards in
// a back-and-forth loop, and through a volume ramp. One channel per side, so the sum stays
// below the output's rails and an error cannot hide in saturation.
TEST(MixerVector, LargestValuesMatchThePlainLoops) {
  const uint8_t pattern[] = {0, 255, 0, 255, 255, 0, 255, 0};
  std::vector<uint8_t> data(4096);
  for (size_t k = 0; k < data.size(); ++k) data[k] = pattern[k % 8];
  SampleInfo s;
  s.data = data.data();
  s.type = 1;
  s.position = 1;
  s.length = uint32_t(data.size());
  s.loop1Type = 2;
  s.loop1Start = 7;
  s.loop1End = 4001;
  for (MixerInterpolation interp : kInterpolations) {
    for (MixerSimd level : vectorLevels()) {
      SCOPED_TRACE(std::string(mixerSimdName(level)) + ", interpolation " + std::to_string(int(interp)));
      MixerPair pair(4, interp, level);
      pair.both([&](Mixer* m) {
        // a byte and a half a frame (every other frame at half a byte's phase), and a rate
        // just off twice the output rate
        mixer_channel_set_rate(m, 0, kRate * 3 / 2);
        mixer_channel_set_level(m, 0, 65536, 0);
        mixer_channel_start(m, 0, &s, 0);
        mixer_channel_set_rate(m, 1, kRate * 2 + 3);
        mixer_channel_set_level(m, 1, 65536, 256);
        mixer_channel_start(m, 1, &s, 5);
      });
      ASSERT_TRUE(pair.render(1000));
      pair.both([&](Mixer* m) { mixer_channel_set_level(m, 0, 30000, 0); });
      ASSERT_TRUE(pair.render(9000));
    }
  }
}
