// XM into play mode 3: header, packed and plain pattern data, notes, delta-coded samples,
// loops, envelopes, key maps, finetune and relative notes, panning and fadeout.
#include <gtest/gtest.h>

#include "module_builders.h"
#include "test_support.h"

namespace {

// Wraps the given points in one sample, its other fields left at their defaults, as the only
// sample of a new instrument.
XmInstrumentSpec oneSample(std::vector<int16_t> points, bool sixteenBit = false) {
  XmInstrumentSpec ins;
  XmSampleSpec s;
  s.points = std::move(points);
  s.sixteenBit = sixteenBit;
  ins.samples.push_back(s);
  return ins;
}

// Restart 2 lies inside the three-entry song and is kept. The second pass sets restart 3, equal to
// the song length, and it falls back to 0. XM flag 1 comes out as header flag 8 and flag 0 as 0.
// Each of the 6 channels starts centred at 128.
TEST(GmconvXm, HeaderFields) {
  XmSpec plan;
  plan.orders = {1, 0, 1};
  plan.patterns = {XmPatternSpec{32}, XmPatternSpec{256}};
  plan.restart = 2;
  plan.channels = 6;
  plan.speed = 3;
  plan.bpm = 140;
  plan.flags = 1;
  Converted out = convertOk(buildXm(plan));
  const GmHeader& h = out.image.header;
  EXPECT_EQ(h.playMode, 3u);
  EXPECT_EQ(h.songLength, 3u);
  EXPECT_EQ(h.restartPosition, 2u);
  EXPECT_EQ(h.channelCount, 6);
  EXPECT_EQ(h.initialSpeed, 3);
  EXPECT_EQ(h.initialTempo, 140);
  EXPECT_EQ(h.masterVolume, 64);
  EXPECT_EQ(h.flags, 8u);
  EXPECT_EQ(out.image.orders, (std::vector<uint16_t>{1, 0, 1}));
  EXPECT_EQ(out.image.panning, std::vector<int32_t>(6, 128));
  ASSERT_EQ(out.image.patterns.size(), 2u);
  EXPECT_EQ(out.image.patterns[0].rows, 32u);
  EXPECT_EQ(out.image.patterns[1].rows, 256u);

  plan.flags = 0;      // Amiga frequencies
  plan.restart = 3;    // past the song: from the start
  Converted amiga = convertOk(buildXm(plan));
  EXPECT_EQ(amiga.image.header.flags, 0u);
  EXPECT_EQ(amiga.image.header.restartPosition, 0u);
}

// XM notes 1-96 become octave (n-1)/12, semitone (n-1)%12: note 50 gives 49, so octave 4, semitone
// 1. Note 97 is a release and 98 no note. Instrument numbers drop by one, and 0 becomes 255.
TEST(GmconvXm, NotesInstrumentsAndPacking) {
  struct Case {
    int note, instrument;
    int expectNote, expectInstrument;
  };
  const std::vector<Case> cases = {
      {1, 1, noteByte(0, 0), 0},   {13, 2, noteByte(1, 0), 1}, {49, 0, noteByte(4, 0), 255},
      {96, 1, noteByte(7, 11), 0}, {97, 0, kGmNoteRelease, 255}, {98, 0, kGmNoteNone, 255},
      {0, 2, kGmNoteNone, 1},      {50, 7, noteByte(4, 1), 2},  // instrument past the count
  };
  XmSpec plan;
  plan.instruments = {oneSample({0, 1}), oneSample({0, 2})};
  // Each case gets its own row, all on channel 1, with volume column 0x30, a set-volume of 0x30 -
  // 0x10 = 0x20.
  for (size_t i = 0; i < cases.size(); ++i)
    plan.cells.push_back({0, int(i), 1, cases[i].note, cases[i].instrument, 0x30, 0, 0});
  std::vector<uint8_t> packed = buildXm(plan);
  plan.packed = false;
  std::vector<uint8_t> plain = buildXm(plan);
  // Equal sizes would mean the flag changed nothing, and the comparison below would test one
  // encoding twice.
  ASSERT_NE(packed.size(), plain.size());
  Converted a = convertOk(packed), b = convertOk(plain);
  for (size_t i = 0; i < cases.size(); ++i) {
    const ImageCell& c = a.image.patterns[0].cells[i][1];
    EXPECT_EQ(c.note, cases[i].expectNote) << "note " << cases[i].note;
    EXPECT_EQ(c.instrument, cases[i].expectInstrument) << "instrument " << cases[i].instrument;
    EXPECT_EQ(c.volume, 0x20);
  }
  // Both pattern encodings give the same image.
  for (size_t row = 0; row < 64; ++row) EXPECT_EQ(a.image.patterns[0].cells[row], b.image.patterns[0].cells[row]);
  // Instrument 7 lies past the two real ones, so it is mapped to index 2 and one empty instrument
  // is added there.
  ASSERT_EQ(a.image.instruments.size(), 3u);  // one empty instrument for number 7
  EXPECT_EQ(a.image.instruments[2].samples[0].record.type, 0);
}

// Points are stored as differences and come out as unsigned bytes. 8-bit adds 128. 16-bit divides
// by 256, with halves rounded up: 127 gives 128, 128 gives 129, -129 gives 127. 32767 rounds to
// 128, which would be 256 and is held at 255.
TEST(GmconvXm, DeltaCodedSamplePoints) {
  struct Case {
    const char* what;
    std::vector<int16_t> points;
    bool sixteenBit;
    std::vector<uint8_t> pcm;
  };
  const std::vector<Case> cases = {
      {"8-bit", {0, 10, -10, 127, -128, 5}, false, {128, 138, 118, 255, 0, 133}},
      {"16-bit", {0, 127, 128, -32768, 32767, -129, 256}, true, {128, 128, 129, 0, 255, 127, 129}},
  };
  for (const Case& c : cases) {
    XmSpec plan;
    plan.instruments = {oneSample(c.points, c.sixteenBit)};
    Converted out = convertOk(buildXm(plan));
    const ImageSample& s = out.image.instruments[0].samples[0];
    EXPECT_EQ(s.pcm, c.pcm) << c.what;
    EXPECT_EQ(s.record.length, c.pcm.size()) << c.what;
  }
}

// Loop start and length are stored in bytes and compared in points. 16-bit data halves them: start
// 4 and length 8 give points 2 to 6. A loop past the 16 points is cut to 16, and a zero length
// drops the loop.
TEST(GmconvXm, SampleLoopsAndFields) {
  struct Case {
    const char* what;
    bool sixteenBit;
    int loopType;
    uint32_t loopStart, loopLength;  // bytes, as stored
    int expectType;
    uint32_t expectStart, expectEnd;  // points
  };
  const std::vector<Case> cases = {
      {"no loop", false, 0, 4, 8, 0, 0, 0},
      {"forward", false, 1, 4, 8, 1, 4, 12},
      {"ping-pong", false, 2, 2, 6, 2, 2, 8},
      {"16-bit forward", true, 1, 4, 8, 1, 2, 6},
      {"past the end", false, 1, 10, 100, 1, 10, 16},
      {"zero length", false, 1, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    XmSpec plan;
    XmInstrumentSpec ins = oneSample(std::vector<int16_t>(16, 0), c.sixteenBit);
    XmSampleSpec& s = ins.samples[0];
    s.loopType = c.loopType;
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    s.volume = 40;
    s.finetune = -16;
    s.panning = 200;
    s.relativeNote = -12;
    plan.instruments = {ins};
    Converted out = convertOk(buildXm(plan));
    const GmSample& r = out.image.instruments[0].samples[0].record;
    EXPECT_EQ(r.loop1Type, c.expectType) << c.what;
    EXPECT_EQ(r.loop1Start, c.expectStart) << c.what;
    EXPECT_EQ(r.loop1End, c.expectEnd) << c.what;
    // A release goes on in the second loop, the same as the first.
    EXPECT_EQ(r.loopMode, 2) << c.what;
    EXPECT_EQ(r.loop2Type, r.loop1Type) << c.what;
    EXPECT_EQ(r.loop2Start, r.loop1Start) << c.what;
    EXPECT_EQ(r.loop2End, r.loop1End) << c.what;
    EXPECT_EQ(r.volume, 40);
    EXPECT_EQ(r.finetune, -16);
    EXPECT_EQ(r.panning, 200);
    // The relative note goes into the same field that holds a rate in the S3M tests.
    EXPECT_EQ(r.rateOrRelNote, -12);
  }
}

// Envelope flags are 1 on, 2 sustain and 4 loop. The volume envelope has all three, so sustain is
// 1 and the loop runs 1-2. The panning envelope is only switched on, so its sustain and loop end
// read -1. An envelope whose on bit is clear is dropped even when it has points.
TEST(GmconvXm, EnvelopesAndInstrumentFields) {
  XmSpec plan;
  XmInstrumentSpec ins = oneSample({0, 0});
  ins.volume = {{{0, 64}, {10, 32}, {30, 48}, {40, 0}}, 1, 1, 2, 1 | 2 | 4};
  ins.panning = {{{0, 32}, {20, 64}}, 1, 0, 1, 1};  // on, no sustain, no loop
  ins.fadeout = 0x100;
  ins.vibratoType = 2;
  ins.vibratoSweep = 10;
  ins.vibratoDepth = 4;
  ins.vibratoRate = 20;
  XmInstrumentSpec off = oneSample({0, 0});
  off.volume = {{{0, 64}, {10, 0}}, 0, 0, 1, 0};  // points but not switched on
  XmInstrumentSpec disorder = oneSample({0, 0});
  disorder.volume = {{{0, 64}, {20, 30}, {10, 0}}, 0, 0, 0, 1};
  plan.instruments = {ins, off, disorder};
  Converted out = convertOk(buildXm(plan));
  const ImageInstrument& a = out.image.instruments[0];
  ASSERT_TRUE(a.volumeEnvelope);
  const GmEnvelope& v = *a.volumeEnvelope;
  EXPECT_EQ(v.pointCount, 4);
  EXPECT_EQ(v.sustainPoint, 1);
  EXPECT_EQ(v.loopStart, 1);
  EXPECT_EQ(v.loopEnd, 2);
  const int expect[4][2] = {{0, 64}, {10, 32}, {30, 48}, {40, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v.points[i].position, expect[i][0]);
    EXPECT_EQ(v.points[i].value, expect[i][1]);
  }
  ASSERT_TRUE(a.panningEnvelope);
  EXPECT_EQ(a.panningEnvelope->pointCount, 2);
  EXPECT_EQ(a.panningEnvelope->sustainPoint, -1);
  EXPECT_EQ(a.panningEnvelope->loopEnd, -1);
  EXPECT_EQ(a.panningEnvelope->points[1].value, 64);
  // The fadeout is doubled: 0x100 becomes 0x200.
  EXPECT_EQ(a.record.fadeout, 0x200u);  // twice as fine a fade level
  EXPECT_EQ(a.record.vibratoType, 2);
  EXPECT_EQ(a.record.vibratoSweep, 10);
  EXPECT_EQ(a.record.vibratoDepth, 4);
  EXPECT_EQ(a.record.vibratoRate, 20);
  EXPECT_FALSE(out.image.instruments[1].volumeEnvelope);
  EXPECT_FALSE(out.image.instruments[1].panningEnvelope);
  // Positions must rise: the point out of order is moved up to its predecessor.
  const ImageInstrument& d = out.image.instruments[2];
  ASSERT_TRUE(d.volumeEnvelope);
  // Positions 0, 20, 10: the third is raised to 20, and the warning mentions envelopes.
  EXPECT_EQ(d.volumeEnvelope->points[2].position, 20);
  EXPECT_NE(out.warnings.find("envelopes"), std::string::npos) << out.warnings;
}

// The first instrument maps keys 48-95 to sample 1, and key 95 then names a sample 5 that does not
// exist, which comes out as 255. Keys 0-47 keep sample 0. The second instrument's map is all zero,
// so it gets no key map.
TEST(GmconvXm, KeyMaps) {
  XmSpec plan;
  XmInstrumentSpec multi = oneSample({0, 1});
  // The copy gives the second sample the first one's fields, and then its own points {0, 2, 4},
  // read as differences 0, 2, 2 and decoded to 128, 130, 132.
  multi.samples.push_back(multi.samples[0]);
  multi.samples[1].points = {0, 2, 4};
  for (int k = 48; k < 96; ++k) multi.keyMap[size_t(k)] = 1;
  multi.keyMap[95] = 5;  // no such sample
  XmInstrumentSpec single = oneSample({0, 1});
  XmInstrumentSpec none;  // no samples at all
  plan.instruments = {multi, single, none};
  Converted out = convertOk(buildXm(plan));
  const ImageInstrument& a = out.image.instruments[0];
  ASSERT_TRUE(a.keyMap);
  EXPECT_EQ((*a.keyMap)[0], 0);
  EXPECT_EQ((*a.keyMap)[47], 0);
  EXPECT_EQ((*a.keyMap)[48], 1);
  EXPECT_EQ((*a.keyMap)[94], 1);
  EXPECT_EQ((*a.keyMap)[95], 255);
  ASSERT_EQ(a.samples.size(), 2u);
  EXPECT_EQ(a.samples[1].pcm, (std::vector<uint8_t>{128, 130, 132}));
  EXPECT_FALSE(out.image.instruments[1].keyMap);  // all zero: every note plays sample 0
  // An instrument with no samples still gets one sample record, with type 0 and volume 0.
  const ImageInstrument& c = out.image.instruments[2];
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].record.type, 0);
  EXPECT_EQ(c.samples[0].record.volume, 0);
}

// Order 5 names a pattern past the only one. It is renumbered to 1, and a blank 64-row pattern is
// added at that index.
TEST(GmconvXm, OrdersPastPatternCountPlayAnEmptyPattern) {
  XmSpec plan;
  plan.orders = {0, 5, 0};
  plan.cells = {{0, 0, 0, 49, 0, 0, 0, 0}};
  Converted out = convertOk(buildXm(plan));
  EXPECT_EQ(out.image.orders, (std::vector<uint16_t>{0, 1, 0}));
  ASSERT_EQ(out.image.patterns.size(), 2u);
  EXPECT_EQ(out.image.patterns[1].rows, 64u);
  for (const auto& row : out.image.patterns[1].cells)
    for (const ImageCell& c : row) EXPECT_EQ(c, ImageCell{});
}

}  // namespace
