// The song's score as data: one plan per order position. The part writers (score.cpp) turn the
// plans into pattern cells; the plans themselves live in score_plans.cpp.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kRowsPerBar = 16;
constexpr int kBars = 4;
constexpr int kPatternRows = 64;
constexpr int kClosingRows = 16;
constexpr int kClosingOrder = 23;  // a short closing pattern; the show ends as it begins
constexpr int kSongLength = kClosingOrder + 1;

// Light cues, written as effect W with the value as its argument.
constexpr uint8_t kCueDownbeat = 80;  // the light jumps to linear and darkens back
constexpr uint8_t kCueWhite = 64;     // white flash
constexpr uint8_t kCueBlack = 96;     // black flash

enum class Voice { None, Echo, Harmony };
// How a pattern ends: as it goes, a snare fill, a snare roll with a riser that stops dead a
// beat before the next downbeat, a tom run, or the song's last bars (one hit, then ringing).
enum class Fill { None, Snare, Breath, Toms, End };

struct Cue {
  int row;
  uint8_t value;
};

struct Plan {
  const char* chords = nullptr;      // four chord names, one per bar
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

// The plans of orders 0 to 22 (the closing pattern is written apart).
std::vector<Plan> score_plans();
