// Builds ".gm" module images in code for the sound tests: a small description (channels,
// orders, instruments with their samples, patterns as rows of entries) laid out and delta-coded
// exactly as a resource holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/music.h"

namespace soundtest {

// Deleters for holding a mixer or a player in a std::unique_ptr.
struct MixerDeleter {
  void operator()(Mixer* m) const { mixer_destroy(m); }
};
struct PlayerDeleter {
  void operator()(Player* p) const { player_destroy(p); }
};

struct TestSample {
  std::vector<uint8_t> data;  // decoded values (128 = centre); delta-coded by build()
  uint32_t length = 0;        // 0: data.size()
  uint8_t type = 1;
  uint8_t loopMode = 1;
  uint8_t loop1Type = 0, loop2Type = 0;
  uint32_t loop1Start = 0, loop1End = 0, loop2Start = 0, loop2End = 0;
  int32_t volume = 64;
  int32_t panning = 128;
  int32_t rateOrRelNote = 0;
  int32_t finetune = 0;
};

struct TestInstrument {
  std::vector<TestSample> samples;
  std::optional<std::vector<uint8_t>> keyMap;  // 96 entries
  std::optional<GmEnvelope> volumeEnvelope;
  std::optional<GmEnvelope> panningEnvelope;
  uint32_t fadeout = 0;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint32_t registerSamples = 1;
};

// One channel entry of a row; -1 leaves a part out.
struct TestEntry {
  int channel = 0;
  int note = -1;        // note byte (octave << 4 | semitone, 254 release)
  int instrument = -1;  // 0-based
  int volume = -1;
  int command = -1;
  int arg = 0;
};

struct TestPattern {
  uint32_t rows = 64;
  std::vector<std::vector<TestEntry>> entries;  // by row; missing rows are empty
  std::optional<std::vector<uint8_t>> rawRows;  // packed rows as given, instead of entries
  std::optional<uint32_t> sizeOverride;         // the size field as given
};

struct TestModule {
  uint32_t playMode = 1;
  uint8_t channels = 4;
  uint8_t masterVolume = 64;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint32_t flags = 0;
  uint32_t restart = 0;
  std::vector<int32_t> panning;  // per channel; default: centre of the mode's scale
  std::vector<uint16_t> orders{0};
  std::vector<TestInstrument> instruments;
  std::vector<TestPattern> patterns;

  std::vector<uint8_t> build() const;
};

// Note byte of octave and semitone.
constexpr int note(int octave, int semitone) { return (octave << 4) | semitone; }

// An envelope from (position, value) points.
GmEnvelope envelope(std::vector<std::pair<int, int>> points, int sustain = -1, int loopStart = 0,
                    int loopEnd = -1);

// A sample of n bytes of one value, optionally looped forward over all of it.
TestSample constantSample(uint32_t n, uint8_t value, bool looped);

// A module of one instrument (the given sample) and one pattern of `rows` rows, in a play mode
// with the mode's usual pitch of the sample (rate 8363 in mode 2).
TestModule simpleModule(uint32_t playMode, const TestSample& sample, uint32_t rows = 64);

// Packs one row's entries (helper for raw pattern tests).
void packRow(const std::vector<TestEntry>& row, std::vector<uint8_t>* out);

// Relocates a built image; owns the bytes and releases the registrations at the end.
class LoadedModule {
 public:
  explicit LoadedModule(std::vector<uint8_t> bytes);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  int code() const { return code_; }
  // The reason of a refusal.
  const std::string& why() const { return why_; }
  const ModuleImage* image() const { return &image_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  ModuleImage image_;
  std::string why_;
  int code_;
};

}  // namespace soundtest
