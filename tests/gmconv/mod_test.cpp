// MOD into play mode 1: layouts, channel counts, notes from periods, samples and loops.
#include <gtest/gtest.h>

#include "module_builders.h"
#include "music/music.h"
#include "test_support.h"

namespace {

TEST(GmconvMod, ChannelCountFromTag) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4},  {"6CHN", 6},  {"8CHN", 8},
      {"OKTA", 8}, {"CD81", 8}, {"10CH", 10}, {"16CH", 16}, {"28CN", 28}, {"32CH", 32},
  };
  for (const auto& [tag, channels] : cases) {
    ModSpec plan;
    plan.tag = tag;
    plan.channels = channels;
    plan.samples = {ModSampleSpec{"a", {0, 0}}};
    // A note in the last channel of the last row, and one in channel 0 of the first.
    plan.cells.push_back({0, 63, channels - 1, 428, 1, 0xC, 0x20});
    plan.cells.push_back({0, 0, 0, 856, 1, 0, 0});
    Converted out = convertOk(buildMod(plan));
    const Image& img = out.image;
    EXPECT_EQ(img.header.playMode, 1u) << tag;
    ASSERT_EQ(img.header.channelCount, channels) << tag;
    ImageCell last = img.patterns[0].cells[63][size_t(channels - 1)];
    EXPECT_EQ(last, (ImageCell{noteByte(2, 0), 0, -1, 13, 0x20})) << tag;
    EXPECT_EQ(img.patterns[0].cells[0][0].note, noteByte(1, 0)) << tag;
    // Amiga panning: L R R L, repeated.
    for (int ch = 0; ch < channels; ++ch)
      EXPECT_EQ(img.panning[size_t(ch)], (ch % 4 == 1 || ch % 4 == 2) ? 128 : 0) << tag << ch;
    EXPECT_EQ(img.instruments.size(), 31u) << tag;
  }
}

TEST(GmconvMod, FifteenInstrumentLayout) {
  ModSpec plan;
  plan.tag = "";
  plan.orders = {0, 1};
  plan.patternCount = 2;
  for (int i = 0; i < 15; ++i)
    plan.samples.push_back(ModSampleSpec{"s" + std::to_string(i), {int8_t(i), int8_t(-i)}, 0, 40});
  plan.cells.push_back({1, 5, 2, 214, 15, 0, 0});
  Converted out = convertOk(buildMod(plan));
  const Image& img = out.image;
  EXPECT_EQ(img.header.playMode, 1u);
  EXPECT_EQ(img.header.channelCount, 4);
  EXPECT_EQ(img.orders, (std::vector<uint16_t>{0, 1}));
  ASSERT_EQ(img.instruments.size(), 15u);
  // The last sample's data comes right after the two patterns at offset 600.
  EXPECT_EQ(img.instruments[14].samples[0].pcm, (std::vector<uint8_t>{128 + 14, 128 - 14}));
  EXPECT_EQ(img.instruments[14].samples[0].record.volume, 40);
  EXPECT_EQ(img.patterns[1].cells[5][2], (ImageCell{noteByte(3, 0), 14, -1, 0, 0}));
}

// A sample number past the 15 of the old layout names an added instrument that plays nothing.
TEST(GmconvMod, SampleNumberPastCountPlaysNothing) {
  ModSpec plan;
  plan.tag = "";
  plan.samples = {ModSampleSpec{"a", {1, 2}}};
  plan.cells.push_back({0, 0, 0, 428, 20, 0, 0});
  Converted out = convertOk(buildMod(plan));
  ASSERT_EQ(out.image.instruments.size(), 16u);
  EXPECT_EQ(out.image.patterns[0].cells[0][0].instrument, 15);
  const ImageInstrument& empty = out.image.instruments[15];
  ASSERT_EQ(empty.samples.size(), 1u);
  EXPECT_EQ(empty.samples[0].record.type, 0);
  EXPECT_EQ(empty.samples[0].record.length, 0u);
}

TEST(GmconvMod, NotesFromPeriods) {
  struct Case {
    int period, note;
  };
  const std::vector<Case> cases = {
      {856, noteByte(1, 0)},  {808, noteByte(1, 1)},  {453, noteByte(1, 11)},
      {428, noteByte(2, 0)},  {404, noteByte(2, 1)},  {214, noteByte(3, 0)},
      {113, noteByte(3, 11)}, {850, noteByte(1, 0)},  {862, noteByte(1, 0)},
      {0, kGmNoteNone},
  };
  ModSpec plan;
  plan.samples = {ModSampleSpec{"a", {0, 0}}};
  for (size_t i = 0; i < cases.size(); ++i) plan.cells.push_back({0, int(i), 0, cases[i].period});
  Converted out = convertOk(buildMod(plan));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(out.image.patterns[0].cells[i][0].note, cases[i].note) << cases[i].period;
  // All within the three Amiga octaves: no extended octaves.
  EXPECT_EQ(out.image.header.flags, 0u);
}

