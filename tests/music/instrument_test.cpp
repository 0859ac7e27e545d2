// Notes to periods and rates per play mode, and the play mode 3 instrument: key maps, relative
// notes, finetune, envelopes with sustain and loop, fadeout, key off, the panning-envelope rule
// and auto-vibrato.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player_trace.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace soundtest;

namespace {

struct PitchCase {
  const char* name;
  int mode;
  uint32_t flags;
  int noteByte;
  int32_t rateOrRelNote;
  int32_t finetune;
  int period;     // expected, 0: the note does not sound
  uint32_t rate;  // expected Hz
};

void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }

class Pitch : public testing::TestWithParam<PitchCase> {};

TEST_P(Pitch, NoteGivesPeriodAndRate) {
  const PitchCase& c = GetParam();
  TestSample s = constantSample(4000, 200, true);
  s.rateOrRelNote = c.rateOrRelNote;
  s.finetune = c.finetune;
  TestModule m = simpleModule(uint32_t(c.mode), s, 4);
  m.instruments[0].samples[0].rateOrRelNote = c.rateOrRelNote;  // even 0 in mode 2
  m.flags = c.flags;
  m.patterns[0].entries = {{TestEntry{0, c.noteByte, 0}}};
  Session session(m);
  const std::vector<TickState> t = session.trace(0, 1);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].period, c.period);
  EXPECT_EQ(t[0].rate, c.rate);
  EXPECT_EQ(t[0].playing, c.period != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Pitch,
    testing::Values(
        PitchCase{"AmigaC2", 1, 0, note(2, 0), 0, 0, 428, 8287},
        PitchCase{"AmigaA3", 1, 0, note(3, 9), 0, 0, 127, 27928},
        PitchCase{"AmigaFinetuneMinusOne", 1, 0, note(2, 0), 0, 15, 431, 8229},
        PitchCase{"AmigaFinetuneMinusEight", 1, 0, note(2, 0), 0, 8, 453, 7829},
        PitchCase{"AmigaLowestOctaveClamped", 1, 0, note(0, 0), 0, 0, 856, 4143},
        PitchCase{"AmigaExtendedOctaves", 1, 4, note(0, 0), 0, 0, 1712, 2071},
        PitchCase{"RateC4", 2, 0, note(4, 0), 8363, 0, 1712, 8362},
        PitchCase{"RateC5", 2, 0, note(5, 0), 8363, 0, 856, 16725},
        PitchCase{"RateDoubled", 2, 0, note(4, 0), 16726, 0, 856, 16725},
        PitchCase{"RateZeroIsSilent", 2, 0, note(4, 0), 0, 0, 0, 0},
        PitchCase{"LinearC4", 3, 8, note(4, 0), 0, 0, 4608, 8363},
        PitchCase{"LinearRelativeOctave", 3, 8, note(4, 0), 12, 0, 3840, 16726},
        PitchCase{"LinearFinetuneDown", 3, 8, note(4, 0), 0, -128, 4672, 7893},
        PitchCase{"LinearFinetuneUp", 3, 8, note(4, 0), 0, 127, 4545, 8852},
        PitchCase{"LinearNoteLimit", 3, 8, note(9, 11), 0, 0, 128, 476838},
        PitchCase{"FineAmigaC4", 3, 0, note(4, 0), 0, 0, 1712, 8363},
        PitchCase{"FineAmigaStepUp", 3, 0, note(4, 0), 0, 16, 1700, 8422},
        PitchCase{"FineAmigaStepDown", 3, 0, note(4, 0), 0, -16, 1724, 8304},
        PitchCase{"FineAmigaHalfStep", 3, 0, note(4, 0), 0, 8, 1706, 8392},
        PitchCase{"FineAmigaSemitoneDownIsB3", 3, 0, note(4, 0), 0, -128, 1814, 7892},
        PitchCase{"FineAmigaB3", 3, 0, note(3, 11), 0, 0, 1814, 7892}),
    [](const testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

// ---- play mode 3 instruments ----

TestModule instrumentModule(const TestInstrument& in, std::vector<std::vector<TestEntry>> rows, int speed = 2) {
  TestModule m;
  m.playMode = 3;
  m.flags = 8;
  m.speed = uint8_t(speed);
  m.channels = 2;
  m.instruments = {in};
  TestPattern p;
  p.rows = 32;
  p.entries = std::move(rows);
  m.patterns = {p};
  return m;
}

TestInstrument looped(int volume = 64, int panning = 128) {
  TestInstrument in;
  TestSample s = constantSample(8000, 220, true);
  s.volume = volume;
  s.panning = panning;
  in.samples = {s};
  return in;
}

std::vector<int> finalVolumes(const std::vector<TickState>& t) {
  std::vector<int> v;
  for (const TickState& x : t) v.push_back(x.finalVolume);
  return v;
}

const TestEntry kNoteC4{0, note(4, 0), 0};
const TestEntry kRelease{0, kGmNoteRelease};

TEST(Instrument, VolumeEnvelopeHoldsOnSustainUntilRelease) {
  TestInstrument in = looped();
  in.volumeEnvelope = envelope({{0, 64}, {2, 32}, {4, 0}}, 1);
  Session s(instrumentModule(in, {{kNoteC4}, {}, {kRelease}}));
  EXPECT_EQ(finalVolumes(s.trace(0, 8)), (std::vector<int>{64, 48, 32, 32, 32, 16, 0, 0}));
}

TEST(Instrument, FadeoutAfterRelease) {
  TestInstrument in = looped();
  in.volumeEnvelope = envelope({{0, 64}, {2, 64}}, 1);
  in.fadeout = 16384;
  Session s(instrumentModule(in, {{kNoteC4}, {}, {kRelease}}));
  EXPECT_EQ(finalVolumes(s.trace(0, 9)), (std::vector<int>{64, 64, 64, 64, 64, 48, 32, 16, 0}));
  EXPECT_TRUE(s.state(0).playing);  // faded out, still playing silently
}

TEST(Instrument, EnvelopeLoopJumpsBack) {
  TestInstrument in = looped();
  in.volumeEnvelope = envelope({{0, 64}, {2, 0}, {6, 64}}, -1, 0, 1);
  Session s(instrumentModule(in, {{kNoteC4}}));
  EXPECT_EQ(finalVolumes(s.trace(0, 6)), (std::vector<int>{64, 32, 64, 32, 64, 32}));
}

TEST(Instrument, ReleaseWithoutVolumeEnvelopeSilences) {
  Session s(instrumentModule(looped(), {{kNoteC4}, {kRelease}}));
  EXPECT_EQ(finalVolumes(s.trace(0, 4)), (std::vector<int>{64, 64, 0, 0}));
}

TEST(Instrument, InstrumentByteRestartsEnvelopeAndVolume) {
  TestInstrument in = looped(50);
  in.volumeEnvelope = envelope({{0, 64}, {8, 0}});
  // row 1 sets volume 20 by a volume byte; row 2 gives the instrument alone
  TestEntry vol{0, -1, -1, 20};
  TestEntry instrumentOnly{0, -1, 0};
  Session s(instrumentModule(in, {{kNoteC4}, {vol}, {instrumentOnly}}));
  const std::vector<TickState> t = s.trace(0, 6);
  EXPECT_EQ(t[2].volume, 20);
  EXPECT_EQ(t[4].volume, 50);
  // envelope value 64 at position 0 again, so the final volume is the full 50
  EXPECT_EQ(t[4].finalVolume, 50);
  EXPECT_GT(t[4].position, 0u);  // the sound was not restarted
}

// A release that carries an instrument byte (any instrument of the module) brings back the
// playing sample's volume and panning, and nothing else: the note stays released, its envelope
// holds its position and its fadeout goes on; without a volume envelope the note sounds again.
TEST(Instrument, ReleaseWithAnInstrumentByteOnlyRestoresTheSampleVolume) {
  TestInstrument faded = looped(40, 200);
  faded.volumeEnvelope = envelope({{0, 64}, {2, 64}, {40, 0}}, 1);
  faded.fadeout = 4096;
  TestInstrument plain = looped(40, 200);
  TestInstrument other = looped(10, 30);
  const TestEntry volAndPan{0, -1, -1, 20, kGmCmdPanning, 90};
  for (int instrumentByte : {0, 1}) {
    SCOPED_TRACE(instrumentByte);
    const TestEntry releaseWithInstrument{0, kGmNoteRelease, instrumentByte};
    // With the envelope: fade 65536 - 4096 per tick from the release at tick 4.
    TestModule m = instrumentModule(faded, {{kNoteC4}, {volAndPan}, {kRelease}, {}, {releaseWithInstrument}});
    m.instruments.push_back(other);
    Session s(m);
    const std::vector<TickState> t = s.trace(0, 10);
    EXPECT_EQ(t[7].volume, 20);
    EXPECT_EQ(t[7].panning, 90);
    EXPECT_EQ(t[8].volume, 40);
    EXPECT_EQ(t[8].panning, 200);
    // 40 x (1 - 5 x 4096 / 65536) x envelope: still falling, not back at 40
    EXPECT_LT(t[8].finalVolume, 30);
    EXPECT_LT(t[9].finalVolume, t[8].finalVolume);

    TestModule bare = instrumentModule(plain, {{kNoteC4}, {volAndPan}, {kRelease}, {}, {releaseWithInstrument}});
    bare.instruments.push_back(other);
    Session b(bare);
    const std::vector<TickState> u = b.trace(0, 10);
    EXPECT_EQ(u[4].finalVolume, 0);
    EXPECT_EQ(u[8].finalVolume, 40);
    EXPECT_TRUE(u[9].playing);
  }
}

TEST(Instrument, PanningEnvelopeRule) {
  struct Case {
    int pan;
    std::vector<int> want;
  };
  // p + (v - 32) x (128 - |p - 128|) / 32, limited to 0..255; values 64, 0, 32, 48
  const Case cases[] = {{64, {128, 0, 64, 96}}, {200, {255, 144, 200, 228}}, {128, {255, 0, 128, 192}}};
  for (const Case& c : cases) {
    TestInstrument in = looped(64, c.pan);
    in.panningEnvelope = envelope({{0, 64}, {1, 0}, {2, 32}, {3, 48}});
    Session s(instrumentModule(in, {{kNoteC4}}));
    const std::vector<TickState> t = s.trace(0, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[size_t(i)].panning, c.want[size_t(i)]) << "pan " << c.pan << " tick " << i;
  }
}

TEST(Instrument, AutoVibratoWaveAndSweep) {
  struct Case {
    int type, sweep;
    std::vector<int> periods;
  };
  const Case cases[] = {
      // square, depth 8, a quarter cycle per tick; the phase moves before it is used
      {1, 0, {4600, 4616, 4616, 4600, 4600}},
      {1, 4, {4606, 4612, 4614, 4600, 4600}},  // depth grows over 4 ticks
      {0, 0, {4600, 4608, 4616, 4608, 4600}},  // sine, pitch up first
      {2, 0, {4612, 4600, 4604, 4608, 4612}},  // rising saw from 0, wrapping at half cycle
      {3, 0, {4604, 4600, 4612, 4608, 4604}},  // falling saw from 0, wrapping at half cycle
  };
  for (const Case& c : cases) {
    TestInstrument in = looped();
    in.vibratoType = uint8_t(c.type);
    in.vibratoSweep = uint8_t(c.sweep);
    in.vibratoDepth = 8;
    in.vibratoRate = 64;
    Session s(instrumentModule(in, {{kNoteC4}}));
    const std::vector<TickState> t = s.trace(0, 5);
    for (size_t i = 0; i < c.periods.size(); ++i)
      EXPECT_EQ(t[i].period, c.periods[i]) << "type " << c.type << " sweep " << c.sweep << " tick " << i;
  }
}

TEST(Instrument, KeyMapPicksTheSampleAndItsRelativeNote) {
  TestInstrument in;
  TestSample low = constantSample(4000, 200, true), high = constantSample(4000, 200, true);
  high.rateOrRelNote = 12;
  high.volume = 30;
  in.samples = {low, high};
  std::vector<uint8_t> map(96, 0);
  for (int n = 48; n < 96; ++n) map[size_t(n)] = 1;
  map[60] = 255;  // C-5 plays nothing
  in.keyMap = map;
  Session s(instrumentModule(in, {{TestEntry{0, note(4, 0), 0}}, {TestEntry{0, note(3, 11), 0}},
                                  {TestEntry{0, note(5, 0), 0}}}));
  const std::vector<TickState> t = s.trace(0, 6);
  EXPECT_EQ(t[0].period, 3840);  // C-4 -> second sample, one octave up
  EXPECT_EQ(t[0].volume, 30);
  EXPECT_EQ(t[2].period, 4672);  // B-3 -> first sample
  EXPECT_EQ(t[2].volume, 64);
  EXPECT_FALSE(t[4].playing);
}

TEST(Instrument, MissingInstrumentSilencesTheChannel) {
  TestModule m = instrumentModule(looped(), {{kNoteC4}, {TestEntry{0, note(4, 0), 7}}});
  Session s(m);
  const std::vector<TickState> t = s.trace(0, 4);
  EXPECT_TRUE(t[0].playing);
  EXPECT_FALSE(t[2].playing);
}

TEST(Instrument, ReleaseInTheOtherModes) {
  // Mode 1 releases through the device (loop mode 1 ends the sound); mode 2 stops it.
  for (uint32_t mode : {1u, 2u}) {
    TestSample smp = constantSample(8000, 220, true);
    TestModule m = simpleModule(mode, smp, 8);
    m.speed = 2;
    m.patterns[0].entries = {{TestEntry{0, note(4, 0), 0}}, {TestEntry{0, kGmNoteRelease}}};
    Session s(m);
    const std::vector<TickState> t = s.trace(0, 4);
    EXPECT_TRUE(t[1].playing) << "mode " << mode;
    EXPECT_FALSE(t[2].playing) << "mode " << mode;
  }
}

TEST(Instrument, InstrumentByteWithoutNoteResetsVolumeInModeOne) {
  TestSample smp = constantSample(8000, 220, true);
  smp.volume = 48;
  TestModule m = simpleModule(1, smp, 8);
  m.speed = 2;
  m.patterns[0].entries = {{TestEntry{0, note(2, 0), 0, -1, 13, 10}}, {TestEntry{0, -1, 0}}};
  Session s(m);
  const std::vector<TickState> t = s.trace(0, 4);
  EXPECT_EQ(t[0].volume, 10);
  EXPECT_EQ(t[2].volume, 48);
  EXPECT_GT(t[2].position, t[1].position);  // not restarted
}

}  // namespace
