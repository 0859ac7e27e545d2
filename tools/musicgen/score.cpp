// The song. A table of plans, one per order position, says what each part plays: the chords
// (one per bar), the drum grooves and the fill that ends the pattern, the bass figure, the pad,
// the pluck's arpeggio or line, the lead's line and its second voice, the bell, the cymbals and
// the light cues. The part writers below turn a plan into cells on one song-long grid
// (row = order x 64 + row), so that echoes and releases may run on into the next pattern; the
// grid is cut into patterns at the end.
//
// Key: A minor throughout, with a lift to B minor for the high point (orders 17-18).
// Sections, at 64 rows (four bars of 4/4, a row being a sixteenth) per order position:
//   0-3   intro and build: pads and bell, then bass, arpeggio, drums; a held breath before the drop
//   4-5   main theme over the full groove
//   6-7   floating half-time: second theme
//   8-9   dark, driving: a riff over A minor, B flat and E
//   10-12 main theme again with a harmony voice, then its third phrase and a tom fill
//   13-14 break: pads, bell, the second theme alone
//   15-16 build back up, the last chord turning to F sharp for the lift
//   17-18 high point: the main theme in B minor
//   19-20 third theme over a broken beat, turning back to A minor through D minor
//   21-22 outro: the main theme softly, a cadence, the bell's opening figure
//   23    closing chord (32 rows)
#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

#include "instruments.h"
#include "musicgen.h"