// A MOD stores the finetune-0 period of a note; a finetuned sample plays that note at its own
// row of the Amiga tracker's table, whose values are not 856 x 2^(-f/96) rounded (757, not 756,
// at finetune 1) and whose lowest octave is not always half of the one above (170, not 169).
TEST(GmconvMod, FinetunedSamplesPlayAtTheTrackersPeriods) {
  struct Case {
    int finetune;  // the sample's 4-bit value: 8..15 stand for -8..-1
    int stored;    // the period in the pattern
    int played;    // the period the note plays at
  };
  const Case cases[] = {
      {1, 762, 757}, {1, 678, 674}, {1, 640, 637}, {1, 604, 601}, {7, 762, 725}, {7, 678, 646},
      {7, 640, 610}, {15, 170, 171}, {8, 428, 453}, {9, 226, 238}, {12, 508, 524}, {0, 170, 170},
      {0, 143, 143}, {0, 135, 135}, {0, 856, 856}, {3, 120, 118},
  };
  ModSpec plan;
  std::vector<int8_t> data(32);
  for (int i = 0; i < 32; ++i) data[size_t(i)] = int8_t(i * 8 - 128);
  int row = 0;
  for (const Case& c : cases) {
    plan.samples.push_back(ModSampleSpec{"s", data, c.finetune, 64, 0, 16});
    plan.cells.push_back({0, row++, 0, c.stored, int(plan.samples.size())});
  }
  const std::vector<uint8_t> mod = buildMod(plan);
  std::string warnings, error;
  std::vector<uint8_t> bytes = gmconvConvert(mod.data(), mod.size(), &warnings, &error);
  ASSERT_FALSE(bytes.empty()) << error;
  ModuleImage module;
  std::string why;
  ASSERT_EQ(moduleRelocate(&module, bytes.data(), bytes.size(), &why), 0) << why;
  Mixer* mixer = mixer_create(44100, 4, MixerInterpolation::kLinear, &why);
  ASSERT_NE(mixer, nullptr) << why;
  Player* player = player_create(&module, mixer, &why);
  ASSERT_NE(player, nullptr) << why;
  std::vector<int> played;
  while (played.size() < std::size(cases) && player_tick(player) > 0) {
    if (player_current_tick(player) != 0) continue;
    PlayerChannelState state;
    player_channel_state(player, 0, &state);
    played.push_back(state.period);
  }
  player_destroy(player);
  mixer_destroy(mixer);
  moduleRelease(&module);
  ASSERT_EQ(played.size(), std::size(cases));
  for (size_t k = 0; k < played.size(); ++k)
    EXPECT_EQ(played[k], cases[k].played)
        << "finetune " << cases[k].finetune << ", stored period " << cases[k].stored;
}

TEST(GmconvMod, NotesOutsideThreeOctavesSetExtendedFlag) {
  const std::vector<std::pair<int, int>> cases = {{1712, noteByte(0, 0)}, {907, noteByte(0, 11)},
                                                  {107, noteByte(4, 0)}, {57, noteByte(4, 11)}};
  for (const auto& [period, note] : cases) {
    ModSpec plan;
    plan.samples = {ModSampleSpec{"a", {0, 0}}};
    plan.cells.push_back({0, 3, 1, period, 1});
    Converted out = convertOk(buildMod(plan));
    EXPECT_EQ(out.image.patterns[0].cells[3][1].note, note) << period;
    EXPECT_EQ(out.image.header.flags, 4u) << period;
  }
}

TEST(GmconvMod, SampleRecordsAndLoops) {
  ModSpec plan;
  std::vector<int8_t> data(32);
  for (int i = 0; i < 32; ++i) data[size_t(i)] = int8_t(i * 8 - 128);
  plan.samples = {
      ModSampleSpec{"looped", data, 0x0F, 70, 2, 4},   // loop 4..12 bytes
      ModSampleSpec{"oneshot", data, 0x03, 64, 0, 1},  // one word: no loop
      ModSampleSpec{"clamped", data, 0, 10, 12, 8},    // 24 + 16 > 32: end clamped
      ModSampleSpec{"empty", {}, 0, 64, 0, 1},
  };
  Converted out = convertOk(buildMod(plan));
  const auto& ins = out.image.instruments;
  const GmSample& looped = ins[0].samples[0].record;
  EXPECT_EQ(looped.finetune, 15);
  EXPECT_EQ(looped.volume, 64);
  EXPECT_EQ(looped.length, 32u);
  EXPECT_EQ(looped.type, 1);
  EXPECT_EQ(looped.loop1Type, 1);
  EXPECT_EQ(looped.loop1Start, 4u);
  EXPECT_EQ(looped.loop1End, 12u);
  EXPECT_EQ(looped.loopMode, 5);
  const GmSample& oneshot = ins[1].samples[0].record;
  EXPECT_EQ(oneshot.finetune, 3);
  EXPECT_EQ(oneshot.loop1Type, 0);
  EXPECT_EQ(oneshot.loopMode, 0);
  const GmSample& clamped = ins[2].samples[0].record;
  EXPECT_EQ(clamped.loop1Start, 24u);
  EXPECT_EQ(clamped.loop1End, 32u);
  EXPECT_EQ(ins[3].samples[0].record.type, 0);
  EXPECT_EQ(ins[3].samples[0].record.length, 0u);
  // Signed points become unsigned with 128 as the centre line.
  std::vector<uint8_t> expect(32);
  for (int i = 0; i < 32; ++i) expect[size_t(i)] = uint8_t(i * 8);
  EXPECT_EQ(ins[0].samples[0].pcm, expect);
  EXPECT_EQ(ins[0].record.registerSamples, 1u);
}

