// Small ".gm" module images made in code for the kit's tests: one looped square-wave instrument,
// patterns of a fixed row count, notes and commands on chosen rows, and the frame at which each
// row starts (the player's ticks are whole frames: rate x 5 / (2 x tempo), truncated).
#pragma once

#include <cstdint>
#include <vector>

#include "soundkit/soundkit.h"

namespace kittest {

struct SongEntry {
  int order;  // the pattern of this order position gets the entry (patterns are per position)
  int row;
  int channel = 0;
  int note = -1;        // note byte, -1 none
  int instrument = -1;  // 0-based, -1 none
  int command = -1;     // -1 none
  int arg = 0;
};

struct Song {
  int positions = 4;  // order positions, each its own pattern
  int rows = 16;      // rows per pattern
  int channels = 2;
  int speed = 6;
  int tempo = 125;
  std::vector<SongEntry> entries;

  std::vector<uint8_t> build() const;
  // Output frame at which (position, row) starts when played from the top at `rate`, as long
  // as the song has no jumps, breaks or speed and tempo changes.
  uint64_t rowFrame(int position, int row, int rate) const;
  // A song that plays a note on every row of channel 0 and puts sync commands (code 30) on a
  // few rows, with the (value, position, row) of each.
  struct Sync {
    int value, position, row;
  };
  static Song withSyncs(std::vector<Sync> syncs);
};

constexpr int kSyncCommand = 30;

// A relocated module that owns its bytes; at the end its music is stopped and it is released
// (samples removed) unless the kit discarded them already.
class LoadedSong {
 public:
  explicit LoadedSong(const Song& song);
  ~LoadedSong();
  LoadedSong(const LoadedSong&) = delete;
  LoadedSong& operator=(const LoadedSong&) = delete;
  int code() const { return code_; }
  const ModuleImage* image() const { return &image_; }

 private:
  std::vector<uint8_t> bytes_;
  ModuleImage image_;
  int code_;
};

}  // namespace kittest
