// S3M into play mode 2: header, channel map and panning, orders with markers, packed patterns,
// sample formats and loops.
#include <gtest/gtest.h>

#include "module_builders.h"
#include "test_support.h"

namespace {

S3mSampleSpec sample8(std::vector<uint8_t> raw) {
  S3mSampleSpec s;
  s.length = uint32_t(raw.size());
  s.raw = std::move(raw);
  return s;
}

TEST(GmconvS3m, HeaderFields) {
  struct Case {
    int speed, tempo, globalVolume, flags, version;
    int expectSpeed, expectTempo, expectMaster, expectFlags;
  };
  const std::vector<Case> cases = {
      {6, 125, 64, 0, 0x1320, 6, 125, 64, 0},
      {3, 150, 48, 16, 0x1320, 3, 150, 48, 1},  // Amiga limits
      {4, 90, 80, 64, 0x1320, 4, 90, 64, 2},    // fast volume slides; volume capped
      {0, 20, 64, 0, 0x1300, 6, 125, 64, 2},    // version 3.00 slides on the first tick
      {255, 255, 0, 80, 0x1320, 6, 255, 0, 3},
  };
  for (const Case& c : cases) {
    S3mSpec plan;
    plan.speed = c.speed;
    plan.tempo = c.tempo;
    plan.globalVolume = c.globalVolume;
    plan.flags = c.flags;
    plan.version = c.version;
    Converted out = convertOk(buildS3m(plan));
    const GmHeader& h = out.image.header;
    EXPECT_EQ(h.playMode, 2u);
    EXPECT_EQ(h.initialSpeed, c.expectSpeed) << c.speed;
    EXPECT_EQ(h.initialTempo, c.expectTempo) << c.tempo;
    EXPECT_EQ(h.masterVolume, c.expectMaster) << c.globalVolume;
    EXPECT_EQ(h.flags, uint32_t(c.expectFlags)) << c.flags << " " << c.version;
  }
}

// Sample channels (settings 0-15) are kept in order, a switched-off one (bit 7) silent; FM and
// unused ones go.
TEST(GmconvS3m, ChannelMapAndPanning) {
  S3mSpec plan;
  plan.channelSettings.fill(255);
  plan.channelSettings[0] = 0;      // left 1
  plan.channelSettings[1] = 8;      // right 1
  plan.channelSettings[2] = 255;    // unused
  plan.channelSettings[3] = 1;      // left 2
  plan.channelSettings[4] = 20;     // FM
  plan.channelSettings[5] = 0x89;   // muted right 2
  plan.samples = {sample8({128, 130})};
  plan.cells = {
      {0, 0, 3, 0x40, 1, 30, 0, 0},
      {0, 1, 4, 0x40, 1, -1, 0, 0},  // on the FM channel: dropped
      {0, 2, 5, 0x52, 1, -1, 0, 0},
  };
  Converted out = convertOk(buildS3m(plan));
  const Image& img = out.image;
  ASSERT_EQ(img.header.channelCount, 4);
  EXPECT_EQ(img.patterns[0].cells[0][2], (ImageCell{0x40, 0, 30, 0, 0}));
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(img.patterns[0].cells[1][size_t(ch)], ImageCell{});
  // the switched-off channel keeps its place but plays nothing
  for (int row = 0; row < 64; ++row) EXPECT_EQ(img.patterns[0].cells[size_t(row)][3], ImageCell{});
  // Stereo default: left channels at nibble 3, right at nibble 12 (nibble x 8 + 4).
  EXPECT_EQ(img.panning, (std::vector<int32_t>{28, 100, 28, 100}));
  EXPECT_NE(out.warnings.find("FM channels"), std::string::npos) << out.warnings;

  plan.masterVolume = 0x30;  // mono
  EXPECT_EQ(convertOk(buildS3m(plan)).image.panning, (std::vector<int32_t>(4, 64)));

  plan.masterVolume = 0xB0;
  std::array<uint8_t, 32> pans{};
  pans[0] = 0x20 | 0;
  pans[1] = 0x20 | 15;
  pans[3] = 7;  // no bit 5: the default stays
  pans[5] = 0x20 | 8;
  plan.panTable = pans;
  EXPECT_EQ(convertOk(buildS3m(plan)).image.panning, (std::vector<int32_t>{4, 124, 28, 68}));
}

TEST(GmconvS3m, OrderMarkersAndMissingPatterns) {
  S3mSpec plan;
  plan.orders = {0, 254, 1, 255, 7};
  plan.patternCount = 2;
  plan.emptyPatterns = {1};
  plan.cells = {{0, 63, 0, 0x31, 0, -1, 0, 0}};
  Converted out = convertOk(buildS3m(plan));
  const Image& img = out.image;
  // Pattern 7 does not exist: passed over like the marker.
  EXPECT_EQ(img.orders, (std::vector<uint16_t>{0, kGmOrderSkip, 1, kGmOrderEnd, kGmOrderSkip}));
  ASSERT_EQ(img.patterns.size(), 2u);
  for (const ImagePattern& p : img.patterns) EXPECT_EQ(p.rows, 64u);
  EXPECT_EQ(img.patterns[0].cells[63][0].note, 0x31);
  for (size_t p = 1; p < 2; ++p)
    for (const auto& row : img.patterns[p].cells)
      for (const ImageCell& c : row) EXPECT_EQ(c, ImageCell{});
}

TEST(GmconvS3m, PackedPatternEntries) {
  S3mSpec plan;
  plan.samples = {sample8({128}), sample8({128})};
  plan.cells = {
      {0, 0, 0, 0x40, 2, -1, 0, 0},     // note and instrument
      {0, 0, 1, -1, 0, 33, 0, 0},       // volume only
      {0, 0, 2, -1, 0, -1, 4, 0x0F},    // command only (D0F)
      {0, 1, 3, 0x2B, 1, 64, 8, 0x46},  // everything (H46)
      {0, 2, 0, 254, 0, -1, 0, 0},      // note cut
      {0, 3, 1, 0x4C, 0, -1, 0, 0},     // semitone 12: no note
      {0, 4, 2, 255, 1, 70, 0, 0},      // no note, instrument; volume above 64 capped
      {0, 5, 0, 0x40, 9, -1, 0, 0},     // instrument past the count
  };
  Converted out = convertOk(buildS3m(plan));
  const auto& cells = out.image.patterns[0].cells;
  EXPECT_EQ(cells[0][0], (ImageCell{0x40, 1, -1, 0, 0}));
  EXPECT_EQ(cells[0][1], (ImageCell{kGmNoteNone, kGmInstrumentNone, 33, 0, 0}));
  EXPECT_EQ(cells[0][2], (ImageCell{kGmNoteNone, kGmInstrumentNone, -1, 11, 0x0F}));
  EXPECT_EQ(cells[1][3], (ImageCell{0x2B, 0, 64, 5, 0x46}));
  EXPECT_EQ(cells[2][0].note, kGmNoteRelease);
  EXPECT_EQ(cells[3][1].note, kGmNoteNone);
  EXPECT_EQ(cells[4][2], (ImageCell{kGmNoteNone, 0, 64, 0, 0}));
  ASSERT_EQ(out.image.instruments.size(), 3u);
  EXPECT_EQ(cells[5][0].instrument, 2);
  EXPECT_EQ(out.image.instruments[2].samples[0].record.type, 0);
}

// A row that names one channel twice (as a short pattern read on into the next one's bytes
// does): each event sets only the fields its flag bits carry, so an earlier command, note or
// volume stays unless the later event brings its own.
TEST(GmconvS3m, RepeatedChannelEventsMergeFieldByField) {
  struct Case {
    const char* what;
    std::vector<S3mCell> events;  // all on pattern 0, row 0, channel 1
    ImageCell expect;
  };
  const int A = 'A' - 'A' + 1, D = 'D' - 'A' + 1, H = 'H' - 'A' + 1;
  const std::vector<Case> cases = {
      {"speed, then a volume",
       {{0, 0, 1, -1, 0, -1, A, 3}, {0, 0, 1, -1, 0, 40, 0, 0}},
       {kGmNoteNone, kGmInstrumentNone, 40, kGmCmdSetSpeed, 3}},
      {"note, then a command",
       {{0, 0, 1, 0x40, 1, -1, 0, 0}, {0, 0, 1, -1, 0, -1, D, 0x0F}},
       {0x40, 0, -1, kGmCmdVolumeSlide, 0x0F}},
      {"everything, then a note alone",
       {{0, 0, 1, 0x40, 2, 20, H, 0x46}, {0, 0, 1, 0x32, 1, -1, 0, 0}},
       {0x32, 0, 20, kGmCmdVibrato, 0x46}},
      {"a later command replaces the earlier one",
       {{0, 0, 1, -1, 0, 10, A, 3}, {0, 0, 1, -1, 0, -1, D, 0x0F}},
       {kGmNoteNone, kGmInstrumentNone, 10, kGmCmdVolumeSlide, 0x0F}},
      {"a later note byte with no note clears note and instrument",
       {{0, 0, 1, 0x40, 2, -1, 0, 0}, {0, 0, 1, 255, 0, 30, 0, 0}},
       {kGmNoteNone, kGmInstrumentNone, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    S3mSpec plan;
    plan.samples = {sample8({128}), sample8({128})};
    plan.cells = c.events;
    plan.cells.push_back({0, 1, 1, 0x41, 1, -1, 0, 0});  // the next row stays its own
    const Converted out = convertOk(buildS3m(plan));
    const auto& cells = out.image.patterns[0].cells;
    EXPECT_EQ(cells[0][1], c.expect);
    EXPECT_EQ(cells[1][1], (ImageCell{0x41, 0, -1, 0, 0}));
    for (int ch : {0, 2, 3}) EXPECT_EQ(cells[0][size_t(ch)], ImageCell{});
  }

  // On a switched-off channel only the pattern delay of either event is kept.
  S3mSpec plan;
  plan.channelSettings[1] = 0x88;
  plan.samples = {sample8({128})};
  plan.cells = {{0, 0, 1, -1, 0, -1, 'S' - 'A' + 1, 0xE2}, {0, 0, 1, 0x40, 1, 30, 0, 0}};
  const Converted out = convertOk(buildS3m(plan));
  EXPECT_EQ(out.image.patterns[0].cells[0][1],
            (ImageCell{kGmNoteNone, kGmInstrumentNone, -1, kGmCmdPatternDelay, 2}));
}

// The length word before a pattern's rows is not what ends them: files whose word leaves itself
// out (the last row then lies 2 bytes past it) or stops counting before the last rows convert to
// the same cells as a file written right, with one warning; a file that ends inside a pattern
// keeps the rows it holds.
TEST(GmconvS3m, PatternRowsAreReadPastTheirLengthWord) {
  S3mSpec plan;
  plan.orders = {0, 1, 255};
  plan.patternCount = 2;
  plan.samples = {sample8({128, 140})};
  plan.cells = {{0, 0, 0, 0x40, 1, 20, 4, 0x0F}, {0, 62, 1, 0x42, 1, -1, 3, 2},
                {0, 63, 2, 0x44, 1, 30, 19, 0xB1}, {1, 63, 0, -1, 0, -1, 3, 0x20}};
  const Converted right = convertOk(buildS3m(plan));
  EXPECT_EQ(right.warnings, "");

  struct Case {
    const char* what;
    int lengthRows, lengthAdjust;
    const char* warning;  // "" for none
  };
  const std::vector<Case> cases = {
      {"word left out of the length", 64, -2, "2 patterns run past their stated length"},
      {"length ends with row 61", 61, 0, "2 patterns run past their stated length"},
      {"length ends with row 63, word left out", 63, -2, "2 patterns run past"},
      {"length of 0", 0, -2, "2 patterns run past"},
      {"length beyond the pattern", 64, 4000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan.lengthRows = c.lengthRows;
    plan.lengthAdjust = c.lengthAdjust;
    const Converted got = convertOk(buildS3m(plan));
    ASSERT_EQ(got.image.patterns.size(), 2u);
    for (size_t p = 0; p < 2; ++p) EXPECT_EQ(got.image.patterns[p].cells, right.image.patterns[p].cells);
    if (*c.warning == 0) EXPECT_EQ(got.warnings, "");
    else EXPECT_NE(got.warnings.find(c.warning), std::string::npos) << got.warnings;
    EXPECT_EQ(got.warnings.find('\n'), std::string::npos);
  }

  // Without samples the last pattern ends the file: cut it inside its last cell, then after
  // its 40th row. What the file holds is kept, the rest is empty, and the warning says where.
  plan.samples.clear();
  plan.lengthRows = 64;
  plan.lengthAdjust = -2;
  plan.cells = {{0, 0, 0, 0x40, 0, 20, 0, 0}, {1, 10, 1, 0x42, 0, -1, 1, 3},
                {1, 39, 0, 0x30, 0, -1, 0, 0}, {1, 41, 2, 0x44, 0, 7, 0, 0}};
  const std::vector<uint8_t> whole = buildS3m(plan);
  const Converted full = convertOk(whole);
  // Rows 42-63 are one zero byte each; before them row 41's end, its 4-byte cell, row 40's end.
  const size_t tail = 63 - 41;
  for (size_t drop : {tail + 2, tail + 5, tail + 6}) {
    SCOPED_TRACE(drop);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - std::ptrdiff_t(drop));
    const Converted got = convertOk(cut);
    ASSERT_EQ(got.image.patterns.size(), 2u);
    EXPECT_EQ(got.image.patterns[0].cells, full.image.patterns[0].cells);
    const auto& cells = got.image.patterns[1].cells;
    EXPECT_EQ(cells[10][1], full.image.patterns[1].cells[10][1]);
    EXPECT_EQ(cells[39][0].note, 0x30);
    for (size_t row = 40; row < 64; ++row)
      for (const ImageCell& cell : cells[row]) EXPECT_EQ(cell, ImageCell{}) << row;
    EXPECT_NE(got.warnings.find("the file ends inside pattern 1"), std::string::npos)
        << got.warnings;
  }
}

TEST(GmconvS3m, SampleFormats) {
  struct Case {
    const char* what;
    int sampleFormat;  // 1 signed, 2 unsigned
    int flags;         // 2 stereo, 4 16-bit
    std::vector<uint8_t> raw;
    uint32_t frames;
    std::vector<uint8_t> pcm;
  };
  const std::vector<Case> cases = {
      {"unsigned 8-bit", 2, 0, {128, 129, 0, 255}, 4, {128, 129, 0, 255}},
      {"signed 8-bit", 1, 0, {0, 1, 0x80, 0x7F}, 4, {128, 129, 0, 255}},
      // 16-bit points divided by 256, halves rounded upward
      {"unsigned 16-bit", 2, 4, {0x00, 0x80, 0x7F, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0, 0}, 5,
       {128, 128, 129, 255, 0}},
      {"signed 16-bit", 1, 4, {0x00, 0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0x80}, 4,
       {128, 129, 255, 0}},
      // left block then right block, averaged
      {"unsigned 8-bit stereo", 2, 2, {138, 118, 148, 128}, 2, {143, 123}},
      {"signed 16-bit stereo", 1, 6, {0x00, 0x10, 0x00, 0xF0, 0x00, 0x20, 0x00, 0xF0}, 2,
       {128 + 24, 128 - 16}},
  };
  for (const Case& c : cases) {
    S3mSpec plan;
    plan.sampleFormat = c.sampleFormat;
    S3mSampleSpec s;
    s.raw = c.raw;
    s.length = c.frames;
    s.flags = c.flags;
    plan.samples = {s};
    Converted out = convertOk(buildS3m(plan));
    const ImageSample& got = out.image.instruments[0].samples[0];
    EXPECT_EQ(got.pcm, c.pcm) << c.what;
    EXPECT_EQ(got.record.length, c.frames) << c.what;
  }
}

TEST(GmconvS3m, SampleRecordFields) {
  S3mSpec plan;
  S3mSampleSpec looped = sample8(std::vector<uint8_t>(16, 128));
  looped.flags = 1;
  looped.loopBegin = 2;
  looped.loopEnd = 40;  // past the end: cut to the length
  looped.c2spd = 22050;
  looped.volume = 70;
  S3mSampleSpec plain = sample8({128, 128});
  plain.c2spd = 0;      // no rate: the standard 8363
  plain.loopBegin = 0;
  plain.loopEnd = 2;    // no loop flag: no loop
  S3mSampleSpec fm;
  fm.type = 2;
  plan.samples = {looped, plain, fm};
  Converted out = convertOk(buildS3m(plan));
  const GmSample& a = out.image.instruments[0].samples[0].record;
  EXPECT_EQ(a.loop1Type, 1);
  EXPECT_EQ(a.loop1Start, 2u);
  EXPECT_EQ(a.loop1End, 16u);
  EXPECT_EQ(a.loopMode, 1);
  EXPECT_EQ(a.rateOrRelNote, 22050);
  EXPECT_EQ(a.volume, 64);
  const GmSample& b = out.image.instruments[1].samples[0].record;
  EXPECT_EQ(b.loop1Type, 0);
  EXPECT_EQ(b.loopMode, 0);
  EXPECT_EQ(b.rateOrRelNote, 8363);
  const ImageInstrument& c = out.image.instruments[2];
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].record.type, 0);
  EXPECT_NE(out.warnings.find("FM instruments"), std::string::npos) << out.warnings;
}

}  // namespace