namespace {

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

constexpr int kRowsPerBar = 16;
constexpr int kBars = 4;
constexpr int kPatternRows = 64;
constexpr int kClosingRows = 32;
constexpr int kClosingOrder = 23;
constexpr int kSongLength = kClosingOrder + 1;
constexpr int kTotalRows = kClosingOrder * kPatternRows + kClosingRows;

constexpr uint8_t kCueDownbeat = 80;
constexpr uint8_t kCueWhite = 64;
constexpr uint8_t kCueBlack = 96;

// Full volumes of the parts; the digits of a groove scale them in eighths.
constexpr int kKickLevel = 60;
constexpr int kSnareLevel = 54;
constexpr int kClapLevel = 50;
constexpr int kHatLevel = 46;
constexpr int kOpenHatLevel = 40;
constexpr int kCrashLevel = 40;
constexpr int kTomLevel = 52;
constexpr int kRiserLevel = 40;

enum class Voice { None, Echo, Harmony };
// How a pattern ends: as it goes, a snare fill, a snare roll with a riser that stops dead a
// beat before the next downbeat, a tom run, or the song's last bars (one hit, then ringing).
enum class Fill { None, Snare, Breath, Toms, End };

struct Cue {
  int row;
  uint8_t value;
};

struct Plan {
  const char* chords;                // four chord names, one per bar
  int transpose = 0;                 // semitones, for chords and lines
  const char* kick = nullptr;        // one bar of steps, repeated
  const char* snare = nullptr;       // digits: snare, letters a-h: clap
  const char* hats = nullptr;        // digits: closed, letters a-h: open
  Fill fill = Fill::None;            // how the pattern ends
  const char* bass = nullptr;        // one bar of bass steps
  int bassLevel = 0;
  int padFrom = 0;                   // pad volume at the first row and at the last; 0: no pad
  int padTo = 0;
  const char* arp = nullptr;         // one bar of chord-tone steps for the pluck
  const char* pluckLine = nullptr;   // or a written line for it
  int pluckFrom = 0;
  int pluckTo = 0;
  const char* lead = nullptr;        // a line of 64 rows
  int leadLevel = 0;
  Voice second = Voice::None;
  const char* bell = nullptr;
  int bellLevel = 0;
  int bellShift = 0;                 // semitones added to the bell's line
  std::vector<int> crashes = {};     // rows
  std::vector<Cue> flashes = {};     // 64 white, 96 black
  std::vector<int> downbeats = {};   // rows with cue 80
};

// ---- Grooves: one bar, a step per row. Digits 1-8 are volumes in eighths of the part's level.
constexpr const char* kKickFour = "8...8...8...8...";
constexpr const char* kKickFourLight = "6...6...6...6...";
constexpr const char* kKickSoft = "5...5...5...5...";
constexpr const char* kKickHalf = "8.........7.....";
constexpr const char* kKickBroken = "8.....7...8..6..";
constexpr const char* kKickCage = "8..6..8...8...6.";

constexpr const char* kSnareBack = "....8.......8...";
constexpr const char* kClapHalf = "........h.......";
constexpr const char* kClapSoft = "....e.......e...";
constexpr const char* kSnareBroken = "....8..2....8.3.";
constexpr const char* kSnareCage = "....8.......8..4";

constexpr const char* kHatsOff = "..4...4...4...4.";
constexpr const char* kHatsEighths = "3.5.3.5.3.5.3.5.";
constexpr const char* kHatsSixteenths = "2242224222422242";
constexpr const char* kHatsDrive = "32e232e232e232e2";
constexpr const char* kHatsSparse = "......3.......3.";

// ---- Bass figures: R root, O octave, F fifth, T third, A the next chord's root from a semitone
// below; lower case: softer; x: release.
constexpr const char* kBassDrone = "R...............";
constexpr const char* kBassPump = "..Rx..Rx..Rx..Rx";
constexpr const char* kBassOctaves = "R.O.R.O.R.O.R.O.";
constexpr const char* kBassDrive = "RrrRrrRrrRrrRrOr";
constexpr const char* kBassHalf = "R.....R...R...A.";
constexpr const char* kBassBroken = "R..R..O...R.F.A.";
constexpr const char* kBassWalk = "R.......F.....A.";

// ---- Arpeggios: digits index the chord's tones upwards from the root.
constexpr const char* kArpSixteenths = "0123123423453210";
constexpr const char* kArpEighths = "0.1.2.3.4.3.2.1.";
constexpr const char* kArpBroken = "0.2.1.3.2.4.3.5.";

// ---- Lines: NOTE:ROWS tokens; r: release; -: nothing new (a one-shot rings on). Bars
// separated by | for reading only.
constexpr const char* kThemeA1 =
    "A4:3 C5:3 E5:4 D5:2 C5:2 D5:2 | C5:3 A4:3 F5:4 E5:2 C5:2 A4:2 | "
    "G4:3 C5:3 E5:4 G5:2 E5:2 C5:2 | D5:6 B4:6 r:4";
constexpr const char* kThemeA2 =
    "A4:3 C5:3 E5:4 A5:2 G5:2 E5:2 | F5:3 E5:3 C5:4 A4:2 C5:2 F5:2 | "
    "E5:3 D5:3 C5:4 E5:2 G5:2 E5:2 | D5:3 B4:3 G4:8 r:2";
constexpr const char* kThemeA3 =
    "A4:3 D5:3 F5:4 E5:2 D5:2 C5:2 | A4:3 C5:3 F5:4 G5:2 A5:2 C6:2 | "
    "B5:3 A5:3 G5:4 F5:2 E5:2 D5:2 | E5:6 B4:2 G#4:4 r:4";
constexpr const char* kThemeB1 =
    "C5:4 E5:4 A5:8 | G5:6 D5:2 B4:8 | B4:4 D5:4 G5:6 E5:2 | C5:6 B4:2 A4:6 r:2";
constexpr const char* kThemeB2 =
    "C5:4 E5:4 A5:6 C6:2 | B5:6 A5:2 G5:8 | G5:4 E5:4 D5:4 B4:4 | A4:12 r:4";
constexpr const char* kThemeB2Lift =
    "C5:4 E5:4 A5:6 C6:2 | B5:6 A5:2 G5:8 | G5:4 E5:4 D5:4 B4:4 | F#5:4 C#5:4 A#4:8";
constexpr const char* kThemeC1 =
    "D5:2 F5:2 A5:4 G5:2 F5:2 E5:4 | E5:8 C5:4 r:4 | "
    "C5:2 D5:2 F5:4 E5:2 D5:2 C5:4 | D5:8 B4:4 r:4";
constexpr const char* kThemeC2 =
    "D5:2 F5:2 A5:4 C6:2 A5:2 F5:4 | E5:8 A5:4 r:4 | G#5:4 B5:4 E5:4 D5:2 B4:2 | E5:12 r:4";
constexpr const char* kCageRiff =
    "A4:2 r:1 A4:1 C5:2 A4:2 E5:3 D5:1 C5:2 B4:2 | Bb4:2 r:1 Bb4:1 D5:2 Bb4:2 F5:3 D5:1 C5:2 A4:2 | "
    "A4:2 r:1 A4:1 C5:2 A4:2 E5:3 D5:1 C5:2 B4:2 | G#4:2 r:1 G#4:1 B4:2 G#4:2 E5:3 D5:1 B4:2 G#4:2";
constexpr const char* kCageLine = "E5:16 | F5:16 | E5:8 C5:8 | B4:14 r:2";
constexpr const char* kOutroLine =
    "C5:3 A4:3 F5:4 E5:2 C5:2 A4:2 | B4:3 D5:3 G5:4 F5:2 D5:2 B4:2 | C5:4 B4:4 A4:20 r:4";
constexpr const char* kBellIntro0 = "A5:3 C6:3 E6:10 | -:16 | A5:3 C6:3 F6:10 | -:16";
constexpr const char* kBellIntro1 = "G5:3 C6:3 E6:10 | -:16 | G5:3 B5:3 D6:10 | -:16";
constexpr const char* kBellIntro2 = "A5:3 C6:3 E6:10 | -:16 | G5:3 C6:3 E6:10 | -:16";
constexpr const char* kBellIntro3 = "A5:3 C6:3 E6:10 | -:16 | A5:3 D6:3 F6:10 | G#5:3 B5:3 E6:10";
constexpr const char* kBellOutro = "-:32 | A5:3 C6:3 E6:10 | -:16";

std::vector<Plan> song_plans() {
  std::vector<Plan> p(kClosingOrder);
  // 0-3: the logo's intro and the build.
  p[0] = {.chords = "Am Am F F", .padFrom = 14, .padTo = 34, .bell = kBellIntro0, .bellLevel = 30,
          .downbeats = {0, 32}};
  p[1] = {.chords = "C C G G", .bass = kBassDrone, .bassLevel = 28, .padFrom = 34, .padTo = 38,
          .arp = kArpEighths, .pluckFrom = 12, .pluckTo = 26, .bell = kBellIntro1, .bellLevel = 30,
          .downbeats = {0, 32}};
  p[2] = {.chords = "Am F C G", .kick = kKickFourLight, .hats = kHatsOff, .bass = kBassPump,
          .bassLevel = 36, .padFrom = 36, .padTo = 36, .arp = kArpSixteenths, .pluckFrom = 20,
          .pluckTo = 26, .bell = kBellIntro2, .bellLevel = 26, .downbeats = {0, 32}};
  p[3] = {.chords = "Am F Dm E", .kick = kKickFour, .snare = kSnareBack, .hats = kHatsSixteenths,
          .fill = Fill::Breath, .bass = kBassOctaves, .bassLevel = 38, .padFrom = 34, .padTo = 34,
          .arp = kArpSixteenths, .pluckFrom = 26, .pluckTo = 32, .bell = kBellIntro3, .bellLevel = 24,
          .flashes = {{60, kCueBlack}}, .downbeats = {0, 32}};
  // 4-5: the parade: main theme over the full groove; flashes twist the pictures on accents.
  const Plan parade = {.chords = "Am F C G", .kick = kKickFour, .snare = kSnareBack,
                       .hats = kHatsDrive, .bass = kBassOctaves, .bassLevel = 40, .padFrom = 20,
                       .padTo = 20, .arp = kArpSixteenths, .pluckFrom = 18, .pluckTo = 18,
                       .leadLevel = 58, .second = Voice::Echo, .downbeats = {0, 32}};
  p[4] = parade;
  p[4].lead = kThemeA1;
  p[4].crashes = {0};
  p[4].flashes = {{0, kCueWhite}, {44, kCueBlack}, {60, kCueWhite}};
  p[5] = parade;
  p[5].lead = kThemeA2;
  p[5].fill = Fill::Snare;
  p[5].flashes = {{28, kCueWhite}, {60, kCueBlack}};
  // 6-7: floating half-time, second theme, the bell an octave above the lead.
  const Plan floating = {.chords = "Fmaj7 G Em7 Am", .kick = kKickHalf, .snare = kClapHalf,
                         .hats = kHatsEighths, .bass = kBassHalf, .bassLevel = 36, .padFrom = 28,
                         .padTo = 28, .arp = kArpBroken, .pluckFrom = 20, .pluckTo = 20,
                         .leadLevel = 54, .second = Voice::Echo, .downbeats = {0, 32}};
  p[6] = floating;
  p[6].lead = kThemeB1;
  p[6].bell = kThemeB1;
  p[6].bellLevel = 14;
  p[6].bellShift = 12;
  p[6].crashes = {0};
  p[6].flashes = {{0, kCueWhite}};
  p[7] = floating;
  p[7].lead = kThemeB2;
  p[7].fill = Fill::Toms;
  p[7].flashes = {{60, kCueBlack}};
  // 8-9: the cage: a riff over A minor, B flat and E, black flashes.
  const Plan cage = {.chords = "Am Bb Am E", .kick = kKickCage, .snare = kSnareCage,
                     .hats = kHatsSixteenths, .bass = kBassDrive, .bassLevel = 36, .padFrom = 20,
                     .padTo = 20, .pluckLine = kCageRiff, .pluckFrom = 38, .pluckTo = 38,
                     .downbeats = {0, 32}};
  p[8] = cage;
  p[8].crashes = {0};
  p[8].flashes = {{0, kCueBlack}, {44, kCueBlack}};
  p[9] = cage;
  p[9].lead = kCageLine;
  p[9].leadLevel = 50;
  p[9].second = Voice::Echo;
  p[9].fill = Fill::Toms;
  p[9].flashes = {{28, kCueBlack}, {60, kCueWhite}};
  // 10-12: the parade again: main theme with a harmony voice, then its third phrase.
  p[10] = parade;
  p[10].lead = kThemeA1;
  p[10].second = Voice::Harmony;
  p[10].padFrom = p[10].padTo = 22;
  p[10].pluckFrom = p[10].pluckTo = 20;
  p[10].crashes = {0};
  p[10].flashes = {{0, kCueWhite}, {28, kCueBlack}, {60, kCueWhite}};
  p[11] = p[10];
  p[11].lead = kThemeA2;
  p[11].crashes = {};
  p[11].flashes = {{12, kCueBlack}, {44, kCueWhite}};
  p[12] = parade;
  p[12].chords = "Dm F G E";
  p[12].lead = kThemeA3;
  p[12].fill = Fill::Toms;
  p[12].flashes = {{28, kCueBlack}, {56, kCueBlack}, {60, kCueWhite}};
  // 13-14: the break over the first text panorama.
  const Plan calm = {.chords = "Fmaj7 G Em7 Am", .hats = kHatsSparse, .bass = kBassDrone,
                     .bassLevel = 30, .padFrom = 36, .padTo = 36, .arp = kArpEighths,
                     .pluckFrom = 16, .pluckTo = 18, .downbeats = {0}};
  p[13] = calm;
  p[13].padFrom = 26;
  p[13].bell = kThemeB1;
  p[13].bellLevel = 34;
  p[13].bellShift = 12;
  p[13].crashes = {0};
  p[13].flashes = {{0, kCueBlack}};
  p[14] = calm;
  p[14].lead = kThemeB2;
  p[14].leadLevel = 48;
  p[14].second = Voice::Echo;
  // 15-16: building back up; the last chord turns to F sharp, the way into B minor.
  p[15] = {.chords = "Fmaj7 G Em7 Am", .kick = kKickSoft, .hats = kHatsOff, .bass = kBassPump,
           .bassLevel = 34, .padFrom = 28, .padTo = 28, .arp = kArpSixteenths, .pluckFrom = 18,
           .pluckTo = 28, .lead = kThemeB1, .leadLevel = 52, .second = Voice::Echo,
           .bell = kThemeB1, .bellLevel = 14, .bellShift = 12, .crashes = {0},
           .flashes = {{0, kCueWhite}}, .downbeats = {0, 32}};
  p[16] = {.chords = "Fmaj7 G Em7 F#", .kick = kKickFour, .snare = kSnareBack,
           .hats = kHatsSixteenths, .fill = Fill::Breath, .bass = kBassOctaves, .bassLevel = 38,
           .padFrom = 28, .padTo = 28, .arp = kArpSixteenths, .pluckFrom = 28, .pluckTo = 34,
           .lead = kThemeB2Lift, .leadLevel = 54, .second = Voice::Echo,
           .flashes = {{60, kCueBlack}}, .downbeats = {0, 32}};
  // 17-18: the high point, main theme with harmony in B minor.
  const Plan peak = {.chords = "Am F C G", .transpose = 2, .kick = kKickFour, .snare = kSnareBack,
                     .hats = kHatsDrive, .bass = kBassOctaves, .bassLevel = 42, .padFrom = 22,
                     .padTo = 22, .arp = kArpSixteenths, .pluckFrom = 22, .pluckTo = 22,
                     .leadLevel = 62, .second = Voice::Harmony, .downbeats = {0, 32}};
  p[17] = peak;
  p[17].lead = kThemeA1;
  p[17].crashes = {0, 32};
  p[17].flashes = {{0, kCueWhite}, {32, kCueWhite}, {60, kCueBlack}};
  p[18] = peak;
  p[18].lead = kThemeA2;
  p[18].fill = Fill::Snare;
  p[18].crashes = {0};
  p[18].flashes = {{28, kCueBlack}, {60, kCueWhite}};
  // 19-20: third theme over a broken beat, back to A minor by way of D minor.
  const Plan broken = {.chords = "Dm Am F G", .kick = kKickBroken, .snare = kSnareBroken,
                       .hats = kHatsSixteenths, .bass = kBassBroken, .bassLevel = 38,
                       .padFrom = 22, .padTo = 22, .arp = kArpBroken, .pluckFrom = 22,
                       .pluckTo = 22, .leadLevel = 56, .second = Voice::Echo,
                       .downbeats = {0, 32}};
  p[19] = broken;
  p[19].lead = kThemeC1;
  p[19].crashes = {0};
  p[19].flashes = {{0, kCueWhite}};
  p[20] = broken;
  p[20].chords = "Dm Am E E";
  p[20].lead = kThemeC2;
  p[20].fill = Fill::Toms;
  p[20].flashes = {{60, kCueBlack}};
  // 21-22: the outro under the credits, ending on a cadence and the bell's opening figure.
  p[21] = {.chords = "Am F C G", .kick = kKickSoft, .snare = kClapSoft, .hats = kHatsOff,
           .bass = kBassWalk, .bassLevel = 36, .padFrom = 26, .padTo = 26, .arp = kArpEighths,
           .pluckFrom = 18, .pluckTo = 18, .lead = kThemeA1, .leadLevel = 50,
           .second = Voice::Echo, .downbeats = {0, 32}};
  p[22] = p[21];
  p[22].chords = "F G Am Am";
  p[22].fill = Fill::End;
  p[22].lead = kOutroLine;
  p[22].padTo = 22;
  p[22].bell = kBellOutro;
  p[22].bellLevel = 30;
  p[22].crashes = {32};
  p[22].flashes = {{32, kCueWhite}};
  return p;
}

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
    if (p.fill == Fill::End && bar == 2) figure = kBassDrone;
    if (p.fill == Fill::End && bar == 3) figure = "........x.......";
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
  write_cues(s, p, start);
  return true;
}

