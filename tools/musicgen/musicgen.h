// musicgen: composes the show's music in code and writes it as an ordinary XM module, so that
// anyone can open it in a tracker, change it or replace it, and gmconv turns it into the
// show's module image.
//
// The song follows the show's timeline: 64-row patterns at speed 6 and tempo 125 (7.68 s a
// pattern), a new section at order positions 4, 6, 8, 10, 13, 15, 17, 19, 21 and 23, and a short
// closing pattern at order 23. Light cues are XM effect W (number 32) with the cue value as its
// argument: 80 on the downbeats of strong bars, 64 (white flash) and 96 (black flash) on
// accents and breaks.
//
// Everything is deterministic: the same bytes on every run and, because the synthesis uses
// only IEEE-754 additions, multiplications and divisions, on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One pattern cell as XM stores it.
//   note:       0 none, 1..96 = C-0..B-7, 97 key off
//   instrument: 0 none, 1..128
//   volume:     the raw volume-column byte (0 none, 0x10 + v sets volume v = 0..64, 0x60.. effects)
//   effect:     0..35 (0 with param 0 means none), param its argument
struct XmCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  bool operator==(const XmCell&) const = default;
};

inline constexpr uint8_t kXmKeyOff = 97;
inline constexpr uint8_t kXmEffectSync = 32;  // 'W': light cue, argument = cue value
inline constexpr uint8_t kXmEffectExtended = 14;  // 'E': high nibble selects the sub-command

struct XmPattern {
  int rows = 64;
  int channels = 0;
  std::vector<XmCell> cells;  // rows x channels, row by row
};

struct XmEnvelopePoint {
  uint16_t tick = 0;   // rising
  uint16_t value = 0;  // 0..64
};

// An envelope with no points is off.
struct XmEnvelope {
  std::vector<XmEnvelopePoint> points;  // at most 12
  int sustain = -1;                     // point index, -1 none
  int loopStart = -1;                   // point indices, loopEnd -1: no loop
  int loopEnd = -1;
};

// An 8-bit sample; the writer delta-codes the data.
struct XmSample {
  std::string name;          // at most 22 characters are kept
  std::vector<int8_t> data;
  bool loop = false;         // forward loop over [loopStart, loopStart + loopLength)
  uint32_t loopStart = 0;    // bytes
  uint32_t loopLength = 0;   // bytes
  uint8_t volume = 64;       // 0..64
  int8_t finetune = 0;       // 1/128 semitone
  uint8_t panning = 128;     // 0 left .. 255 right
  int8_t relativeNote = 0;   // semitones; C-4 of a sample with 0 and 0 plays at 8363 Hz
};

struct XmInstrument {
  std::string name;                  // at most 22 characters are kept
  std::vector<XmSample> samples;     // at most 16
  std::array<uint8_t, 96> keymap{};  // note 0..95 -> sample index
  XmEnvelope volumeEnvelope;
  uint16_t fadeout = 0;              // 0..4095
  uint8_t vibratoType = 0;           // auto-vibrato: 0 sine
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
};

struct XmModule {
  std::string name;                 // at most 20 characters are kept
  int channels = 0;                 // 1..32
  bool linearFrequencies = true;
  int speed = 6;                    // ticks per row
  int tempo = 125;                  // beats per minute; ticks per second = tempo * 2 / 5
  int restart = 0;                  // order index to continue at after the last one
  std::vector<uint8_t> orders;      // pattern numbers, 1..256 entries
  std::vector<XmPattern> patterns;  // at most 256
  std::vector<XmInstrument> instruments;  // at most 128
};

// The cell at (row, channel); the caller keeps both in range.
XmCell& xm_cell(XmPattern& pattern, int row, int channel);
const XmCell& xm_cell(const XmPattern& pattern, int row, int channel);

// Checks the module against the limits of the format and writes its XM bytes into *out.
// Returns false with a short reason in *why when a count, size or value is out of range.
bool musicgen_encode(const XmModule& module, std::vector<uint8_t>* out, std::string* why);

// Composes the show's song (samples, instruments, patterns). Returns false with a reason when
// the score data is inconsistent (a line that does not fill its pattern, an unknown note).
bool musicgen_compose(XmModule* module, std::string* why);

// The composed song as XM bytes.
bool musicgen_xm_bytes(std::vector<uint8_t>* out, std::string* why);

// Composes the song and writes it to path. Returns false with a reason on failure.
bool musicgen_write_xm(const std::string& path, std::string* why);
