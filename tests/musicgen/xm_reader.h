// A small XM reader of the tests' own, written from the format's layout independently of the
// writer, so that the writer's output can be checked field by field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ReadCell {
  uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
  bool operator==(const ReadCell&) const = default;
};

struct ReadPattern {
  int rows = 0;
  std::vector<ReadCell> cells;  // rows x channels
};

struct ReadSample {
  std::string name;
  uint32_t loopStart = 0, loopLength = 0;
  uint8_t volume = 0, type = 0, panning = 0;
  int8_t finetune = 0, relativeNote = 0;
  std::vector<uint8_t> stored;  // the bytes as stored (differences)
  std::vector<int8_t> data;     // decoded
};

struct ReadInstrument {
  std::string name;
  std::array<uint8_t, 96> keymap{};
  std::vector<std::array<uint16_t, 2>> volumePoints;  // tick, value; only the used points
  uint8_t volumeSustain = 0, volumeLoopStart = 0, volumeLoopEnd = 0, volumeType = 0;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<ReadSample> samples;
};

struct ReadModule {
  std::string name, tracker;
  uint16_t version = 0, songLength = 0, restart = 0, channels = 0, flags = 0, speed = 0, tempo = 0;
  std::vector<uint8_t> orders;  // songLength entries
  std::vector<ReadPattern> patterns;
  std::vector<ReadInstrument> instruments;
  const ReadCell& cell(int pattern, int row, int channel) const {
    return patterns[pattern].cells[static_cast<size_t>(row) * channels + channel];
  }
};

// Returns false with a reason when the bytes are not a complete XM module.
bool read_xm(const std::vector<uint8_t>& bytes, ReadModule* out, std::string* why);