TEST(GmconvMod, SongHeader) {
  struct Case {
    int restart, expectRestart;
  };
  for (Case c : {Case{127, 0}, Case{1, 1}, Case{3, 0}}) {
    ModSpec plan;
    plan.orders = {0, 2, 1};
    plan.patternCount = 3;
    plan.restart = c.restart;
    plan.samples = {ModSampleSpec{"a", {0, 0}}};
    Converted out = convertOk(buildMod(plan));
    const GmHeader& h = out.image.header;
    EXPECT_EQ(h.songLength, 3u);
    EXPECT_EQ(h.patternCount, 3u);
    EXPECT_EQ(h.restartPosition, uint32_t(c.expectRestart)) << c.restart;
    EXPECT_EQ(h.initialSpeed, 6);
    EXPECT_EQ(h.initialTempo, 125);
    EXPECT_EQ(h.masterVolume, 64);
    EXPECT_EQ(out.image.orders, (std::vector<uint16_t>{0, 2, 1}));
  }
}

// Pattern breaks of the older trackers carried no row: 15-instrument files, and "M.K." files
// whose patterns use none of the later effects (7, 8, 9, E1x-EFx, F20-FFF), continue at row 0.
TEST(GmconvMod, OlderTrackerPatternBreaksGoToRowZero) {
  struct Case {
    const char* what;
    std::string tag;
    int effect, param;  // an extra effect somewhere in the patterns; effect -1: none
    int expectBreakRow;
  };
  const std::vector<Case> cases = {
      {"only older effects", "M.K.", -1, 0, 0},
      {"arpeggio and slides", "M.K.", 0x1, 0x03, 0},
      {"filter", "M.K.", 0xE, 0x01, 0},
      {"speed", "M.K.", 0xF, 0x1F, 0},
      {"tremolo", "M.K.", 0x7, 0x11, 0x25},
      {"panning", "M.K.", 0x8, 0x40, 0x25},
      {"sample offset", "M.K.", 0x9, 0x01, 0x25},
      {"fine slide", "M.K.", 0xE, 0x11, 0x25},
      {"note delay", "M.K.", 0xE, 0xD1, 0x25},
      {"tempo", "M.K.", 0xF, 0x20, 0x25},
      {"other 4-channel tag", "M!K!", -1, 0, 0x25},
      {"8 channels", "8CHN", -1, 0, 0x25},
      {"15 instruments", "", 0xE, 0x11, 0},
  };
  for (const Case& c : cases) {
    ModSpec plan;
    plan.tag = c.tag;
    plan.channels = c.tag == "8CHN" ? 8 : 4;
    plan.orders = {0, 1};
    plan.patternCount = 2;
    plan.samples = {ModSampleSpec{"a", {0, 0}}};
    plan.cells.push_back({0, 3, 1, 0, 0, 0xD, 0x25});
    if (c.effect >= 0) plan.cells.push_back({1, 40, 2, 0, 0, c.effect, c.param});
    Converted out = convertOk(buildMod(plan));
    const ImageCell& b = out.image.patterns[0].cells[3][1];
    EXPECT_EQ(b.command, 14) << c.what;
    EXPECT_EQ(b.argument, c.expectBreakRow) << c.what;
  }
}

// The 15-instrument layout keeps a tick rate where the later layout keeps the restart position.
TEST(GmconvMod, FifteenInstrumentTempo) {
  const std::vector<std::pair<int, int>> cases = {
      {0, 125}, {120, 125}, {1, 61}, {60, 81}, {100, 104}, {127, 129}, {150, 162}, {200, 255},
      {239, 255}, {240, 125}, {255, 125},
  };
  for (const auto& [byte, tempo] : cases) {
    ModSpec plan;
    plan.tag = "";
    plan.restart = byte;
    plan.samples = {ModSampleSpec{"a", {0, 0}}};
    Converted out = convertOk(buildMod(plan));
    EXPECT_EQ(out.image.header.initialTempo, tempo) << byte;
    EXPECT_EQ(out.image.header.restartPosition, 0u) << byte;
  }
}

}  // namespace
