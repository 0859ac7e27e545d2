// The module as gmconv builds it before writing: the ".gm" records in unpacked form. The readers
// of the three tracker formats fill a GmModel; gmWrite lays it out as a module image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/music.h"

namespace gmconv {

// One channel of one row. Fields that are "none" are not written.
struct Cell {
  uint8_t note = kGmNoteNone;             // octave << 4 | semitone, kGmNoteRelease or kGmNoteNone
  uint8_t instrument = kGmInstrumentNone; // 0-based, kGmInstrumentNone for none
  int volume = -1;                        // 0-64 (mode 3 also 0x60-0xFF); -1 none
  uint8_t command = 0;                    // 0-33, 0 none
  uint8_t argument = 0;

  bool empty() const {
    return note == kGmNoteNone && instrument == kGmInstrumentNone && volume < 0 && command == 0 &&
           argument == 0;
  }
};

struct Pattern {
  int rows = 64;
  int channels = 0;
  std::vector<Cell> cells;  // rows * channels, row by row

  Pattern() = default;
  Pattern(int rowCount, int channelCount)
      : rows(rowCount), channels(channelCount), cells(size_t(rowCount) * channelCount) {}
  Cell& at(int row, int channel) { return cells[size_t(row) * channels + channel]; }
  const Cell& at(int row, int channel) const { return cells[size_t(row) * channels + channel]; }
};

struct Envelope {
  int sustain = -1;    // point index, -1 none
  int loopStart = 0;
  int loopEnd = -1;    // -1 no loop
  std::vector<std::pair<int16_t, int16_t>> points;  // (tick position, value), 1-12 points
};

struct Sample {
  std::string name;
  std::vector<uint8_t> pcm;  // unsigned 8-bit, 128 = centre line; empty = no data (type 0)
  uint8_t loopMode = 0;
  uint8_t loop1Type = 0;     // 0 none, 1 forward, 2 back and forth
  uint8_t loop2Type = 0;
  uint32_t loop1Start = 0, loop1End = 0;  // byte offsets into pcm
  uint32_t loop2Start = 0, loop2End = 0;
  int32_t volume = 64;
  int32_t panning = 128;
  int32_t rateOrRelNote = 0;
  int32_t finetune = 0;
};

struct Instrument {
  std::string name;
  std::vector<Sample> samples;
  std::optional<std::array<uint8_t, kGmKeyMapSize>> keyMap;
  std::optional<Envelope> volumeEnvelope;
  std::optional<Envelope> panningEnvelope;
  uint32_t fadeout = 0;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct Model {
  std::string name;
  uint32_t playMode = 1;
  uint32_t restartPosition = 0;
  int channelCount = 4;
  uint8_t masterVolume = 64;
  uint8_t initialSpeed = 6;
  uint8_t initialTempo = 125;
  uint32_t flags = 0;
  std::vector<int32_t> panning;  // one per channel, the play mode's scale
  std::vector<uint16_t> orders;  // pattern numbers, kGmOrderSkip, kGmOrderEnd
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
};

// Lays the model out as a ".gm" image: header, panning table, order list, instruments, patterns,
// delta-coded sample data. The model must be consistent (one panning entry per channel, cells
// within the channel count); the readers guarantee that.
std::vector<uint8_t> gmWrite(const Model& model);

// Packs one pattern into the row format (flag byte, note/instrument, volume, command/argument;
// a 0 flag ends each row), without the 8-byte record header.
std::vector<uint8_t> gmPackRows(const Pattern& pattern);

// Stored bytes of delta coding: each byte is the difference to the previous decoded byte,
// the running sum starting at 0 (so the first stored byte equals the first sample).
std::vector<uint8_t> gmDeltaEncode(const std::vector<uint8_t>& pcm);

}  // namespace gmconv
