/*
 * Checks the composed song held by the shared fixture in four areas: its form and timing against
 * the scene positions, its Sync-effect light cues, the harmony, themes and drum patterns read from
 * the pattern cells, and the level of the libopenmpt render. Last, it checks that the library
 * calls and the musicgen program write the same bytes. The helpers below all read through
 * song_fixture(), so every test sees one ReadModule and one SongRender. A music position is order
 * × 256 + row, the form kSceneThresholds uses, and scene_of turns it into a scene number.
 */
#include <unistd.h>
// The composed song: its form against the show's timeline, its light cues, its musical
// content read from the patterns, and its sound as libopenmpt renders it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <set>

#include "musicgen.h"
#include "song_fixture.h"

namespace {

// Music positions (order x 256 + row) at which the show changes scene; the last ends it.
const std::vector<int> kSceneThresholds = {1024, 1536, 2048, 2560, 3328, 3840, 4352, 4864, 5376, 5888};
// The short last entry in the order list. Tests treat orders 0..22 as the 64-row body and leave
// this one out of the bar, groove and loudness checks.
constexpr int kClosingOrder = 23;

// Matched against instrument_name, so a drum counts by its instrument's name and not by its number
// or channel.
const std::set<std::string> kDrums = {"kick", "snare", "clap", "closed hat", "open hat", "crash", "tom"};
// The hits that make an accent (hats run on too many rows to count).
const std::set<std::string> kAccents = {"kick", "snare", "clap", "crash", "tom"};

int song_length() { return static_cast<int>(song_fixture().xm.orders.size()); }
// Indexes by order, so this is the pattern that order plays and not the pattern with that number.
// The order must be below song_length().
int rows_of(int order) { return song_fixture().xm.patterns[song_fixture().xm.orders[order]].rows; }
const ReadCell& cell_at(int order, int row, int channel) {
  return song_fixture().xm.cell(song_fixture().xm.orders[order], row, channel);
}
int channels() { return song_fixture().xm.channels; }

// The scene (0..9) playing at a music position.
int scene_of(int position) {
  // Counts the thresholds already reached. Position 1535 passes only 1024 and gives scene 1, 1536
  // gives scene 2, and any position at or past 5888 gives 10, the number of thresholds.
  int scene = 0;
  while (scene < 10 && position >= kSceneThresholds[scene]) ++scene;
  return scene;
}

// One Sync effect found in a cell; value is that cell's parameter byte.
struct Cue {
  int order, row, channel, value;
};

// Scans orders in play order, so a pattern that two orders play gives its cues twice, once under
// each order.
std::vector<Cue> all_cues() {
  std::vector<Cue> cues;
  for (int o = 0; o < song_length(); ++o)
    for (int r = 0; r < rows_of(o); ++r)
      for (int c = 0; c < channels(); ++c)
        if (cell_at(o, r, c).effect == kXmEffectSync) cues.push_back({o, r, c, cell_at(o, r, c).param});
  return cues;
}

// True when some channel strikes a note from 1 to 96, so a key off does not count. With a set,
// that cell's instrument name must also be in it; a null set accepts any instrument.
bool has_onset(int order, int row, const std::set<std::string>* names) {
  for (int c = 0; c < channels(); ++c) {
    const ReadCell& k = cell_at(order, row, c);
    if (k.note >= 1 && k.note <= 96 && (!names || names->count(instrument_name(song_fixture().xm, k.instrument))))
      return true;
  }
  return false;
}

// The number of channels holding a key off on this row; three or more counts as a full stop under
// a flash.
int key_offs(int order, int row) {
  int n = 0;
  for (int c = 0; c < channels(); ++c) n += cell_at(order, row, c).note == kXmKeyOff;
  return n;
}

// ---- Form -------------------------------------------------------------------------------

TEST(Song, FollowsTheShowsForm) {
  const ReadModule& xm = song_fixture().xm;
  ASSERT_GE(song_length(), 24);
  EXPECT_EQ(xm.speed, 6);
  EXPECT_EQ(xm.tempo, 125);
  // Bit 0 of the XM header flags selects the linear frequency table.
  EXPECT_EQ(xm.flags & 1, 1) << "linear frequencies";
  EXPECT_GE(xm.channels, 8);
  EXPECT_LE(xm.channels, 32);
  EXPECT_LT(xm.restart, xm.songLength);
  // Every body order is 64 rows, which the fixed kOrderFrames length used for timing relies on.
  for (int o = 0; o < kClosingOrder; ++o) EXPECT_EQ(rows_of(o), 64) << "order " << o;
  EXPECT_GT(rows_of(kClosingOrder), 0);
  EXPECT_LT(rows_of(kClosingOrder), 64) << "the closing pattern is short";

  // Reads the raw bytes again with libopenmpt, independently of the tests' reader, to cross-check
  // the header.
  openmpt::module mod(song_fixture().bytes);
  EXPECT_EQ(mod.get_metadata("type"), "xm");
  EXPECT_EQ(mod.get_current_speed(), 6);
  EXPECT_EQ(mod.get_current_tempo(), 125);
  EXPECT_EQ(mod.get_num_orders(), song_length());
}

TEST(Song, ScenesChangeOnTime) {
  const SongRender& r = song_fixture().render;
  ASSERT_EQ(static_cast<int>(r.orderStart.size()), song_length());
  for (int threshold : kSceneThresholds) {
    SCOPED_TRACE("position " + std::to_string(threshold));
    // A threshold must fall on row 0 so that threshold / 256 is exactly the order where the scene
    // starts.
    ASSERT_EQ(threshold % 256, 0);
    const int order = threshold / 256;
    // For example, threshold 1024 is order 4, expected at 4 × 368640 = 1474560 frames (30.72 s),
    // give or take one tick of 960 frames.
    const long expected = order * kOrderFrames;  // 7.68 s per 64-row pattern
    EXPECT_NEAR(r.orderStart[order], expected, kTickFrames);
  }
  for (int o = 0; o < song_length(); ++o) EXPECT_NEAR(r.orderStart[o], o * kOrderFrames, kTickFrames) << "order " << o;
  // Each closing row lasts 6 ticks × 960 frames / 48000 = 0.12 s. With 32 rows that is 3.84 s, for
  // a total of 23 × 7.68 + 3.84 = 180.48 s.
  const double closing = rows_of(kClosingOrder) * 6.0 * kTickFrames / kRenderRate;
  EXPECT_NEAR(r.duration, kClosingOrder * 7.68 + closing, 0.01);
}

// ---- Light cues -------------------------------------------------------------------------

TEST(SongCues, UseOnlyTheThreeLightValues) {
  const std::vector<Cue> cues = all_cues();
  ASSERT_FALSE(cues.empty());
  std::map<int, int> byValue;
  for (const Cue& c : cues) ++byValue[c.value];
  // Exactly three distinct values and no others; the three checks below then name which three they
  // are.
  EXPECT_EQ(byValue.size(), 3u);
  EXPECT_GT(byValue[80], 0);
  EXPECT_GT(byValue[64], 0);
  EXPECT_GT(byValue[96], 0);
}

// Value 80 marks downbeats. Each one must sit on row 0, 16, 32 or 48 with some note struck there,
// and across the song each of scenes 0..9 needs at least one.
TEST(SongCues, DownbeatCuesSitOnStruckDownbeats) {
  std::set<int> scenesWithDownbeats;
  for (const Cue& c : all_cues()) {
    if (c.value != 80) continue;
    SCOPED_TRACE("order " + std::to_string(c.order) + " row " + std::to_string(c.row));
    EXPECT_EQ(c.row % 16, 0) << "on a bar's first row";
    EXPECT_TRUE(has_onset(c.order, c.row, nullptr)) << "something is struck with it";
    scenesWithDownbeats.insert(scene_of(c.order * 256 + c.row));
  }
  for (int scene = 0; scene < 10; ++scene) EXPECT_TRUE(scenesWithDownbeats.count(scene)) << "scene " << scene;
}

// Values 64 and 96 are flashes. Each needs an accent drum or at least three key offs on its row,
// no order may hold more than three, and the total must lie between 10 and twice the order count
// (48 for 24 orders).
TEST(SongCues, FlashesLandOnAccentsAndStaySparse) {
  std::map<int, int> flashesPerOrder;
  int total = 0;
  for (const Cue& c : all_cues()) {
    if (c.value != 64 && c.value != 96) continue;
    SCOPED_TRACE("order " + std::to_string(c.order) + " row " + std::to_string(c.row));
    const bool drumHit = has_onset(c.order, c.row, &kAccents);
    const bool fullStop = key_offs(c.order, c.row) >= 3;
    EXPECT_TRUE(drumHit || fullStop) << "a flash needs an accent or a full stop under it";
    ++flashesPerOrder[c.order];
    ++total;
  }
  for (const auto& [order, n] : flashesPerOrder) EXPECT_LE(n, 3) << "order " << order;
  EXPECT_GE(total, 10);
  EXPECT_LE(total, 2 * song_length());
}

TEST(SongCues, TheParadeTwistsWithTheMusic) {
  // The parade's pictures twist on flashes: both of its scenes get several.
  std::map<int, int> flashesPerScene;
  for (const Cue& c : all_cues())
    if (c.value == 64 || c.value == 96) ++flashesPerScene[scene_of(c.order * 256 + c.row)];
  EXPECT_GE(flashesPerScene[1], 3);
  EXPECT_GE(flashesPerScene[4], 3);
  // The drop into the parade: a white flash with a crash on its first row.
  bool white = false;
  // Order 4, row 0 is position 1024, the first threshold, which starts scene 1.
  for (const Cue& c : all_cues()) white |= c.order == 4 && c.row == 0 && c.value == 64;
  EXPECT_TRUE(white);
  const std::set<std::string> crash = {"crash"};
  EXPECT_TRUE(has_onset(4, 0, &crash));
}

// ---- Musical content --------------------------------------------------------------------

struct ChordMatch {
  int root;
  std::set<int> tones;  // pitch classes
};

// Chords (major, minor, major seventh, minor seventh, dominant seventh) that contain every
// pitch class given; with a bass, only those built on it.
std::vector<ChordMatch> chords_containing(const std::set<int>& pcs, int bass) {
  // Interval shapes from the root: major, minor, major seventh, minor seventh and dominant
  // seventh.
  static const std::vector<std::vector<int>> kShapes = {{0, 4, 7}, {0, 3, 7}, {0, 4, 7, 11}, {0, 3, 7, 10}, {0, 4, 7, 10}};
  std::vector<ChordMatch> found;
  // Roots are tried from 0 upward, and shapes in the order above for each root. For {0, 4, 7} with
  // no bass the matches are root 0 major, major seventh and dominant seventh, then root 9 minor
  // seventh ({9, 0, 4, 7}). With bass 0, only the three on root 0 remain. An empty set matches all
  // 60 chords.
  for (int root = 0; root < 12; ++root) {
    if (bass >= 0 && root != bass) continue;
    for (const auto& shape : kShapes) {
      std::set<int> tones;
      for (int iv : shape) tones.insert((root + iv) % 12);
      bool all = true;
      for (int pc : pcs) all &= tones.count(pc) > 0;
      if (all) found.push_back({root, tones});
    }
  }
  return found;
}

// Walks the song row by row keeping each channel's sounding note.
struct Sounding {
  // The XM note minus 1, so % 12 gives a pitch class. It is -1 before a channel's first note and
  // after a key off.
  std::vector<int> note;              // 0-based, -1 silent
  std::vector<std::string> instrument;
};

template <typename Visit>
void walk_song(Visit visit) {
  // State carries across rows and orders. A note keeps sounding until a key off, and an instrument
  // name stays until another instrument number appears in that channel.
  Sounding s{std::vector<int>(channels(), -1), std::vector<std::string>(channels())};
  for (int o = 0; o < song_length(); ++o) {
    for (int r = 0; r < rows_of(o); ++r) {
      for (int c = 0; c < channels(); ++c) {
        const ReadCell& k = cell_at(o, r, c);
        if (k.instrument) s.instrument[c] = instrument_name(song_fixture().xm, k.instrument);
        if (k.note >= 1 && k.note <= 96) s.note[c] = k.note - 1;
        if (k.note == kXmKeyOff) s.note[c] = -1;
      }
      // Called only after every channel of the row is updated, so visit sees the notes struck on
      // this row.
      visit(o, r, s);
    }
  }
}

TEST(SongMusic, EveryBarIsAChordOverItsRoot) {
  int bars = 0;
  std::set<std::pair<int, std::set<int>>> distinct;
  walk_song([&](int order, int row, const Sounding& s) {
    // Looks only at rows 0, 16, 32 and 48 (the bar starts) and skips the closing pattern.
    if (row % 16 != 0 || order == kClosingOrder) return;
    SCOPED_TRACE("order " + std::to_string(order) + " bar " + std::to_string(row / 16 + 1));
    std::set<int> pads;
    int bass = -1;
    int lead = -1;
    for (int c = 0; c < channels(); ++c) {
      if (s.note[c] < 0) continue;
      if (s.instrument[c] == "pad") pads.insert(s.note[c] % 12);
      if (s.instrument[c] == "bass") bass = s.note[c] % 12;
      // A lead note counts only when struck on this row: a note held from earlier leaves the
      // cell's note at 0, which cannot equal the sounding note + 1.
      if (s.instrument[c] == "lead" && cell_at(order, row, c).note == s.note[c] + 1) lead = s.note[c] % 12;
    }
    ++bars;
    EXPECT_GE(pads.size(), 3u) << "the pad holds a full chord";
    std::set<int> pcs = pads;
    // A sounding bass is added to the pitch classes and also limits roots to itself below; with no
    // bass, any root may match.
    if (bass >= 0) pcs.insert(bass);
    const std::vector<ChordMatch> chords = chords_containing(pcs, bass);
    ASSERT_FALSE(chords.empty()) << "pad and bass make no chord";
    // The first match has the lowest root, so an ambiguous chord always counts under the same
    // root.
    distinct.insert({chords[0].root, chords[0].tones});
    if (lead >= 0) {
      bool fits = false;
      for (const ChordMatch& m : chords) fits |= m.tones.count(lead) > 0;
      EXPECT_TRUE(fits) << "a lead note struck on the downbeat belongs to the chord";
    }
  });
  // 23 body orders × 4 bars = 92 bars visited.
  EXPECT_EQ(bars, kClosingOrder * 4);
  EXPECT_GE(distinct.size(), 8u) << "the harmony moves through many chords";
}

// The lead's notes struck in one bar, as (row in the bar, interval from the bar's first note).
std::vector<std::pair<int, int>> lead_figure(int order, int bar) {
  std::vector<std::pair<int, int>> figure;
  int first = -1;
  for (int r = bar * 16; r < bar * 16 + 16; ++r)
    for (int c = 0; c < channels(); ++c) {
      const ReadCell& k = cell_at(order, r, c);
      if (k.note < 1 || k.note > 96 || instrument_name(song_fixture().xm, k.instrument) != "lead") continue;
      if (first < 0) first = k.note;
      figure.push_back({r - bar * 16, k.note - first});
    }
  return figure;
}

TEST(SongMusic, TheMainThemeReturns) {
  const auto theme = lead_figure(4, 0);  // the first bar of the main theme, where the parade begins
  ASSERT_GE(theme.size(), 4u);
  std::set<int> scenes;
  for (int o = 0; o < kClosingOrder; ++o)
    if (lead_figure(o, 0) == theme) scenes.insert(scene_of(o * 256));
  EXPECT_GE(scenes.size(), 4u) << "the theme's opening comes back in later scenes, transposed or not";
}

// The drum hits of one bar: (channel, row in bar, instrument).
std::set<std::tuple<int, int, int>> drum_bar(int order, int bar) {
  std::set<std::tuple<int, int, int>> hits;
  for (int r = bar * 16; r < bar * 16 + 16; ++r)
    for (int c = 0; c < channels(); ++c) {
      const ReadCell& k = cell_at(order, r, c);
      if (k.note >= 1 && k.note <= 96 && kDrums.count(instrument_name(song_fixture().xm, k.instrument)))
        hits.insert({c, r - bar * 16, k.instrument});
    }
  return hits;
}

TEST(SongMusic, GroovesVaryAndSectionsEndWithFills) {
  std::set<std::set<std::tuple<int, int, int>>> grooves;
  for (int o = 0; o < kClosingOrder; ++o)
    for (int b = 0; b < 4; ++b) grooves.insert(drum_bar(o, b));
  EXPECT_GE(grooves.size(), 12u);
  int fills = 0;
  for (int threshold : kSceneThresholds) {
    // The order before each scene change: 1024 gives order 3 and 5888 gives order 22. The fourth
    // bar (index 3) must differ in any way from the third for a fill to count.
    const int lastOrder = threshold / 256 - 1;
    fills += drum_bar(lastOrder, 3) != drum_bar(lastOrder, 2);
  }
  EXPECT_GE(fills, 8) << "most sections end on a fill or a stop";
}

// ---- Sound ------------------------------------------------------------------------------

double decibels(double rms) { return 20.0 * std::log10(rms); }

TEST(SongSound, NeverSilentAndDoesNotClip) {
  const SongRender& r = song_fixture().render;
  ASSERT_GT(r.samples, 0);
  // For example, 180 s of stereo at 48 kHz is 17280000 samples, which allows at most 172 clipped
  // samples.
  EXPECT_LE(static_cast<double>(r.clipped) / r.samples, 1e-5) << "peak " << r.peak;
  // Every order but the closing rest.
  for (int o = 0; o < kClosingOrder; ++o) EXPECT_GT(decibels(r.orderRms[o]), -40.0) << "order " << o;
  EXPECT_LE(r.longestQuiet, 1.0) << "no gap of more than a second before the end";
}

TEST(SongSound, DynamicsFollowTheSections) {
  const SongRender& r = song_fixture().render;
  ASSERT_EQ(static_cast<int>(r.orderRms.size()), song_length());
  // Averages the two orders' RMS linearly before converting to dB. The 2 dB gap is about 1.26
  // times in amplitude.
  const double breakLevel = decibels((r.orderRms[13] + r.orderRms[14]) / 2);
  const double peakLevel = decibels((r.orderRms[17] + r.orderRms[18]) / 2);
  EXPECT_GE(peakLevel - breakLevel, 2.0) << "the break is quieter than the high point";
  // Order 0 must be strictly quieter than every other body order, not just on average.
  for (int o = 1; o < kClosingOrder; ++o) EXPECT_LT(r.orderRms[0], r.orderRms[o]) << "the intro starts softest; order " << o;
}

TEST(SongSound, TheShowEndsOnAFade) {
  // The show stops the music as the closing pattern begins: by then the last chord has faded.
  const SongRender& r = song_fixture().render;
  // Guards the log of zero in the next line.
  ASSERT_GT(r.orderRms[kClosingOrder - 1], 0.0);
  // −20 dB means the last rows are at most a tenth of the last body order's RMS.
  EXPECT_LE(decibels(r.lastRowsRms) - decibels(r.orderRms[kClosingOrder - 1]), -20.0);
}

// ---- Determinism and the program ----------------------------------------------------------

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector. The extra parentheses keep the line from
  // being parsed as a function declaration.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(SongOutput, SameBytesEveryTime) {
  std::vector<uint8_t> again;
  std::string why;
  ASSERT_TRUE(musicgen_xm_bytes(&again, &why)) << why;
  EXPECT_EQ(again, song_fixture().bytes);
  const std::string path = ::testing::TempDir() + "musicgen_api.xm";
  ASSERT_TRUE(musicgen_write_xm(path, &why)) << why;
  EXPECT_EQ(read_file(path), song_fixture().bytes);
  // The temporary file is removed only when both asserts above pass.
  std::remove(path.c_str());
}