// The closing pattern: one A minor chord struck with kick and crash, the bell climbing A, E, A,
// everything released after a bar to ring out. The show ends as this pattern begins.
void write_closing(Song& s) {
  const int start = kClosingOrder * kPatternRows;
  Chord am;
  parse_chord("Am", 0, &am);
  const std::array<int, 3> v = voice_chord(am, s.padVoiced ? &s.padVoicing : nullptr);
  const int pads[3] = {kChPad1, kChPad2, kChPad3};
  for (int k = 0; k < 3; ++k) {
    put_note(s, start, pads[k], v[k], kInsPad, 36);
    put_release(s, start + 16, pads[k]);
  }
  put_note(s, start, kChKick, kDrumNote, kInsKick, kKickLevel);
  put_note(s, start, kChPerc, kDrumNote, kInsCrash, kCrashLevel);
  put_note(s, start, kChBass, bass_root(am), kInsBass, 44);
  put_release(s, start + 16, kChBass);
  put_note(s, start, kChBell, 69, kInsBell, 34);
  put_note(s, start + 3, kChBell, 76, kInsBell, 28);
  put_note(s, start + 6, kChBell, 81, kInsBell, 22);
  for (int ch : {kChLead, kChEcho, kChPluck}) put_release(s, start, ch);
  put_cue(s, start, kChLight, kCueDownbeat);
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
  const std::vector<Plan> plans = song_plans();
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
  // After the closing chord a player that loops starts again from the intro.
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
