// Playing order against libopenmpt on small modules built in code: breaks, jumps, loops, delays,
// speed and tempo changes and order markers of each format. gmplay converts each module with
// gmconv and its row timeline must equal libopenmpt's, row for row, within one tick.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gm_image.h"
#include "module_builders.h"
#include "reference_player.h"

namespace fs = std::filesystem;

namespace {

// Builds small MOD, S3M and XM modules in memory, each isolating one flow effect, and checks that
// gmplay plays them in the same order and at the same times as libopenmpt. Each FlowCase pairs a
// test name with a builder, cases() holds them all, and the parameterised suite runs one test per
// index. A test renders the reference timeline in process and writes the module to a temporary
// file. It then runs gmplay on that file through a shell, parses its timeline output and compares
// the two lists entry by entry. kRate is the output sample rate given to both players, so their
// sample positions can be compared directly.
constexpr int kRate = 44100;

// The name is used as the gtest parameter name and in the temporary file name, so it must be
// unique and contain only letters, digits and underscores.
struct FlowCase {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
};

// One 64-byte sample of constant value 20 with finetune 0 and volume 64, looping from word 0 over
// 32 words, which is the whole sample.
ModSampleSpec modSample() { return ModSampleSpec{"s", std::vector<int8_t>(64, 20), 0, 64, 0, 32}; }

// A MOD of `patterns` patterns played in `orders`, with notes on every fourth row of channel 0
// and the given effect cells. With `laterTracker` a fine slide on the first row marks the file
// as using the later tracker's effects (its pattern breaks then keep their row).
std::vector<uint8_t> mod(std::vector<uint8_t> orders, int patterns, std::vector<ModCell> effects,
                         bool laterTracker = true) {
  ModSpec plan;
  if (laterTracker) plan.cells.push_back({0, 0, 3, 0, 0, 0xE, 0x11});
  plan.orders = std::move(orders);
  plan.patternCount = patterns;
  plan.samples = {modSample()};
  for (int p = 0; p < patterns; ++p)
    for (int row = 0; row < 64; row += 4) plan.cells.push_back({p, row, 0, 428, 1});
  for (ModCell c : effects) plan.cells.push_back(c);
  return buildMod(plan);
}

// An effect-only cell, where period 0 and sample 0 leave the note and instrument empty.
ModCell modFx(int pattern, int row, int channel, int effect, int param) {
  return ModCell{pattern, row, channel, 0, 0, effect, param};
}

S3mCell s3mFx(int pattern, int row, int channel, char letter, int info) {
  S3mCell c;
  c.pattern = pattern;
  c.row = row;
  c.channel = channel;
  // S3M commands are numbered from 1 for 'A', so 'C' gives 3 and 'T' gives 20.
  c.command = letter - 'A' + 1;
  c.info = info;
  return c;
}

std::vector<uint8_t> s3m(std::vector<uint8_t> orders, int patterns, std::vector<S3mCell> effects) {
  S3mSpec plan;
  plan.orders = std::move(orders);
  plan.patternCount = patterns;
  S3mSampleSpec s;
  // A 64-byte sample of constant value 150 with flags 1 and loop end 64, so the loop spans the
  // whole sample as in the MOD builder.
  s.raw = std::vector<uint8_t>(64, 150);
  s.length = 64;
  s.flags = 1;
  s.loopEnd = 64;
  plan.samples = {s};
  for (int p = 0; p < patterns; ++p)
    for (int row = 0; row < 64; row += 4) plan.cells.push_back({p, row, 0, 0x40, 1, -1, 0, 0});
  for (const S3mCell& c : effects) plan.cells.push_back(c);
  return buildS3m(plan);
}

XmCell xmFx(int pattern, int row, int channel, int effect, int param) {
  return XmCell{pattern, row, channel, 0, 0, 0, effect, param};
}

std::vector<uint8_t> xm(std::vector<uint8_t> orders, std::vector<int> rows, std::vector<XmCell> effects,
                        int restart = 0, int speed = 6, int bpm = 125) {
  XmSpec plan;
  plan.orders = std::move(orders);
  // Cleared so the spec holds exactly one pattern per entry of rows, each with that many rows.
  plan.patterns.clear();
  for (int r : rows) plan.patterns.push_back(XmPatternSpec{r});
  plan.restart = restart;
  plan.speed = speed;
  plan.bpm = bpm;
  XmInstrumentSpec ins;
  XmSampleSpec s;
  s.points = std::vector<int16_t>(64, 30);
  s.loopType = 1;
  s.loopLength = 64;
  ins.samples = {s};
  plan.instruments = {ins};
  for (size_t p = 0; p < rows.size(); ++p)
    for (int row = 0; row < rows[p]; row += 4) plan.cells.push_back({int(p), row, 0, 49, 1, 0, 0, 0});
  for (const XmCell& c : effects) plan.cells.push_back(c);
  return buildXm(plan);
}

const std::vector<FlowCase>& cases() {
  // Built once on first use and shared by the instantiation, which needs its size, and by every
  // test, while each builder runs only inside its own test.
  static const std::vector<FlowCase> all = {
      // MOD
      {"mod_break_to_row_25", [] { return mod({0, 1}, 2, {modFx(0, 3, 1, 0xD, 0x25)}); }},
      {"mod_jump_back_ends_song", [] { return mod({0, 1, 2}, 3, {modFx(1, 5, 2, 0xB, 0)}); }},
      {"mod_jump_forward", [] { return mod({0, 1, 2}, 3, {modFx(0, 7, 2, 0xB, 2)}); }},
      {"mod_break_and_jump_on_one_row",
       [] { return mod({0, 1, 2}, 3, {modFx(0, 2, 1, 0xB, 2), modFx(0, 2, 2, 0xD, 0x10)}); }},
      {"mod_pattern_loop",
       [] { return mod({0}, 1, {modFx(0, 4, 1, 0xE, 0x60), modFx(0, 8, 1, 0xE, 0x63)}); }},
      {"mod_pattern_delay", [] { return mod({0}, 1, {modFx(0, 2, 3, 0xE, 0xE3)}); }},
      {"mod_speed_and_tempo",
       [] {
         // Speed and tempo changes on rows 0, 10, 20 and 30 are split over channels 1 and 2, and
         // the two orders play pattern 0 twice.
         return mod({0, 0}, 1, {modFx(0, 0, 1, 0xF, 0x03), modFx(0, 10, 1, 0xF, 0x50),
                                modFx(0, 20, 2, 0xF, 0x07), modFx(0, 30, 2, 0xF, 0xA0)});
       }},
      {"mod_speed_zero", [] { return mod({0, 1}, 2, {modFx(1, 10, 1, 0xF, 0x00)}); }},
      {"mod_break_to_last_row", [] { return mod({0, 1}, 2, {modFx(0, 1, 0, 0xD, 0x63)}); }},
      {"mod_break_past_the_last_row", [] { return mod({0, 1}, 2, {modFx(0, 1, 0, 0xD, 0x70)}); }},
      {"mod_break_with_row_digit_above_9", [] { return mod({0, 1}, 2, {modFx(0, 1, 0, 0xD, 0x1A)}); }},
      {"mod_older_tracker_break",
       [] { return mod({0, 1}, 2, {modFx(0, 3, 1, 0xD, 0x25)}, false); }},
      {"mod_fifteen_instruments",
       [] {
         ModSpec plan;
         // An empty tag selects the 15-instrument layout, whose pattern breaks continue at row 0
         // per the mod tests, and whose tick rate byte of 100 gives an initial tempo of 104 there.
         plan.tag = "";
         plan.restart = 100;  // tick rate byte
         plan.orders = {0, 1};
         plan.patternCount = 2;
         plan.samples = {modSample()};
         plan.cells = {{0, 0, 0, 428, 1}, {0, 5, 1, 0, 0, 0xD, 0x10}, {1, 9, 0, 214, 1}};
         return buildMod(plan);
       }},
      // S3M
      {"s3m_break_to_row_25", [] { return s3m({0, 1, 255}, 2, {s3mFx(0, 3, 1, 'C', 0x25)}); }},
      {"s3m_break_after_volume_slide",  // C00 must not take up the channel's D0F
       [] {
         return s3m({0, 1, 255}, 2, {s3mFx(0, 1, 1, 'D', 0x0F), s3mFx(0, 3, 1, 'C', 0x00)});
       }},
      {"s3m_jump_to_start_after_slide",
       [] {
         return s3m({0, 1, 255}, 2, {s3mFx(1, 1, 2, 'E', 0x02), s3mFx(1, 6, 2, 'B', 0x00)});
       }},
      {"s3m_pattern_loop",
       [] { return s3m({0, 255}, 1, {s3mFx(0, 4, 1, 'S', 0xB0), s3mFx(0, 9, 1, 'S', 0xB2)}); }},
      {"s3m_pattern_delay", [] { return s3m({0, 255}, 1, {s3mFx(0, 5, 1, 'S', 0xE2)}); }},
      {"s3m_speed_and_tempo",
       [] {
         return s3m({0, 255}, 1, {s3mFx(0, 0, 1, 'A', 0x03), s3mFx(0, 8, 1, 'T', 0x50),
                                  s3mFx(0, 16, 2, 'A', 0x00), s3mFx(0, 24, 2, 'T', 0xC0)});
       }},
      {"s3m_order_markers", [] { return s3m({0, 254, 1, 254, 255, 0}, 2, {}); }},
      // A row naming channel 1 twice: the later event (a volume) keeps the earlier speed.
      {"s3m_speed_kept_under_a_later_event_of_the_channel",
       [] {
         // Only row, channel and volume are set, and the remaining fields keep S3mCell's defaults.
         S3mCell volume;
         volume.row = 2;
         volume.channel = 1;
         volume.volume = 40;
         return s3m({0, 255}, 1, {s3mFx(0, 2, 1, 'A', 0x03), volume, s3mFx(0, 9, 2, 'A', 0x08)});
       }},
      {"s3m_break_past_the_last_row", [] { return s3m({0, 1, 255}, 2, {s3mFx(0, 3, 1, 'C', 0x70)}); }},
      {"s3m_break_with_row_digit_above_9", [] { return s3m({0, 1, 255}, 2, {s3mFx(0, 3, 1, 'C', 0x1A)}); }},
      // XM
      {"xm_break_to_row_25", [] { return xm({0, 1}, {64, 64}, {xmFx(0, 3, 1, 0xD, 0x25)}); }},
      {"xm_jump_back_ends_song", [] { return xm({0, 1, 0}, {32, 16}, {xmFx(1, 5, 2, 0xB, 1)}); }},
      {"xm_pattern_loop",
       [] { return xm({0}, {32}, {xmFx(0, 4, 1, 0xE, 0x60), xmFx(0, 8, 1, 0xE, 0x62)}); }},
      {"xm_pattern_delay", [] { return xm({0}, {32}, {xmFx(0, 2, 3, 0xE, 0xE2)}); }},
      {"xm_speed_and_tempo",
       [] {
         return xm({0}, {48}, {xmFx(0, 0, 1, 0xF, 0x04), xmFx(0, 12, 1, 0xF, 0x8F),
                               xmFx(0, 24, 2, 0xF, 0x21)}, 0, 6, 140);
       }},
      {"xm_speed_zero", [] { return xm({0, 1}, {16, 16}, {xmFx(1, 6, 1, 0xF, 0x00)}); }},
      {"xm_restart_position", [] { return xm({0, 1, 0}, {16, 8}, {}, 1); }},
      {"xm_short_patterns", [] { return xm({0, 1, 2, 1}, {7, 1, 130}, {}); }},
      {"xm_break_past_the_last_row", [] { return xm({0, 1}, {64, 64}, {xmFx(0, 3, 1, 0xD, 0x70)}); }},
      {"xm_break_past_a_short_pattern", [] { return xm({0, 1}, {64, 16}, {xmFx(0, 3, 1, 0xD, 0x20)}); }},
      {"xm_break_with_row_digit_above_9", [] { return xm({0, 1}, {64, 64}, {xmFx(0, 3, 1, 0xD, 0x1A)}); }},
      // After a loop the next pattern starts at the loop's start row; row 0 when it is too short,
      // or after a break.
      {"xm_loop_start_carried_into_the_next_pattern",
       [] { return xm({0, 1}, {16, 16}, {xmFx(0, 4, 1, 0xE, 0x60), xmFx(0, 8, 1, 0xE, 0x61)}); }},
      {"xm_loop_start_carried_past_a_short_pattern",
       [] { return xm({0, 1, 2}, {32, 16, 16}, {xmFx(0, 20, 1, 0xE, 0x60), xmFx(0, 24, 1, 0xE, 0x61)}); }},
      {"xm_loop_start_carried_then_a_break",
       [] {
         return xm({0, 1, 2}, {16, 16, 16}, {xmFx(0, 4, 1, 0xE, 0x60), xmFx(0, 8, 1, 0xE, 0x61),
                                             xmFx(1, 10, 1, 0xD, 0x02)});
       }},
  };
  return all;
}

class FlowCompare : public ::testing::TestWithParam<size_t> {};

TEST_P(FlowCompare, TimelineMatchesLibopenmpt) {
  const FlowCase& c = cases()[GetParam()];
  const std::vector<uint8_t> bytes = c.build();
  std::string error;
  // The reference timeline comes from libopenmpt in process, and an empty result means it failed,
  // with error saying why.
  std::vector<TimelineRow> ref = openmptTimeline(bytes, kRate, &error);
  ASSERT_FALSE(ref.empty()) << error;

  // The pid keeps the files of concurrent runs of the same case apart.
  const fs::path path = fs::temp_directory_path() /
                        (std::string("gmconv-flow-") + c.name + "-" + std::to_string(getpid()));
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // gmplay opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const fs::path errors = path.string() + ".err";
  // Paths are single-quoted for the shell and gmplay's stderr goes to the .err file, so only the
  // timeline reaches the pipe; TAVIK_BIN_DIR comes from the build.
  const std::string command = std::string(TAVIK_BIN_DIR) + "/gmplay --once --timeline --rate " +
                              std::to_string(kRate) + " '" + path.string() + "' 2>'" +
                              errors.string() + "'";
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  // pclose returns a wait status, which is decoded below with WIFEXITED and WEXITSTATUS.
  const int status = pclose(p);
  // The stderr text is read and both files removed before any assertion, because a failing ASSERT
  // returns from the test and would leave them behind.
  const std::vector<uint8_t> message = readWholeFile(errors.string());
  fs::remove(path);
  fs::remove(errors);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << std::string(message.begin(), message.end());
  std::vector<TimelineRow> got;
  ASSERT_TRUE(parseTimeline(text, got)) << text;

  // Formats each row as order:row@sample for the failure message.
  auto describe = [](const std::vector<TimelineRow>& rows) {
    std::string s;
    for (const TimelineRow& r : rows)
      s += std::to_string(r.order) + ":" + std::to_string(r.row) + "@" + std::to_string(r.sample) + " ";
    return s;
  };
  // The lengths must agree first, and the loop then stops at the first mismatching row.
  bool same = got.size() == ref.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    // One tick at the reference row's tempo lasts 2.5 seconds divided by the tempo, counted in
    // samples: at tempo 125 that is 44100 x 5 / 250 = 882 samples of allowed drift.
    const int64_t tick = int64_t(kRate) * 5 / (2 * ref[i].tempo);
    same = got[i].order == ref[i].order && got[i].row == ref[i].row &&
           std::llabs(got[i].sample - ref[i].sample) <= tick;
  }
  EXPECT_TRUE(same) << c.name << "\n  gmplay:     " << describe(got)
                    << "\n  libopenmpt: " << describe(ref);
}

// Creates one test per case, indexed 0 to size - 1 and named after the case's name.
INSTANTIATE_TEST_SUITE_P(Built, FlowCompare, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(cases()[info.param].name);
                         });

}  // namespace
