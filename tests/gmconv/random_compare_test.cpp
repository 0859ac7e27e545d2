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
#include <utility>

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
// side has within the tick before. A row played again straight after itself (a one-row loop) is
// one entry, as the references see it, before the two sides are counted.
std::string spanDifference(std::vector<TimelineRow> mine, std::vector<TimelineRow> theirs) {
  for (std::vector<TimelineRow>* rows : {&mine, &theirs}) {
    std::vector<TimelineRow> merged;
    for (const TimelineRow& r : *rows)
      if (merged.empty() || merged.back().order != r.order || merged.back().row != r.row)
        merged.push_back(r);
    *rows = std::move(merged);
  }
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
  // When the song starts over, even in the same pattern, its S3M loop starts again at row 0:
  // the loop start left after row 8 (row 9) is forgotten (S3M seed 21).
  S3mSpec s3mWrap;
  s3mWrap.samples = s3m.samples;
  s3mWrap.cells = {{0, 0, 0, 0x40, 1}, {0, 4, 1, -1, 0, -1, 19, 0xB1}, {0, 8, 1, -1, 0, -1, 19, 0xB1}};
  // A channel switched off in the settings (bit 7) has its commands skipped, all but the
  // pattern delay: the loop on row 0, the break on row 2 and the speed on row 6 there do
  // nothing, the delay on row 4 holds the row (S3M seeds 119 and 143).
  S3mSpec s3mOff;
  s3mOff.samples = s3m.samples;
  s3mOff.channelSettings[1] = 0x88;
  s3mOff.cells = {{0, 0, 0, 0x40, 1}, {0, 0, 1, -1, 0, -1, 19, 0xB3}, {0, 2, 1, -1, 0, -1, 3, 0x10},
                  {0, 4, 1, -1, 0, -1, 19, 0xE3}, {0, 6, 1, -1, 0, -1, 1, 0x03}};
  // A jump back into the order being played starts the S3M loop over from row 0, as a new
  // order does: the second time round, the loop end on row 2 goes back to row 0 again instead
  // of to the row after its first finish (S3M seed 178).
  S3mSpec s3mJumpBack;
  s3mJumpBack.samples = s3m.samples;
  s3mJumpBack.orders = {0, 1, 255};
  s3mJumpBack.patternCount = 2;
  s3mJumpBack.cells = {{0, 0, 0, 0x40, 1}, {1, 2, 1, -1, 0, -1, 19, 0xB1}, {1, 5, 2, -1, 0, -1, 2, 0x01}};
  // S3M counts a loop end on each repetition of a row held by a pattern delay (S3M seed 25): SB2
  // with SE1 on row 3 plays rows 1-3 twice, not three times, the second time finishing the loop
  // and starting it again with row 4 as its start, so that SB3 on row 6 goes back to row 4 once.
  S3mSpec s3mLoopDelay;
  s3mLoopDelay.samples = s3m.samples;
  s3mLoopDelay.cells = {{0, 0, 0, 0x40, 1}, {0, 1, 1, -1, 0, -1, 19, 0xB0}, {0, 3, 1, -1, 0, -1, 19, 0xB2},
                        {0, 3, 2, -1, 0, -1, 19, 0xE1}, {0, 6, 3, -1, 0, -1, 19, 0xB3}};
  // A loop start marked right of a loop end on the same row does not hold: the jump back to row
  // 0 makes row 0 the start again, so SB3 plays rows 0-2 four times.
  S3mSpec s3mStartAfterEnd;
  s3mStartAfterEnd.samples = s3m.samples;
  s3mStartAfterEnd.cells = {{0, 0, 0, 0x40, 1}, {0, 2, 1, -1, 0, -1, 19, 0xB3}, {0, 2, 2, -1, 0, -1, 19, 0xB0}};
  ModSpec modDelays;
  modDelays.samples = mod.samples;
  modDelays.cells = {{0, 0, 0, 428, 1}, {0, 1, 1, 0, 0, 0xE, 0xE5}, {0, 1, 2, 0, 0, 0xE, 0xE2}};
  // A loop end whose start row, marked in a longer pattern, lies past the end of this one goes
  // on with the next order's first row (XM seed 98). The break on the last row of order 2 keeps
  // the song's wrap plain.
  XmSpec xm;
  xm.orders = {0, 1, 2};
  xm.patterns = {XmPatternSpec{32}, XmPatternSpec{16}, XmPatternSpec{16}};
  XmInstrumentSpec xmInstrument;
  xmInstrument.samples = {XmSampleSpec{}};
  xmInstrument.samples[0].points.assign(64, 30);
  xmInstrument.samples[0].loopType = 1;
  xmInstrument.samples[0].loopLength = 64;
  xm.instruments = {xmInstrument};
  xm.cells = {{0, 0, 0, 49, 1}, {0, 20, 1, 0, 0, 0, 0xE, 0x60}, {0, 22, 1, 0, 0, 0, 0xE, 0x61},
              {0, 23, 1, 0, 0, 0, 0xD, 0}, {1, 8, 1, 0, 0, 0, 0xE, 0x61}, {2, 15, 1, 0, 0, 0, 0xD, 0}};
  const std::vector<Found> found = {
      {"xm loop start past the pattern's end", buildXm(xm)},
      {"mod loop start kept across patterns", buildMod(mod)},
      {"s3m first pattern delay of a row", buildS3m(s3m)},
      {"mod last pattern delay of a row", buildMod(modDelays)},
      {"s3m loop start forgotten when the song starts over", buildS3m(s3mWrap)},
      {"s3m commands of a switched-off channel skipped but its pattern delay", buildS3m(s3mOff)},
      {"s3m loop start forgotten on a jump back into the same order", buildS3m(s3mJumpBack)},
      {"s3m loop end counted on each pattern-delay repetition", buildS3m(s3mLoopDelay)},
      {"s3m loop start after a loop jump is the row jumped to", buildS3m(s3mStartAfterEnd)},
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

INSTANTIATE_TEST_SUITE_P(Formats, RandomCompare,
                         ::testing::Values(ModuleFormat::kMod, ModuleFormat::kS3m, ModuleFormat::kXm),
                         formatName);

}  // namespace