TEST(SongOutput, WriteReportsAnUnwritablePath) {
  std::string why;
  // Besides failing, the reason must name the path it could not write.
  EXPECT_FALSE(musicgen_write_xm("/nonexistent-dir/for/sure/song.xm", &why));
  EXPECT_NE(why.find("/nonexistent-dir/for/sure/song.xm"), std::string::npos) << why;
}

struct ProgramRun {
  int status;
  std::string errors;
};

ProgramRun run_program(const std::string& args) {
  // The process id in the name keeps separate test processes from sharing one stderr file.
  const std::string err =
      ::testing::TempDir() + "musicgen_stderr_" + std::to_string(::getpid()) + ".txt";
  // The arguments are pasted unquoted into a shell command, so "a.xm b.xm" reaches the program as
  // two arguments.
  const std::string command = std::string(TAVIK_BIN_DIR) + "/musicgen " + args + " 2>" + err;
  // The raw value from std::system, compared only against zero by the tests.
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> text = read_file(err);
  std::remove(err.c_str());
  return {status, std::string(text.begin(), text.end())};
}

TEST(SongOutput, ProgramWritesTheSongAndReportsFailures) {
  const std::string path = ::testing::TempDir() + "musicgen_program.xm";
  const ProgramRun ok = run_program(path);
  EXPECT_EQ(ok.status, 0) << ok.errors;
  EXPECT_EQ(read_file(path), song_fixture().bytes);
  std::remove(path.c_str());

  // No argument, an unwritable path and two arguments must each fail with exactly one line on
  // stderr.
  for (const std::string& args : {std::string(""), std::string("/nonexistent-dir/x.xm"), std::string("a.xm b.xm")}) {
    SCOPED_TRACE("arguments: '" + args + "'");
    const ProgramRun bad = run_program(args);
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(std::count(bad.errors.begin(), bad.errors.end(), '\n'), 1) << "one line: " << bad.errors;
  }
}

}  // namespace
