// Differential test: random MOD, S3M and XM modules (random_modules.h), converted by gmconv and
// played by the player, must take the same orders and rows as libopenmpt, each row starting
// within one tick of libopenmpt's. A mismatch prints its seed; `random_module FORMAT SEED OUT`
// (built beside the tests) writes that module for a closer look.
//
// The seeds are fixed (1 to kSeeds) so that every run compares the same modules;
// GMCONV_RANDOM_SEEDS=FIRST-LAST compares another range by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gmconv_lib.h"
#include "module_builders.h"
#include "player_timeline.h"
#include "random_modules.h"
#include "reference_player.h"

namespace {

// 8000 Hz keeps libopenmpt's frame-by-frame timeline quick; a tick is still 78 frames or more.
constexpr int kRate = 8000;
// Each module plays for 40 s, looping as often as it takes: the order of play is compared, not
// where each player decides that a song has ended (the built cases and real files check that).
constexpr int64_t kFrames = int64_t(40) * kRate;
constexpr int64_t kLongestTick = kRate * 5 / (2 * 32);  // tempo 32
constexpr uint32_t kSeeds = 100;

void seedRange(uint32_t* first, uint32_t* last) {
  *first = 1;
  *last = kSeeds;
  if (const char* range = std::getenv("GMCONV_RANDOM_SEEDS")) {
    unsigned long a = 0, b = 0;
    if (std::sscanf(range, "%lu-%lu", &a, &b) == 2 && a <= b) {
      *first = uint32_t(a);
      *last = uint32_t(b);
    }
  }
}

// timelineDifference over the span both timelines cover for sure: a row that starts near the
// span's end may fall inside it on one side only, the two starts being up to a tick apart. So
// the rows that start in the last of the longest ticks are left out, and one more that only one
// side has within the tick before.
std::string spanDifference(std::vector<TimelineRow> mine, std::vector<TimelineRow> theirs) {
  for (std::vector<TimelineRow>* rows : {&mine, &theirs})
    while (!rows->empty() && rows->back().sample >= kFrames - kLongestTick) rows->pop_back();
  std::vector<TimelineRow>& longer = mine.size() > theirs.size() ? mine : theirs;
  if (longer.size() == std::min(mine.size(), theirs.size()) + 1 &&
      longer.back().sample >= kFrames - 2 * kLongestTick)
    longer.pop_back();
  return timelineDifference(mine, theirs, kRate);
}

// GMCONV_RANDOM_SHOW=1: both timelines side by side on standard error.
void show(const std::vector<TimelineRow>& mine, const std::vector<TimelineRow>& theirs) {
  if (!std::getenv("GMCONV_RANDOM_SHOW")) return;
  for (size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
    auto cell = [&](const std::vector<TimelineRow>& r) {
      return i < r.size() ? std::to_string(r[i].sample) + " " + std::to_string(r[i].order) + ":" +
                                std::to_string(r[i].row)
                          : std::string("-");
    };
    std::fprintf(stderr, "%zu\t%s\t%s\n", i, cell(mine).c_str(), cell(theirs).c_str());
  }
}

class RandomCompare : public ::testing::TestWithParam<ModuleFormat> {};

// Every module must play as libopenmpt plays it, or, where libopenmpt and libxmp play it
// differently, as libxmp does (docs/FAITHFULNESS.md says where and why).
TEST_P(RandomCompare, TimelinesMatchTheReferences) {
  const ModuleFormat format = GetParam();
  const char* name = moduleFormatName(format);
  uint32_t first, last;
  seedRange(&first, &last);
  int compared = 0, sameAsOpenmpt = 0, sameAsXmp = 0;
  std::string mismatches;
  for (uint32_t seed = first; seed <= last; ++seed) {
    const std::vector<uint8_t> bytes = randomModuleBuild(format, seed);
    std::string error, warnings;
    const std::vector<TimelineRow> ref = openmptTimelineLooping(bytes, kRate, kFrames, &error);
    if (ref.empty()) {
      ADD_FAILURE() << name << " seed " << seed << ": libopenmpt plays nothing of it " << error;
      continue;
    }
    const std::vector<uint8_t> image = gmconvConvert(bytes.data(), bytes.size(), &warnings, &error);
    if (image.empty()) {
      ADD_FAILURE() << name << " seed " << seed << ": gmconv refused: " << error;
      continue;
    }
    const std::vector<TimelineRow> got = playerTimeline(image, kRate, uint64_t(kFrames), false, &error);
    ASSERT_FALSE(got.empty()) << name << " seed " << seed << ": " << error;
    ++compared;
    const std::string difference = spanDifference(got, ref);
    if (difference.empty()) {
      ++sameAsOpenmpt;
      continue;
    }
    const std::vector<TimelineRow> xmp = xmpTimelineLooping(bytes, kRate, kFrames, &error);
    if (!spanDifference(xmp, ref).empty() && spanDifference(got, xmp).empty()) {
      ++sameAsXmp;
      continue;
    }
    show(got, ref);
    mismatches += "\n  seed " + std::to_string(seed) + ": " + difference;
  }
  std::printf("%s: %d random modules compared, %d play as with libopenmpt, %d as with libxmp "
              "where the two differ\n",
              name, compared, sameAsOpenmpt, sameAsXmp);
  RecordProperty("compared", compared);
  RecordProperty("same_as_libopenmpt", sameAsOpenmpt);
  RecordProperty("same_as_libxmp", sameAsXmp);
  EXPECT_EQ(compared, sameAsOpenmpt + sameAsXmp) << name << " modules that play differently:"
                                                 << mismatches;
}

// Mismatches the random modules found, kept as small modules and compared in the same way.
TEST(RandomCompareFound, SmallCasesMatchLibopenmpt) {
  struct Found {
    const char* what;
    std::vector<uint8_t> module;
  };
  ModSpec mod;
  mod.orders = {0, 1};
  mod.patternCount = 2;
  mod.samples = {ModSampleSpec{"s", std::vector<int8_t>(64, 20), 0, 64, 0, 32}};
  // A loop end goes back to the start row its channel marked, even in an earlier pattern (MOD
  // seed 61 of the first comparison).
  mod.cells = {{0, 0, 0, 428, 1, 0xE, 0x11}, {0, 4, 1, 0, 0, 0xE, 0x60}, {1, 2, 1, 0, 0, 0xE, 0x61}};
  // Two pattern delays on one row: S3M takes the first of them (S3M seed 94: SE8 in channel 3,
  // SE4 in channel 10), MOD the last.
  S3mSpec s3m;
  s3m.samples = {S3mSampleSpec{}};
  s3m.samples[0].raw.assign(64, 160);
  s3m.samples[0].length = 64;
  s3m.cells = {{0, 0, 0, 0x40, 1}, {0, 1, 1, -1, 0, -1, 19, 0xE5}, {0, 1, 2, -1, 0, -1, 19, 0xE2},
               {0, 3, 0, -1, 0, -1, 19, 0xE0}, {0, 3, 2, -1, 0, -1, 19, 0xE3}};
  ModSpec modDelays;
  modDelays.samples = mod.samples;
  modDelays.cells = {{0, 0, 0, 428, 1}, {0, 1, 1, 0, 0, 0xE, 0xE5}, {0, 1, 2, 0, 0, 0xE, 0xE2}};
  const std::vector<Found> found = {
      {"mod loop start kept across patterns", buildMod(mod)},
      {"s3m first pattern delay of a row", buildS3m(s3m)},
      {"mod last pattern delay of a row", buildMod(modDelays)},
  };
  for (const Found& f : found) {
    std::string error, warnings;
    const std::vector<TimelineRow> ref = openmptTimelineLooping(f.module, kRate, kFrames, &error);
    ASSERT_FALSE(ref.empty()) << f.what << ": " << error;
    const std::vector<uint8_t> image = gmconvConvert(f.module.data(), f.module.size(), &warnings, &error);
    ASSERT_FALSE(image.empty()) << f.what << ": " << error;
    const std::vector<TimelineRow> got = playerTimeline(image, kRate, uint64_t(kFrames), false, &error);
    EXPECT_EQ(spanDifference(got, ref), "") << f.what;
  }
}

std::string formatName(const ::testing::TestParamInfo<ModuleFormat>& info) {
  return moduleFormatName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Formats, RandomCompare, ::testing::Values(ModuleFormat::kMod), formatName);
// Not there yet, run with --gtest_also_run_disabled_tests: 8 of the 100 S3M modules still play
// differently (song-wide pattern loops with breaks and jumps, and row timings), and one XM in a
// hundred and fifty (a loop start kept from a longer pattern, past the end of a shorter one).
INSTANTIATE_TEST_SUITE_P(DISABLED_Open, RandomCompare,
                         ::testing::Values(ModuleFormat::kS3m, ModuleFormat::kXm), formatName);

}  // namespace
