// The part writers: they turn the plans of score_plans.cpp into cells on one song-long grid
// (row = order x 64 + row), so that echoes and releases may run on into the next pattern; the
// grid is cut into patterns at the end.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "instruments.h"
#include "musicgen.h"
#include "score.h"

namespace {

// One channel per part; the last two carry only light cues.
enum Channel : int {
  kChKick,
  kChSnare,
  kChHats,
  kChPerc,  // crash, toms, riser
  kChBass,
  kChLead,
  kChEcho,  // the lead's echo or harmony
  kChPluck,
  kChPad1,
  kChPad2,
  kChPad3,
  kChBell,
  kChFlash,  // light cues 64 and 96
  kChLight,  // light cue 80
  kChannelCount
};

constexpr int kTotalRows = kClosingOrder * kPatternRows + kClosingRows;

// Full volumes of the parts; the digits of a groove scale them in eighths.
constexpr int kKickLevel = 60;
constexpr int kSnareLevel = 54;
constexpr int kClapLevel = 50;
constexpr int kHatLevel = 46;
constexpr int kOpenHatLevel = 40;
constexpr int kCrashLevel = 40;
constexpr int kTomLevel = 52;
constexpr int kRiserLevel = 40;

// ---- Notes and chords -------------------------------------------------------------------

constexpr int kRelease = -1;
constexpr int kNothing = -2;

bool fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

int pitch_class(char letter) {
  static const int kClass[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  return kClass[letter - 'A'];
}

// "C#5" -> 61 (C-0 = 0).
bool parse_note(const std::string& s, int* note) {
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return false;
  size_t i = 1;
  int pc = pitch_class(s[0]);
  if (i < s.size() && (s[i] == '#' || s[i] == 'b')) pc += s[i++] == '#' ? 1 : -1;
  if (i + 1 != s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  *note = 12 * (s[i] - '0') + pc;
  return *note >= 0 && *note < 96;
}

struct Chord {
  int root = 0;                // pitch class
  std::vector<int> intervals;  // rising, from 0
};

bool parse_chord(const std::string& s, int transpose, Chord* chord) {
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return false;
  size_t i = 1;
  int pc = pitch_class(s[0]);
  if (i < s.size() && (s[i] == '#' || s[i] == 'b')) pc += s[i++] == '#' ? 1 : -1;
  const std::string kind = s.substr(i);
  if (kind.empty()) chord->intervals = {0, 4, 7};
  else if (kind == "m") chord->intervals = {0, 3, 7};
  else if (kind == "m7") chord->intervals = {0, 3, 7, 10};
  else if (kind == "maj7") chord->intervals = {0, 4, 7, 11};
  else if (kind == "7") chord->intervals = {0, 4, 7, 10};
  else return false;
  chord->root = ((pc + transpose) % 12 + 12) % 12;
  return true;
}

bool parse_chords(const char* text, int transpose, std::array<Chord, kBars>* chords, std::string* why) {
  std::istringstream in(text);
  std::string name;
  int n = 0;
  while (in >> name) {
    if (n == kBars || !parse_chord(name, transpose, &(*chords)[n]))
      return fail(why, std::string("bad chord line: ") + text);
    ++n;
  }
  if (n != kBars) return fail(why, std::string("a chord line needs four chords: ") + text);
  return true;
}

bool has_pitch_class(const Chord& c, int note) {
  for (int iv : c.intervals)
    if ((c.root + iv) % 12 == ((note % 12) + 12) % 12) return true;
  return false;
}

struct LineEvent {
  int row;
  int note;  // kRelease or a note
};

bool parse_line(const char* text, int rows, std::vector<LineEvent>* events, std::string* why) {
  std::istringstream in(text);
  std::string token;
  int row = 0;
  events->clear();
  while (in >> token) {
    if (token == "|") continue;
    const size_t colon = token.find(':');
    if (colon == std::string::npos) return fail(why, "line token without length: " + token);
    const std::string name = token.substr(0, colon);
    const int length = std::atoi(token.c_str() + colon + 1);
    if (length < 1) return fail(why, "line token with a bad length: " + token);
    int note = kNothing;
    if (name == "r") note = kRelease;
    else if (name != "-" && !parse_note(name, &note)) return fail(why, "bad note: " + token);
    if (note != kNothing) events->push_back({row, note});
    row += length;
  }
  if (row != rows)
    return fail(why, "a line fills " + std::to_string(row) + " rows instead of " + std::to_string(rows) + ": " + text);
  return true;
}

// ---- The grid ---------------------------------------------------------------------------

struct Song {
  std::vector<XmCell> cells = std::vector<XmCell>(static_cast<size_t>(kTotalRows) * kChannelCount);
  std::array<int, 3> padVoicing{};
  bool padVoiced = false;
  bool padSounding = false;

  XmCell& at(int row, int channel) { return cells[static_cast<size_t>(row) * kChannelCount + channel]; }
};

uint8_t volume_byte(double volume) {
  const int v = std::clamp(static_cast<int>(volume + 0.5), 0, 64);
  return static_cast<uint8_t>(0x10 + v);
}

void put_note(Song& s, int row, int channel, int note, uint8_t instrument, double volume) {
  if (row < 0 || row >= kTotalRows) return;
  XmCell& c = s.at(row, channel);
  c.note = static_cast<uint8_t>(std::clamp(note, 0, 95) + 1);
  c.instrument = instrument;
  c.volume = volume_byte(volume);
}

// A release does not replace a note already written on that row.
void put_release(Song& s, int row, int channel) {
  if (row < 0 || row >= kTotalRows) return;
  XmCell& c = s.at(row, channel);
  if (c.note == 0) c.note = kXmKeyOff;
}

void put_volume(Song& s, int row, int channel, double volume) {
  XmCell& c = s.at(row, channel);
  if (c.volume == 0) c.volume = volume_byte(volume);
}

void put_cue(Song& s, int row, int channel, uint8_t value) {
  XmCell& c = s.at(row, channel);
  c.effect = kXmEffectSync;
  c.param = value;
}

double step_level(char step) {
  if (step >= '1' && step <= '8') return (step - '0') / 8.0;
  if (step >= 'a' && step <= 'h') return (step - 'a' + 1) / 8.0;
  return 0.0;
}

double ramp(int from, int to, int row) { return from + (to - from) * row / 63.0; }

// ---- Drums ------------------------------------------------------------------------------

struct BarGroove {
  const char* kick;
  const char* snare;
  const char* hats;
};

// The grooves of bar `bar`, with the fill's changes.
BarGroove groove_for(const Plan& p, int bar) {
  BarGroove g{p.kick, p.snare, p.hats};
  const bool last = bar == kBars - 1;
  switch (p.fill) {
    case Fill::None: break;
    case Fill::Snare:
      if (last) g.snare = "....8...6.6.8788";
      break;
    case Fill::Breath:
      if (last) g = {"8...8...8.......", "1223344556678...", nullptr};
      break;
    case Fill::Toms:
      if (last) g = {"8.......8.......", "8...8.6.........", "2242224........."};
      break;
    case Fill::End:
      if (bar == 2) g = {"8...............", nullptr, nullptr};
      if (last) g = {nullptr, nullptr, nullptr};
      break;
  }
  return g;
}

void write_drums(Song& s, const Plan& p, int start) {
  for (int bar = 0; bar < kBars; ++bar) {
    const BarGroove g = groove_for(p, bar);
    for (int step = 0; step < kRowsPerBar; ++step) {
      const int row = start + bar * kRowsPerBar + step;
      if (g.kick && g.kick[step] != '.') put_note(s, row, kChKick, kDrumNote, kInsKick, kKickLevel * step_level(g.kick[step]));
      if (g.snare && g.snare[step] != '.') {
        const bool clap = std::isalpha(static_cast<unsigned char>(g.snare[step]));
        put_note(s, row, kChSnare, kDrumNote, clap ? kInsClap : kInsSnare,
                 (clap ? kClapLevel : kSnareLevel) * step_level(g.snare[step]));
      }
      if (g.hats && g.hats[step] != '.') {
        const bool open = std::isalpha(static_cast<unsigned char>(g.hats[step]));
        put_note(s, row, kChHats, kDrumNote, open ? kInsHatOpen : kInsHatClosed,
                 (open ? kOpenHatLevel : kHatLevel) * step_level(g.hats[step]));
      }
    }
  }
  const int lastBar = start + (kBars - 1) * kRowsPerBar;
  if (p.fill == Fill::Breath) put_note(s, lastBar, kChPerc, kDrumNote, kInsRiser, kRiserLevel);
  if (p.fill == Fill::Toms) {
    // High, high, middle, low: D-3, D-3, A-2, E-2.
    static const int kTomRow[4] = {8, 10, 12, 14};
    static const int kTomNote[4] = {38, 38, 33, 28};
    static const double kTomVolume[4] = {0.85, 0.8, 0.92, 1.0};
    for (int i = 0; i < 4; ++i) put_note(s, lastBar + kTomRow[i], kChPerc, kTomNote[i], kInsTom, kTomLevel * kTomVolume[i]);
  }
  for (int row : p.crashes) put_note(s, start + row, kChPerc, kDrumNote, kInsCrash, kCrashLevel);
}

// ---- Bass -------------------------------------------------------------------------------

// Bass roots lie from F-1 (44 Hz) to E-2 (82 Hz).
int bass_root(const Chord& c) { return 17 + ((c.root - 5) % 12 + 12) % 12; }

void write_bass(Song& s, const Plan& p, const std::array<Chord, kBars>& chords, const Chord& following, int start) {
  for (int bar = 0; bar < kBars; ++bar) {
    const char* figure = p.bass;
    if (p.fill == Fill::End && bar == 2) figure = "R...............";
    if (p.fill == Fill::End && bar == 3) figure = "....x...........";
    const Chord& c = chords[bar];
    const Chord& next = bar + 1 < kBars ? chords[bar + 1] : following;
    const int root = bass_root(c);
    // A figure that rests on the downbeat lets no note of the last chord ring into it.
    if (figure[0] == '.') put_release(s, start + bar * kRowsPerBar, kChBass);
    for (int step = 0; step < kRowsPerBar; ++step) {
      const int row = start + bar * kRowsPerBar + step;
      const char f = figure[step];
      if (f == '.') continue;
      if (f == 'x') {
        put_release(s, row, kChBass);
        continue;
      }
      int note = root;
      switch (std::toupper(static_cast<unsigned char>(f))) {
        case 'O': note = root + 12; break;
        case 'F': note = root + 7; break;
        case 'T': note = root + c.intervals[1]; break;
        case 'A': note = bass_root(next) - 1; break;
        default: break;
      }
      const bool soft = std::islower(static_cast<unsigned char>(f));
      put_note(s, row, kChBass, note, kInsBass, p.bassLevel * (soft ? 0.6 : 1.0));
    }
  }
}

// ---- Pad --------------------------------------------------------------------------------

// Three voices: the triad, or for a seventh chord its third, fifth and seventh (the bass has
// the root). Each chord takes the position closest to the last one, pulled gently towards E-4
// so that the pad stays below the lead.
std::array<int, 3> voice_chord(const Chord& c, const std::array<int, 3>* previous) {
  std::array<int, 3> pcs{};
  const size_t first = c.intervals.size() == 4 ? 1 : 0;
  for (int i = 0; i < 3; ++i) pcs[i] = (c.root + c.intervals[first + i]) % 12;
  std::array<int, 3> best{};
  int bestScore = 1 << 30;
  for (int low = 43; low <= 55; ++low) {
    for (int r = 0; r < 3; ++r) {
      if (low % 12 != pcs[r]) continue;
      std::array<int, 3> v{low, 0, 0};
      for (int k = 1; k < 3; ++k) {
        v[k] = v[k - 1] + 1;
        while (v[k] % 12 != pcs[(r + k) % 3]) ++v[k];
      }
      // Movement in semitones, times 4, plus the middle voice's distance from E-4.
      int score = std::abs(v[1] - 52);
      if (previous)
        for (int k = 0; k < 3; ++k) score += 4 * std::abs(v[k] - (*previous)[k]);
      if (score < bestScore) {
        bestScore = score;
        best = v;
      }
    }
  }
  return best;
}

void write_pad(Song& s, const Plan& p, const std::array<Chord, kBars>& chords, int start) {
  static const int kPadChannel[3] = {kChPad1, kChPad2, kChPad3};
  for (int bar = 0; bar < kBars; ++bar) {
    const bool same = bar > 0 && chords[bar].root == chords[bar - 1].root &&
                      chords[bar].intervals == chords[bar - 1].intervals;
    if (same && s.padSounding) continue;
    const int row = bar * kRowsPerBar;
    const std::array<int, 3> v = voice_chord(chords[bar], s.padVoiced ? &s.padVoicing : nullptr);
    for (int k = 0; k < 3; ++k) {
      // A voice that keeps its note is not struck again.
      if (s.padSounding && s.padVoiced && v[k] == s.padVoicing[k]) {
        put_volume(s, start + row, kPadChannel[k], ramp(p.padFrom, p.padTo, row));
        continue;
      }
      put_note(s, start + row, kPadChannel[k], v[k], kInsPad, ramp(p.padFrom, p.padTo, row));
    }
    s.padVoicing = v;
    s.padVoiced = true;
    s.padSounding = true;
  }
  if (p.padFrom != p.padTo)
    for (int row = 0; row < kPatternRows; row += 4)
      for (int ch : kPadChannel) put_volume(s, start + row, ch, ramp(p.padFrom, p.padTo, row));
}

// ---- Pluck, lead, bell ------------------------------------------------------------------

// The chord's tones upwards from its root, placed from E-4 to D#-5.
int arp_tone(const Chord& c, int index) {
  const int n = static_cast<int>(c.intervals.size());
  const int root = 52 + ((c.root - 4) % 12 + 12) % 12;
  return root + c.intervals[index % n] + 12 * (index / n);
}

double accent(int row) { return row % 4 == 0 ? 1.0 : 0.82; }

void write_arp(Song& s, const Plan& p, const std::array<Chord, kBars>& chords, int start) {
  for (int row = 0; row < kPatternRows; ++row) {
    const char step = p.arp[row % kRowsPerBar];
    if (step == '.') continue;
    const int note = arp_tone(chords[row / kRowsPerBar], step - '0');
    put_note(s, start + row, kChPluck, note, kInsPluck, ramp(p.pluckFrom, p.pluckTo, row) * accent(row));
  }
}

// The highest chord tone from a minor third to a major sixth below the note.
int harmony_below(int note, const Chord& c) {
  for (int n = note - 3; n >= note - 9; --n)
    if (has_pitch_class(c, n)) return n;
  return note - 3;
}

void write_line(Song& s, const std::vector<LineEvent>& events, int start, int channel, uint8_t instrument,
                int shift, double level, bool releases, int delay) {
  for (const LineEvent& e : events) {
    const int row = start + e.row + delay;
    if (e.note == kRelease) {
      if (releases) put_release(s, row, channel);
      continue;
    }
    put_note(s, row, channel, e.note + shift, instrument, level * accent(e.row));
  }
}

void write_lead(Song& s, const Plan& p, const std::vector<LineEvent>& events,
                const std::array<Chord, kBars>& chords, int start) {
  write_line(s, events, start, kChLead, kInsLead, p.transpose, p.leadLevel, true, 0);
  if (p.second == Voice::Echo) {
    // A dotted-eighth echo (3 rows), softer, on the other side.
    write_line(s, events, start, kChEcho, kInsEcho, p.transpose, p.leadLevel * 0.42, true, 3);
  } else if (p.second == Voice::Harmony) {
    for (const LineEvent& e : events) {
      if (e.note == kRelease) {
        put_release(s, start + e.row, kChEcho);
        continue;
      }
      const int note = harmony_below(e.note + p.transpose, chords[e.row / kRowsPerBar]);
      put_note(s, start + e.row, kChEcho, note, kInsEcho, p.leadLevel * 0.55 * accent(e.row));
    }
  }
}

// ---- Cues and the order writer ----------------------------------------------------------

void write_cues(Song& s, const Plan& p, int start) {
  for (int row : p.downbeats) put_cue(s, start + row, kChLight, kCueDownbeat);
  for (const Cue& c : p.flashes) put_cue(s, start + c.row, kChFlash, c.value);
}

// Which melodic channels a plan plays.
struct Parts {
  bool bass, lead, echo, pluck, pad;
};

Parts parts_of(const Plan& p) {
  return {p.bass != nullptr, p.lead != nullptr, p.lead != nullptr && p.second != Voice::None,
          p.arp != nullptr || p.pluckLine != nullptr, p.padFrom > 0};
}

// Releases the sounding parts that a plan no longer plays, at its first row (the echo after
// its last delayed note).
void release_dropped_parts(Song& s, const Plan* previous, const Plan& p, int start) {
  if (!previous) return;
  const Parts was = parts_of(*previous);
  const Parts now = parts_of(p);
  if (was.bass && !now.bass) put_release(s, start, kChBass);
  if (was.lead && !now.lead) put_release(s, start, kChLead);
  if (was.echo && !now.echo) put_release(s, start + (previous->second == Voice::Echo ? 3 : 0), kChEcho);
  if (was.pluck && !now.pluck) put_release(s, start, kChPluck);
  if (was.pad && !now.pad) {
    for (int ch : {kChPad1, kChPad2, kChPad3}) put_release(s, start, ch);
    s.padSounding = false;
  }
}

// The held breath: everything but the snare stops on row 60, a beat before the drop.
void write_breath(Song& s, int start) {
  for (int ch : {kChPerc, kChBass, kChLead, kChEcho, kChPluck, kChPad1, kChPad2, kChPad3, kChBell}) {
    for (int row = start + 60; row < start + kPatternRows; ++row) s.at(row, ch) = XmCell{};
    put_release(s, start + 60, ch);
  }
  s.padSounding = false;
}

// The song's end: the last chord, struck on the third bar of order 22, fades through the
// last bar, so that the show, which stops the music as order 23 begins, ends on silence rather
// than on a cut. The arpeggio stops with the last bar and the pads step down to nothing by
// its second-last row.
void write_fade_out(Song& s, const Plan& p, int start) {
  for (int row = 48; row < kPatternRows; ++row) s.at(start + row, kChPluck) = XmCell{};
  put_release(s, start + 48, kChPluck);
  for (int row = 50; row < kPatternRows; row += 2) {
    const double level = p.padTo * (1.0 - (row - 48) / 14.0);
    for (int ch : {kChPad1, kChPad2, kChPad3}) s.at(start + row, ch).volume = volume_byte(level);
  }
}

bool write_order(Song& s, const Plan& p, const Plan* previous, const Plan* next, int order, std::string* why) {
  const int start = order * kPatternRows;
  std::array<Chord, kBars> chords;
  if (!parse_chords(p.chords, p.transpose, &chords, why)) return false;
  std::array<Chord, kBars> following = chords;
  if (next && !parse_chords(next->chords, next->transpose, &following, why)) return false;

  release_dropped_parts(s, previous, p, start);
  write_drums(s, p, start);
  if (p.bass) write_bass(s, p, chords, following[0], start);
  if (p.padFrom > 0) write_pad(s, p, chords, start);
  if (p.arp) write_arp(s, p, chords, start);
  std::vector<LineEvent> events;
  if (p.pluckLine) {
    if (!parse_line(p.pluckLine, kPatternRows, &events, why)) return false;
    for (const LineEvent& e : events) {
      if (e.note == kRelease) put_release(s, start + e.row, kChPluck);
      else put_note(s, start + e.row, kChPluck, e.note + p.transpose, kInsPluck,
                    ramp(p.pluckFrom, p.pluckTo, e.row) * accent(e.row));
    }
  }
  if (p.lead) {
    if (!parse_line(p.lead, kPatternRows, &events, why)) return false;
    write_lead(s, p, events, chords, start);
  }
  if (p.bell) {
    if (!parse_line(p.bell, kPatternRows, &events, why)) return false;
    write_line(s, events, start, kChBell, kInsBell, p.transpose + p.bellShift, p.bellLevel, false, 0);
  }
  if (p.fill == Fill::Breath) write_breath(s, start);
  if (p.fill == Fill::End) write_fade_out(s, p, start);
  write_cues(s, p, start);
  return true;
}

// The closing pattern lets everything go and leaves a short rest before a player that loops
// starts again.
void write_closing(Song& s) {
  const int start = kClosingOrder * kPatternRows;
  for (int ch : {kChPerc, kChBass, kChLead, kChEcho, kChPluck, kChPad1, kChPad2, kChPad3, kChBell})
    put_release(s, start, ch);
}

XmPattern cut_pattern(const Song& s, int firstRow, int rows) {
  XmPattern pat;
  pat.rows = rows;
  pat.channels = kChannelCount;
  pat.cells.assign(s.cells.begin() + static_cast<long>(firstRow) * kChannelCount,
                   s.cells.begin() + static_cast<long>(firstRow + rows) * kChannelCount);
  return pat;
}

}  // namespace

bool musicgen_compose(XmModule* module, std::string* why) {
  const std::vector<Plan> plans = score_plans();
  Song song;
  for (int order = 0; order < kClosingOrder; ++order) {
    const Plan* previous = order > 0 ? &plans[order - 1] : nullptr;
    const Plan* next = order + 1 < kClosingOrder ? &plans[order + 1] : nullptr;
    if (!write_order(song, plans[order], previous, next, order, why)) return false;
  }
  write_closing(song);

  XmModule m;
  m.name = "tavik light parade";
  m.channels = kChannelCount;
  m.linearFrequencies = true;
  m.speed = 6;
  m.tempo = 125;
  // After the closing rest a player that loops starts again from the intro.
  m.restart = 0;
  for (int order = 0; order < kSongLength; ++order) {
    const int rows = order == kClosingOrder ? kClosingRows : kPatternRows;
    m.patterns.push_back(cut_pattern(song, order * kPatternRows, rows));
    m.orders.push_back(static_cast<uint8_t>(order));
  }
  m.instruments = instruments_build();
  *module = std::move(m);
  return true;
}
