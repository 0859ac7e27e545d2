// Command semantics per play mode, as per-tick traces of one channel: each case plays a note of
// the test instrument (volume 40) on row 0 at speed 4 with the case's commands on rows 0..2 and
// compares period, volume, final volume, panning and sample position tick by tick.
#include <gtest/gtest.h>

// Cases list only the traces they check; the rest of each case stays empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>
#include <vector>

#include "player_trace.h"

using namespace soundtest;

namespace {

// Entries equal to this are skipped by the check lambda in TickTrace, so one expectation list can
// leave early ticks open and still compare later ones. X below is the same value under a shorter
// name.
constexpr int kNone = -99999;  // "do not check" in an expectation list

// One row of channel 0. A braced list fills the fields in order: {2, 3} gives command 2 with
// argument 3, {2, 5, n} also sets a note, and {-1, 0, -1, 30} sets only the volume byte. The -1
// defaults are copied into the entry unchanged.
struct Cmd {
  int command = -1;
  int arg = 0;
  int note = -1;    // a note byte on that row (row 0 always has the base note)
  int volume = -1;  // a volume byte
};

// Fields are brace-initialised in order, so an empty {} skips a trace that comes before the one a
// case wants. The number of ticks traced is the length of the longest list, and an empty list
// checks nothing.
struct CommandCase {
  const char* name;
  int mode;
  // Passed on as the module flags. Mode 3 also gets bit 8, unless the case sets 0x100, in which
  // case both 0x100 and bit 8 are cleared.
  uint32_t flags;
  std::vector<Cmd> rows;           // rows 0.. (row 0 gets the base note and instrument)
  std::vector<int> periods;        // per tick from tick 0 of row 0
  std::vector<int> volumes;
  std::vector<int> finalVolumes;
  std::vector<int> pannings;
  std::vector<int> positions;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Base note of each mode: mode 1 C-2 (period 428), modes 2 and 3 C-4 (1712 at 8363 Hz; 4608
// linear).
int baseNote(int mode) { return mode == 1 ? note(2, 0) : note(4, 0); }

// Builds a one-pattern module from a case. Row r of the case becomes channel 0 of pattern row r.
// Only row 0 carries an instrument, so any notes on later rows go in without one. The sample's
// volume of 40 is the starting volume that every volume trace begins from.
TestModule caseModule(const CommandCase& c) {
  TestSample s = constantSample(20000, 200, true);
  s.volume = 40;
  s.panning = 128;
  TestModule m = simpleModule(uint32_t(c.mode), s, 16);
  // Example: mode 3 with flags 0x100 first becomes 0x108 on this line. The next line then
  // overwrites it with 0, so the AmigaFrequencies case runs without bit 8 and expects the period
  // 1712 instead of 4608.
  m.flags = c.mode == 3 ? (c.flags | 8) : c.flags;
  if (c.mode == 3 && (c.flags & 0x100)) m.flags = c.flags & ~0x100u;  // Amiga frequencies
  m.speed = 4;
  // The pannings are per channel and depend on the mode: 128 in mode 3, 64 otherwise. The mode 3
  // panning slides and the mode 1 position commands are worked from these start values.
  m.panning = std::vector<int32_t>(4, c.mode == 3 ? 128 : 64);
  // A case with no rows still gets one empty row, so pattern 0 is never left without entries.
  m.patterns[0].entries.resize(c.rows.size() > 0 ? c.rows.size() : 1);
  for (size_t r = 0; r < c.rows.size(); ++r) {
    const Cmd& x = c.rows[r];
    TestEntry e;
    e.channel = 0;
    if (r == 0) {
      e.note = baseNote(c.mode);
      e.instrument = 0;
    }
    if (x.note >= 0) e.note = x.note;
    e.volume = x.volume;
    e.command = x.command;
    e.arg = x.arg;
    // Replaces the whole row with this single entry, so no other channel plays anything.
    m.patterns[0].entries[r] = {e};
  }
  return m;
}

class Commands : public testing::TestWithParam<CommandCase> {};

// Traces only as many ticks as the longest expectation list asks for, then compares each list tick
// by tick against the matching TickState field.
TEST_P(Commands, TickTrace) {
  const CommandCase& c = GetParam();
  Session s(caseModule(c));
  size_t ticks = std::max({c.periods.size(), c.volumes.size(), c.finalVolumes.size(),
                           c.pannings.size(), c.positions.size()});
  const std::vector<TickState> t = s.trace(0, int(ticks));
  ASSERT_EQ(t.size(), ticks);
  // A list shorter than the trace checks only its own prefix. `field` picks the member to compare,
  // which lets one loop serve all five traces.
  auto check = [&](const char* what, const std::vector<int>& want, auto field) {
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i] != kNone) {
        EXPECT_EQ(field(t[i]), want[i]) << what << " at tick " << i;
      }
  };
  check("period", c.periods, [](const TickState& x) { return x.period; });
  check("volume", c.volumes, [](const TickState& x) { return x.volume; });
  check("final volume", c.finalVolumes, [](const TickState& x) { return x.finalVolume; });
  check("panning", c.pannings, [](const TickState& x) { return x.panning; });
  check("position", c.positions, [](const TickState& x) { return int(x.position); });
}

const int X = kNone;
// Used as the tone-portamento target and as the delayed note. Both are mode 1 cases, with C-2 at
// 428 as the starting period.
const int D2 = note(2, 2);  // mode 1 period 381

// Worked steps at speed 4: SlideUp 3 leaves tick 0 alone and then goes 428, 425, 422, 419. In
// TonePortamento, row 1 moves 10 a tick from 428 on ticks 5 to 7 (418, 408, 398). Row 2's argument
// 0 reuses the 10 and stops at D2: 388, then 381. With the default flags SlideStopsAtLimit holds
// at 113; flag 4 lets it go on by 5 a tick. VolumeSlide 0xF0 adds 15 a tick (40, 55) and is
// clamped at 64.
INSTANTIATE_TEST_SUITE_P(
    ModeOne, Commands,
    testing::Values(
        CommandCase{"SlideUp", 1, 0, {{2, 3}}, {428, 425, 422, 419}},
        CommandCase{"PortamentoStartsNoteOnSilentChannel", 1, 0, {{4, 0x20}}, {428, 428}},
        CommandCase{"SlideDown", 1, 0, {{3, 3}}, {428, 431, 434, 437}},
        CommandCase{"SlideStopsAtLimit", 1, 0, {{2, 5, note(3, 11)}}, {113, 113, 113, 113}},
        CommandCase{"SlideExtendedLimit", 1, 4, {{2, 5, note(3, 11)}}, {113, 108, 103, 98}},
        CommandCase{"SlideUpNoMemory", 1, 0, {{2, 3}, {2, 0}}, {428, 425, 422, 419, 419, 419, 419, 419}},
        CommandCase{"Arpeggio", 1, 0, {{1, 0x37}}, {428, 360, 285, 428}},
        CommandCase{"Vibrato", 1, 0, {{5, 0x48}}, {428, 428, 434, 439}},
        CommandCase{"VibratoKeepsValues", 1, 0, {{5, 0x48}, {5, 0}}, {428, 428, 434, 439, 428, 442, 443, 442}},
        CommandCase{"TonePortamento", 1, 0, {{}, {4, 10, D2}, {4, 0}},
                    {428, 428, 428, 428, 428, 418, 408, 398, 398, 388, 381, 381}},
        CommandCase{"PortamentoVolumeSlide", 1, 0, {{}, {4, 10, D2}, {6, 0x02}},
                    {X, X, X, X, 428, 418, 408, 398, 398, 388, 381, 381},
                    {X, X, X, X, 40, 40, 40, 40, 40, 38, 36, 34}},
        CommandCase{"VibratoVolumeSlide", 1, 0, {{}, {5, 0x48}, {7, 0x20}},
                    {X, X, X, X, 428, 428, 434, 439, 428, 442, 443, 442},
                    {X, X, X, X, X, X, X, X, 40, 42, 44, 46}},
        CommandCase{"VolumeSlideUp", 1, 0, {{11, 0x20}}, {}, {40, 42, 44, 46}},
        CommandCase{"VolumeSlideDown", 1, 0, {{11, 0x03}}, {}, {40, 37, 34, 31}},
        CommandCase{"VolumeSlideBothNibblesGoesUp", 1, 0, {{11, 0x23}}, {}, {40, 42, 44, 46}},
        CommandCase{"VolumeSlideStopsAt64", 1, 0, {{11, 0xF0}}, {}, {40, 55, 64, 64}},
        CommandCase{"SetVolume", 1, 0, {{13, 50}}, {}, {50, 50, 50, 50}, {50, 50, 50, 50}},
        CommandCase{"SetVolumeCapped", 1, 0, {{13, 70}}, {}, {64}},
        CommandCase{"FineSlideUp", 1, 0, {{17, 5}}, {423, 423, 423, 423}},
        CommandCase{"FineSlideDown", 1, 0, {{18, 5}}, {433, 433, 433, 433}},
        CommandCase{"FineVolumeUp", 1, 0, {{22, 5}}, {}, {45, 45, 45, 45}},
        CommandCase{"FineVolumeDown", 1, 0, {{23, 5}}, {}, {35, 35, 35, 35}},
        CommandCase{"NoteCutOnTick", 1, 0, {{24, 2}}, {}, {40, 40, 0, 0}},
        CommandCase{"NoteCutAtOnce", 1, 0, {{24, 0}}, {}, {0, 0, 0, 0}, {0}},
        CommandCase{"SetPanning", 1, 0, {{9, 100}}, {}, {}, {}, {100, 100}},
        CommandCase{"PanningPositionLeft", 1, 0, {{20, 3}}, {}, {}, {}, {24}},
        CommandCase{"PanningPositionCentre", 1, 0, {{20, 7}}, {}, {}, {}, {64}},
        CommandCase{"PanningPositionRight", 1, 0, {{20, 12}}, {}, {}, {}, {104}},
        CommandCase{"MasterVolumeIgnored", 1, 0, {{27, 32}}, {}, {}, {40}},
        CommandCase{"SampleOffset", 1, 0, {{10, 2}, {10, 0, note(2, 0)}}, {}, {}, {}, {}, {512, X, X, X, 512}},
        // 8287 Hz at 44100: 165 bytes per 882-frame tick
        CommandCase{"Retrigger", 1, 0, {{21, 2}}, {}, {}, {}, {}, {0, 165, 0, 165}},
        CommandCase{"NoteDelay", 1, 0, {{}, {25, 2, D2}},
                    {428, 428, 428, 428, 428, 428, 381, 381}, {}, {}, {}, {X, X, X, X, 662, 828, 0, 186}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Mode 2 periods are four times the mode 1 values: 1712 = 4 × 428, and a slide of 3 moves 12 a
// tick. Argument 0xF2 slides once by 8 and 0xE2 once by 2. In EveryArgumentFeedsSharedMemory,
// command 16's 0x7D becomes the memory of the next row's slide down with argument 0, so the period
// rises by 125 × 4 = 500 a tick. The volume here clamps at 63, not 64. Master volume 32 halves 40
// to 20.
INSTANTIATE_TEST_SUITE_P(
    ModeTwo, Commands,
    testing::Values(
        CommandCase{"SlideUp", 2, 0, {{2, 3}}, {1712, 1700, 1688, 1676}},
        CommandCase{"FineSlideUpByArgument", 2, 0, {{2, 0xF2}}, {1704, 1704, 1704, 1704}},
        CommandCase{"ExtraFineSlideUpByArgument", 2, 0, {{2, 0xE2}}, {1710, 1710, 1710, 1710}},
        CommandCase{"FineSlideDownByArgument", 2, 0, {{3, 0xF2}}, {1720, 1720, 1720, 1720}},
        CommandCase{"SlideNarrowLimit", 2, 1, {{3, 0x40, note(2, 0)}}, {3424, 3424, 3424, 3424}},
        CommandCase{"VolumeSlideDownByLowNibble", 2, 0, {{11, 0x0F}}, {}, {40, 25, 10, 0}},
        CommandCase{"VolumeSlideLowNibbleWins", 2, 0, {{11, 0x23}}, {}, {40, 37, 34, 31}},
        CommandCase{"FineVolumeSlideUp", 2, 0, {{11, 0x2F}}, {}, {42, 42, 42, 42}},
        CommandCase{"FineVolumeSlideDown", 2, 0, {{11, 0xF2}}, {}, {38, 38, 38, 38}},
        CommandCase{"VolumeSlideUp", 2, 0, {{11, 0x20}}, {}, {40, 42, 44, 46}},
        CommandCase{"VolumeSlideOnFirstTickWithFlag", 2, 2, {{11, 0x20}}, {}, {42, 44, 46, 48}},
        CommandCase{"VolumeCappedAt63", 2, 0, {{11, 0xF0}, {13, 64}}, {}, {40, 55, 63, 63, 63}},
        CommandCase{"SharedMemory", 2, 0, {{11, 0x02}, {2, 0}},
                    {1712, 1712, 1712, 1712, 1712, 1704, 1696, 1688}, {40, 38, 36, 34, 34, 34, 34, 34}},
        CommandCase{"Vibrato", 2, 0, {{5, 0x48}}, {1712, 1712, 1736, 1757}},
        // the first tick keeps the deviation of the current position without moving on; the
        // volume slide 0 takes the last argument of any command, 0x48 of the vibrato
        CommandCase{"VibratoKeepsDeviationOnFirstTick", 2, 0, {{5, 0x48}, {7, 0x00}},
                    {1712, 1712, 1736, 1757, 1770, 1770, 1775, 1770}, {X, X, X, X, 40, 32, 24, 16}},
        CommandCase{"EveryArgumentFeedsSharedMemory", 2, 0, {{16, 0x7D}, {3, 0}},
                    {1712, 1712, 1712, 1712, 1712, 2212, 2712, 3212}},
        CommandCase{"PortamentoStartsNoteOnSilentChannel", 2, 0, {{4, 0x20}}, {1712, 1712}},
        CommandCase{"Surround", 2, 0, {{9, 0xA4}}, {}, {}, {}, {164}},
        CommandCase{"MasterVolume", 2, 0, {{27, 32}}, {}, {}, {20, 20}},
        CommandCase{"MasterVolumeCapped", 2, 0, {{27, 100}}, {}, {}, {40, 40}},
        CommandCase{"RetriggerWithVolumeChange", 2, 0, {{29, 0x12}}, {}, {40, 40, 39, 39},
                    {}, {}, {0, 167, 0, 167}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Mode 3 with bit 8 uses 4608 for C-4, with the slide steps also times four: 3 gives 12 a tick.
// Slide memory is kept per command, so a slide down with argument 0 after a slide up of 3 does not
// move. Cases written as {-1, 0, -1, v} test the volume byte alone. For example, 0x65 lowers the
// volume by 5 a tick and 0x75 raises it by 5.
INSTANTIATE_TEST_SUITE_P(
    ModeThree, Commands,
    testing::Values(
        CommandCase{"SlideUpWithMemory", 3, 0, {{2, 3}, {2, 0}}, {4608, 4596, 4584, 4572, 4572, 4560, 4548, 4536}},
        CommandCase{"SlideMemoryIsPerCommand", 3, 0, {{2, 3}, {3, 0}}, {4608, 4596, 4584, 4572, 4572, 4572, 4572, 4572}},
        CommandCase{"ExtraFineUp", 3, 0, {{31, 3}}, {4605, 4605}},
        CommandCase{"ExtraFineDown", 3, 0, {{32, 3}}, {4611, 4611}},
        CommandCase{"FineSlideUp", 3, 0, {{17, 3}}, {4596, 4596}},
        CommandCase{"FineSlideDownWithMemory", 3, 0, {{18, 3}, {18, 0}}, {4620, 4620, 4620, 4620, 4632}},
        // the ticks count down from the speed (4): note, note, note + 7, note + 3
        CommandCase{"ArpeggioCountsDown", 3, 0, {{1, 0x37}}, {4608, 4608, 4160, 4416}},
        CommandCase{"VibratoKeepsDeviationOnFirstTick", 3, 0, {{5, 0x48}, {5, 0}},
                    {4608, 4608, 4632, 4653, 4666, 4666, 4671, 4666}},
        CommandCase{"PortamentoOnSilentChannelStaysSilent", 3, 0, {{4, 0x20}}, {0, 0}},
        CommandCase{"VolumeSlideMemory", 3, 0, {{11, 0x02}, {11, 0}}, {}, {40, 38, 36, 34, 34, 32, 30, 28}},
        CommandCase{"PanningSlideRight", 3, 0, {{33, 0x20}}, {}, {}, {}, {128, 130, 132, 134}},
        CommandCase{"PanningSlideLeft", 3, 0, {{33, 0x03}}, {}, {}, {}, {128, 125, 122, 119}},
        CommandCase{"PanningSlideMemory", 3, 0, {{33, 0x20}, {33, 0}}, {}, {}, {},
                    {128, 130, 132, 134, 134, 136, 138, 140}},
        CommandCase{"SetPanning", 3, 0, {{9, 200}}, {}, {}, {}, {200}},
        CommandCase{"PanningPosition", 3, 0, {{20, 3}}, {}, {}, {}, {48}},
        CommandCase{"MasterVolume", 3, 0, {{27, 32}}, {}, {}, {20}},
        CommandCase{"MasterVolumeSlide", 3, 0, {{}, {28, 0x01}}, {}, {}, {40, 40, 40, 40, 40, 39, 38, 38}},
        CommandCase{"VolumeByteSets", 3, 0, {{-1, 0, -1, 30}}, {}, {30}},
        CommandCase{"VolumeByteSlideDown", 3, 0, {{-1, 0, -1, 0x65}}, {}, {40, 35, 30, 25}},
        CommandCase{"VolumeByteSlideUp", 3, 0, {{-1, 0, -1, 0x75}}, {}, {40, 45, 50, 55}},
        CommandCase{"VolumeByteFineDown", 3, 0, {{-1, 0, -1, 0x85}}, {}, {35, 35, 35, 35}},
        CommandCase{"VolumeByteFineUp", 3, 0, {{-1, 0, -1, 0x95}}, {}, {45, 45}},
        CommandCase{"VolumeBytePanning", 3, 0, {{-1, 0, -1, 0xC4}}, {}, {}, {}, {68}},
        CommandCase{"VolumeBytePanningSlideLeft", 3, 0, {{-1, 0, -1, 0xD2}}, {}, {}, {}, {128, 126, 124, 122}},
        CommandCase{"VolumeByteVibrato", 3, 0, {{-1, 0, -1, 0xA4}, {-1, 0, -1, 0xB8}},
                    {4608, 4608, 4608, 4608, 4608, 4608, 4632, 4653}},
        CommandCase{"VolumeBytePortamento", 3, 0, {{}, {-1, 0, note(4, 2), 0xF1}},
                    {4608, 4608, 4608, 4608, 4608, 4544, 4480, 4480}},
        CommandCase{"AmigaFrequencies", 3, 0x100, {{2, 1}}, {1712, 1708, 1704, 1700}},
        CommandCase{"RetriggerVolumeNibbleMemory", 3, 0, {{29, 0x92}, {29, 0}}, {}, {40, 40, 41, 41, 42, 42, 43, 43}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Needs its own test because it changes the speed after caseModule has run. CommandCase has no
// field for speed.
TEST(ModeTwo, PeriodSlideAfterArpeggioGoesOnFromItsPitch) {
  // speed 3: the arpeggio's last tick plays note + 7 (period 1140); a slide on the next row starts
  // there, any other command returns to the note
  for (int next : {3, 11}) {
    // The expectation lists are left empty; only the rows matter, since the periods are checked
    // below.
    CommandCase c{"", 2, 0, {{1, 0x37}, {next, 1}}};
    TestModule m = caseModule(c);
    // At speed 3 the arpeggio's ticks are note, note + 3 and note + 7, so row 0 ends on 1140. A
    // slide down of 1 then goes 1140, 1144, 1148.
    m.speed = 3;
    Session s(m);
    std::vector<int> periods;
    // Six ticks is two rows at speed 3.
    for (const TickState& t : s.trace(0, 6)) periods.push_back(t.period);
    if (next == 3)
      EXPECT_EQ(periods, (std::vector<int>{1712, 1440, 1140, 1140, 1144, 1148}));
    else
      EXPECT_EQ(periods, (std::vector<int>{1712, 1440, 1140, 1712, 1712, 1712}));
  }
}

}  // namespace
