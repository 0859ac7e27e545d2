// Song flow: which rows play in which order and at which output frame, the sync command, the
// music information, and where a song ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player_trace.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace soundtest;

namespace {

// A command placed in a pattern.
struct Put {
  // Goes in as a separate entry on that row, with note, instrument and volume left at -1.
  int pattern, row, channel, command, arg;
};

// Rows order/row from..to inclusive.
std::vector<std::pair<int, int>> span(int order, int from, int to) {
  // Returns an empty list when `from` is greater than `to`.
  std::vector<std::pair<int, int>> v;
  for (int r = from; r <= to; ++r) v.push_back({order, r});
  return v;
}

// Concatenates the spans in the order given. This matches the order in which rowsPlayed reports
// the rows.
std::vector<std::pair<int, int>> join(std::initializer_list<std::vector<std::pair<int, int>>> parts) {
  std::vector<std::pair<int, int>> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

struct FlowCase {
  const char* name;
  int mode;
  std::vector<uint16_t> orders;
  uint32_t restart;
  int patterns;  // each of `rows` rows
  int rows;
  std::vector<Put> commands;
  // Compared in full, so an extra or missing row fails the case, and so does a row out of order.
  std::vector<std::pair<int, int>> expected;  // (order, row) of every row played
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

// Replaces the patterns from simpleModule with `patterns` empty ones, each `rows` rows long, at
// speed 2. Every Put is pushed onto its row, so several Puts on one row add up instead of
// overwriting each other.
TestModule flowModule(int mode, std::vector<uint16_t> orders, uint32_t restart, int patterns, int rows,
                      const std::vector<Put>& commands) {
  TestModule m = simpleModule(uint32_t(mode), constantSample(100, 128, false), uint32_t(rows));
  m.speed = 2;
  m.orders = std::move(orders);
  m.restart = restart;
  m.patterns.assign(size_t(patterns), TestPattern{});
  for (TestPattern& p : m.patterns) {
    p.rows = uint32_t(rows);
    p.entries.resize(size_t(rows));
  }
  for (const Put& c : commands)
    m.patterns[size_t(c.pattern)].entries[size_t(c.row)].push_back(TestEntry{c.channel, -1, -1, -1, c.command, c.arg});
  return m;
}

class Flow : public testing::TestWithParam<FlowCase> {};

// rowsPlayed stops where the song would loop, so a case's expected list also tells where the song
// ends.
TEST_P(Flow, RowsPlayedUntilTheSongWouldLoop) {
  const FlowCase& c = GetParam();
  const std::vector<RowVisit> rows =
      rowsPlayed(flowModule(c.mode, c.orders, c.restart, c.patterns, c.rows, c.commands));
  std::vector<std::pair<int, int>> got;
  for (const RowVisit& r : rows) got.push_back({r.order, r.row});
  EXPECT_EQ(got, c.expected);
}

// Worked cases: JumpPastEndGoesToRestart jumps to order 9, past the three orders, so play lands on
// restart order 1. It then plays orders 1 and 2 and stops, because order 1 would come again. In
// OrderMarkers, 0xFFFE is skipped and 0xFFFF ends the song, and the order indices keep their
// places (pattern 1 is reported as order 2). In SongWidePatternLoopInModeTwo, the second loop goes
// back to row 3, the row after the first loop ended, not to row 1.
INSTANTIATE_TEST_SUITE_P(
    Songs, Flow,
    testing::Values(
        FlowCase{"PlainOrders", 1, {0, 1}, 0, 2, 4, {}, join({span(0, 0, 3), span(1, 0, 3)})},
        FlowCase{"BreakToRowTwentyFive", 1, {0, 1}, 0, 2, 64, {{0, 2, 1, 14, 0x25}},
                 join({span(0, 0, 2), span(1, 25, 63)})},
        FlowCase{"BreakArgumentOfHundredGivesRow63", 3, {0, 1}, 0, 2, 64, {{0, 0, 0, 14, 0xA0}},
                 join({span(0, 0, 0), span(1, 63, 63)})},
        FlowCase{"BreakPastShortPatternGoesToRowZero", 1, {0, 1}, 0, 2, 8, {{0, 1, 0, 14, 0x10}},
                 join({span(0, 0, 1), span(1, 0, 7)})},
        FlowCase{"BreakZeroIsRowZeroInModeTwo", 2, {0, 1}, 0, 2, 4, {{0, 1, 0, 14, 0}},
                 join({span(0, 0, 1), span(1, 0, 3)})},
        FlowCase{"PositionJump", 1, {0, 1, 2}, 0, 3, 4, {{0, 1, 0, 12, 2}},
                 join({span(0, 0, 1), span(2, 0, 3)})},
        FlowCase{"JumpAndBreakOnOneRow", 1, {0, 1, 2}, 0, 3, 4, {{0, 1, 0, 12, 2}, {0, 1, 1, 14, 0x02}},
                 join({span(0, 0, 1), span(2, 2, 3)})},
        FlowCase{"JumpPastEndGoesToRestart", 1, {0, 1, 2}, 1, 3, 4, {{0, 1, 0, 12, 9}},
                 join({span(0, 0, 1), span(1, 0, 3), span(2, 0, 3)})},
        FlowCase{"JumpBackEndsTheSong", 1, {0, 1}, 0, 2, 4, {{1, 2, 0, 12, 0}},
                 join({span(0, 0, 3), span(1, 0, 2)})},
        FlowCase{"OrderMarkers", 1, {0, 0xFFFE, 1, 0xFFFF, 2}, 0, 3, 4, {},
                 join({span(0, 0, 3), span(2, 0, 3)})},
        FlowCase{"RestartAfterEndMarkerPlaysUnplayedRows", 1, {0, 0xFFFF, 1}, 2, 2, 4, {},
                 join({span(0, 0, 3), span(2, 0, 3)})},
        FlowCase{"PatternLoop", 1, {0}, 0, 1, 8, {{0, 1, 0, 19, 0}, {0, 3, 0, 19, 2}},
                 join({span(0, 0, 3), span(0, 1, 3), span(0, 1, 7)})},
        FlowCase{"PatternLoopWithoutStartLoopsFromRowZero", 3, {0, 1}, 0, 2, 4, {{1, 2, 0, 19, 1}},
                 join({span(0, 0, 3), span(1, 0, 2), span(1, 0, 3)})},
        FlowCase{"PatternLoopsPerChannel", 1, {0}, 0, 1, 8,
                 {{0, 1, 0, 19, 0}, {0, 2, 0, 19, 1}, {0, 4, 1, 19, 0}, {0, 5, 1, 19, 1}},
                 join({span(0, 0, 2), span(0, 1, 5), span(0, 4, 7)})},
        FlowCase{"SongWidePatternLoopInModeTwo", 2, {0}, 0, 1, 8,
                 {{0, 1, 0, 19, 0}, {0, 2, 1, 19, 1}, {0, 4, 2, 19, 1}},
                 join({span(0, 0, 2), span(0, 1, 4), span(0, 3, 7)})},
        FlowCase{"SpeedZeroJumpsToRestartInModeOne", 1, {0, 1, 2}, 2, 3, 4, {{0, 1, 0, 15, 0}},
                 join({span(0, 0, 1), span(2, 0, 3)})},
        FlowCase{"SpeedZeroJumpsToRestartInModeThree", 3, {0, 1, 2}, 2, 3, 4, {{0, 1, 0, 15, 0}},
                 join({span(0, 0, 1), span(2, 0, 3)})},
        FlowCase{"SpeedZeroIgnoredInModeTwo", 2, {0, 1, 2}, 2, 3, 4, {{0, 1, 0, 15, 0}},
                 join({span(0, 0, 3), span(1, 0, 3), span(2, 0, 3)})}),
    [](const testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// Example: 2 ticks × 882 frames gives 1764 frames per row, so row i starts at i × 1764.
TEST(Timeline, RowsStartOnWholeTicks) {
  // speed 2 at tempo 125: 882 frames a tick at 44100 Hz
  const std::vector<RowVisit> rows = rowsPlayed(flowModule(1, {0, 1}, 0, 2, 4, {}));
  // Two orders of four rows each, with no command that repeats or skips a row.
  ASSERT_EQ(rows.size(), 8u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].frame, i * 2 * 882);
}

struct TimingCase {
  const char* name;
  int mode;
  std::vector<Put> commands;
  std::vector<uint64_t> rowFrames;  // frames at which rows 0.. start
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, RowStartFrames) {
  const TimingCase& c = GetParam();
  const std::vector<RowVisit> rows = rowsPlayed(flowModule(c.mode, {0}, 0, 1, 4, c.commands));
  ASSERT_GE(rows.size(), c.rowFrames.size());
  for (size_t i = 0; i < c.rowFrames.size(); ++i) EXPECT_EQ(rows[i].frame, c.rowFrames[i]) << "row " << i;
}

// Tempo 32 gives 44100 × 5 / (2 × 32) = 3445.3 frames a tick, truncated to 3445, so each row is
// 6890 frames. Tempo 31 leaves the default 1764-frame rows. A tempo of 150 on row 1 changes only
// rows from row 1 on: 1764 + 2 × 735 = 3234. A pattern delay of 2 makes row 1 last 3 × 1764.
INSTANTIATE_TEST_SUITE_P(
    Tempo, Timing,
    testing::Values(
        TimingCase{"TempoBelow32Ignored", 1, {{0, 0, 0, 16, 31}}, {0, 1764, 3528}},
        TimingCase{"Tempo32", 1, {{0, 0, 0, 16, 32}}, {0, 6890, 13780}},
        // 44100 x 5 / (2 x 150) = 735
        TimingCase{"TempoAppliesFromItsRow", 3, {{0, 1, 0, 16, 150}}, {0, 1764, 3234, 4704}},
        TimingCase{"SpeedChange", 2, {{0, 0, 0, 15, 5}}, {0, 4410, 8820}},
        TimingCase{"PatternDelayRepeatsTheRow", 1, {{0, 1, 0, 26, 2}}, {0, 1764, 1764 + 3 * 1764, 1764 + 4 * 1764}},
        TimingCase{"PatternDelayZero", 1, {{0, 1, 0, 26, 0}}, {0, 1764, 3528}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// Channel 1 starts at 64. The fine volume slide takes 4 on row 1 (60) and 4 more on the repeat
// (56). The position is not reset on the repeat, which shows the note was not played again.
TEST(Timeline, PatternDelayRepeatsCommandsButNotNotes) {
  TestModule m = simpleModule(1, constantSample(20000, 200, true), 8);
  m.speed = 2;
  // row 1: a pattern delay of one repeat on channel 0, and on channel 1 a note with a fine volume
  // slide, which acts once more on the repeat
  m.patterns[0].entries = {{TestEntry{0, note(2, 0), 0}},
                           {TestEntry{0, -1, -1, -1, 26, 1}, TestEntry{1, note(2, 0), 0, -1, 23, 4}}};
  Session s(m);
  const std::vector<TickState> t1 = s.trace(1, 6);  // rows 0, 1, repeat of 1
  EXPECT_EQ(t1[2].volume, 60);
  EXPECT_EQ(t1[4].volume, 56);
  EXPECT_EQ(t1[2].position, 0u);
  EXPECT_GT(t1[4].position, 0u);  // the note was not started again
}

// Sync commands are command 30. Order 0 row 2 carries the value 0 and order 1 row 5 carries 80.
// The second one falls on row 8 + 5 = 13 of the song, at 13 × 2 × 882 frames. syncInfo is -1
// before any sync and holds the last value afterwards.
TEST(Sync, CallbackGetsValuePositionRowAndFrame) {
  TestModule m = flowModule(1, {0, 1}, 0, 2, 8, {{1, 5, 3, 30, 80}, {0, 2, 0, 30, 0}});
  Session s(m);
  struct Seen {
    std::vector<PlayerEvent> syncs, rows;
  } seen;
  player_set_sync_callback(
      s.player(), [](void* u, const PlayerEvent& e) { static_cast<Seen*>(u)->syncs.push_back(e); }, &seen);
  player_set_row_callback(
      s.player(), [](void* u, const PlayerEvent& e) { static_cast<Seen*>(u)->rows.push_back(e); }, &seen);
  player_set_stop_at_end(s.player(), true);
  MusicInfo info;
  player_get_info(s.player(), &info);
  EXPECT_EQ(info.syncInfo, -1);
  while (!player_ended(s.player())) player_skip(s.player(), 1000);
  ASSERT_EQ(seen.syncs.size(), 2u);
  EXPECT_EQ(seen.syncs[0].value, 0);
  EXPECT_EQ(seen.syncs[0].position, 0);
  EXPECT_EQ(seen.syncs[0].row, 2);
  EXPECT_EQ(seen.syncs[1].value, 80);
  EXPECT_EQ(seen.syncs[1].position, 1);
  EXPECT_EQ(seen.syncs[1].row, 5);
  EXPECT_EQ(seen.syncs[1].kind, PlayerEvent::kSync);
  // on the row's first tick: the same frame as the row start
  EXPECT_EQ(seen.syncs[1].frame, seen.rows[8 + 5].frame);
  EXPECT_EQ(seen.syncs[1].frame, uint64_t(13 * 2 * 882));
  player_get_info(s.player(), &info);
  EXPECT_EQ(info.syncInfo, 80);
}

// The orders {1, 0} put pattern 0 at order 1, so its row 1 commands (speed 3 on channel 2, the
// note on channel 1) are only seen there. The tempo of 140 on row 2 shows up one row later.
TEST(Info, ReportsPositionTempoSpeedAndChannels) {
  TestModule m = flowModule(3, {1, 0}, 0, 2, 4, {{0, 2, 0, 16, 140}, {0, 1, 2, 15, 3}});
  m.patterns[0].entries[1].push_back(TestEntry{1, note(4, 5), 0, 33});
  Session s(m);
  MusicInfo info;
  player_get_info(s.player(), &info);
  EXPECT_EQ(info.speed, 2);
  EXPECT_EQ(info.tempo, 125);
  EXPECT_EQ(info.channelCount, 4);
  // to order 1 (pattern 0), row 1
  while (true) {
    player_tick(s.player());
    player_get_info(s.player(), &info);
    if (info.position == 1 && info.row == 1) break;
    // Guards the loop against running forever if that row is never reached.
    ASSERT_LT(player_frame(s.player()), 100000u);
  }
  EXPECT_EQ(info.pattern, 0);
  EXPECT_EQ(info.speed, 3);
  EXPECT_EQ(info.channels[1].instrument, 0);
  EXPECT_EQ(info.channels[1].note, note(4, 5));
  EXPECT_EQ(info.channels[1].volume, 33);
  EXPECT_EQ(info.channels[2].command, 15);
  EXPECT_EQ(info.channels[2].argument, 3);
  // Channel 0 has had no entry yet, which is reported as -1.
  EXPECT_EQ(info.channels[0].instrument, -1);
  while (info.row != 2) {
    player_tick(s.player());
    player_get_info(s.player(), &info);
  }
  EXPECT_EQ(info.tempo, 140);
}

// With a sample volume of 64, the final volume equals the header's master volume. For example, a
// master of 32 gives 32, and 0 silences the channel.
TEST(MasterVolume, HeaderValueScalesEveryChannel) {
  TestSample smp = constantSample(20000, 200, true);
  smp.volume = 64;
  for (int master : {64, 32, 0}) {
    TestModule m = simpleModule(1, smp, 4);
    m.masterVolume = uint8_t(master);
    m.patterns[0].entries = {{TestEntry{0, note(2, 0), 0}}};
    Session s(m);
    EXPECT_EQ(s.trace(0, 1)[0].finalVolume, master);
  }
}

// One 4-row pattern at speed 2 lasts 4 × 2 × 882 = 7056 frames. The buffer is interleaved stereo,
// filled beforehand with 12345 so that any write past the returned count would show.
TEST(Render, StopsAtTheEndWithTheFramesOfTheLastRow) {
  TestModule m = flowModule(1, {0}, 0, 1, 4, {});
  Session s(m);
  player_set_stop_at_end(s.player(), true);
  std::vector<int16_t> out(2 * 20000, 12345);
  const int done = player_render(s.player(), out.data(), 20000);
  EXPECT_EQ(done, 4 * 2 * 882);
  EXPECT_TRUE(player_ended(s.player()));
  EXPECT_EQ(out[2 * size_t(done)], 12345);  // nothing written past the end
  EXPECT_EQ(player_render(s.player(), out.data(), 100), 0);
  // without stop-at-end the song loops
  Session looping(m);
  EXPECT_EQ(player_render(looping.player(), out.data(), 20000), 20000);
  EXPECT_FALSE(player_ended(looping.player()));
}

// The piece sizes sum to 30000 and split at 1, 882 and 1764, so ticks begin in the middle of a
// call as well as exactly at its start. The bytes must match a single call.
TEST(Render, SameModuleSameBytes) {
  TestModule m = simpleModule(3, constantSample(3000, 40, true), 16);
  m.instruments[0].samples[0].data[7] = 250;
  m.patterns[0].entries = {{TestEntry{0, note(4, 0), 0, -1, 5, 0x37}}, {TestEntry{1, note(5, 3), 0}},
                           {TestEntry{0, -1, -1, -1, 2, 4}}};
  std::vector<int16_t> first(2 * 30000), second(2 * 30000);
  {
    Session s(m);
    player_render(s.player(), first.data(), 30000);
  }
  {
    Session s(m);
    // asked for in uneven pieces
    int done = 0;
    for (int n : {1, 881, 882, 5000, 23236}) done += player_render(s.player(), second.data() + 2 * done, n);
    ASSERT_EQ(done, 30000);
  }
  EXPECT_EQ(first, second);
}

// Channel 5 is beyond the two channels, so its set-volume 7 must not reach channel 1. Channel 1
// keeps 64.
TEST(Patterns, EntriesBeyondTheChannelCountAreSkipped) {
  TestModule m = simpleModule(1, constantSample(2000, 200, true), 4);
  m.channels = 2;
  m.patterns[0].entries = {{TestEntry{5, note(2, 0), 0, -1, 13, 7}, TestEntry{1, note(2, 0), 0}}};
  Session s(m);
  const std::vector<TickState> t = s.trace(1, 1);
  EXPECT_TRUE(t[0].playing);
  EXPECT_EQ(t[0].volume, 64);
}

}  // namespace
