// The composed song, read back by the tests' XM reader and rendered once by libopenmpt.
#pragma once

#include <string>
#include <vector>

#include "xm_reader.h"

inline constexpr int kRenderRate = 48000;
inline constexpr int kTickFrames = kRenderRate * 5 / (2 * 125);  // 960 at tempo 125
inline constexpr long kOrderFrames = 64L * 6 * kTickFrames;         // 368640: 7.68 s

struct SongRender {
  std::vector<long> orderStart;     // first frame at which each order plays; -1 if never
  std::vector<double> orderRms;     // over both channels
  double peak = 0.0;
  long samples = 0;                 // both channels counted
  long clipped = 0;                 // samples with magnitude 1.0 or more
  double longestQuiet = 0.0;        // seconds, below -50 dBFS in 0.1 s windows, before the last order
  double duration = 0.0;            // as libopenmpt reports it
  double lastRowsRms = 0.0;         // over the last four rows before the closing pattern
};

struct SongFixture {
  std::vector<uint8_t> bytes;
  ReadModule xm;
  SongRender render;
};

// Composed, read and rendered on first use.
const SongFixture& song_fixture();

// The instrument's name for a 1-based instrument number ("" for 0 or out of range).
std::string instrument_name(const ReadModule& m, int instrument);
