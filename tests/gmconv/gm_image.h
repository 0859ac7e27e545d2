// Test-side reader of ".gm" module images: walks the layout as the loader does, checks every
// size against the image, decodes the packed rows into a grid of cells and the delta-coded
// sample data into plain bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/music.h"

struct ImageCell {
  int note = kGmNoteNone;
  int instrument = kGmInstrumentNone;
  int volume = -1;  // -1: no volume byte
  int command = 0;  // 0 also when no command byte
  int argument = 0;
  bool operator==(const ImageCell&) const = default;
};

struct ImagePattern {
  uint32_t rows = 0;
  std::vector<std::vector<ImageCell>> cells;  // [row][channel]
};

// The records are packed (alignment 1); every field sits at its natural alignment inside them, so
// an aligned record lets tests bind its fields to references.
struct ImageSample {
  alignas(8) GmSample record{};
  std::vector<uint8_t> pcm;  // decoded, unsigned 8-bit
};

struct ImageInstrument {
  alignas(8) GmInstrument record{};
  std::vector<ImageSample> samples;
  std::optional<std::array<uint8_t, kGmKeyMapSize>> keyMap;
  alignas(8) std::optional<GmEnvelope> volumeEnvelope;
  alignas(8) std::optional<GmEnvelope> panningEnvelope;
};

struct Image {
  alignas(8) GmHeader header{};
  std::vector<int32_t> panning;
  std::vector<uint16_t> orders;
  std::vector<ImageInstrument> instruments;
  std::vector<ImagePattern> patterns;
};

// Parses an image; returns false and sets *error on any inconsistency (sizes past the end,
// command codes above 33, bytes left over, entries for channels past the count, ...).
bool parseImage(const std::vector<uint8_t>& bytes, Image& image, std::string* error);

// The whole file, or nothing when it cannot be read.
std::vector<uint8_t> readWholeFile(const std::string& path);
