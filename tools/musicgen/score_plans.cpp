// The song's plans: what each part plays at each order position.
//
// Key: A minor, lifted a tone to B minor for the high point (orders 17-18).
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
//   21-22 outro: the main theme softly, a cadence to the last chord, the bell's opening figure,
//         and a fade through the last bar
//   23    closing rest (16 rows): the show stops the music as it begins
#include "score.h"

namespace {

// ---- Grooves: one bar, a step per row. Digits 1-8 are volumes in eighths of the part's level.
constexpr const char* kKickFour = "8...8...8...8...";
constexpr const char* kKickFourLight = "6...6...6...6...";
constexpr const char* kKickSoft = "5...5...5...5...";
constexpr const char* kKickHalf = "8.........7.....";
constexpr const char* kKickBroken = "8.....7...8..6..";
constexpr const char* kKickCage = "8..6..8...8...6.";

constexpr const char* kSnareBack = "....8.......8...";
constexpr const char* kSnareGhosts = "....8..2....8.2.";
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
    "C5:3 A4:3 F5:4 E5:2 C5:2 A4:2 | B4:3 D5:3 G5:4 F5:2 D5:2 B4:2 | C5:4 B4:4 A4:14 r:10";
constexpr const char* kBellIntro0 = "A5:3 C6:3 E6:10 | -:16 | A5:3 C6:3 F6:10 | -:16";
constexpr const char* kBellIntro1 = "G5:3 C6:3 E6:10 | -:16 | G5:3 B5:3 D6:10 | -:16";
constexpr const char* kBellIntro2 = "A5:3 C6:3 E6:10 | -:16 | G5:3 C6:3 E6:10 | -:16";
constexpr const char* kBellIntro3 = "A5:3 C6:3 E6:10 | -:16 | A5:3 D6:3 F6:10 | G#5:3 B5:3 E6:10";
constexpr const char* kBellOutro = "-:32 | A5:3 C6:3 E6:10 | -:16";

}  // namespace

std::vector<Plan> score_plans() {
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
  p[10].snare = kSnareGhosts;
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
  const Plan peak = {.chords = "Am F C G", .transpose = 2, .kick = kKickFour, .snare = kSnareGhosts,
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
  p[22].bell = kBellOutro;
  p[22].bellLevel = 30;
  p[22].crashes = {32};
  p[22].flashes = {{32, kCueWhite}};
  return p;
}
