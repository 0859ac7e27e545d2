// Small MOD, S3M and XM files built in code for the converter's tests. Each builder lays out a
// valid file of its format from a description; tests then damage the bytes where they need to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- MOD -------------------------------------------------------------------------------------

struct ModCell {
  int pattern = 0, row = 0, channel = 0;
  int period = 0, sample = 0, effect = 0, param = 0;
};

struct ModSampleSpec {
  std::string name;
  std::vector<int8_t> data;  // even length
  int finetune = 0, volume = 64;
  int loopStartWords = 0, loopLengthWords = 1;
};

struct ModSpec {
  std::string title = "test";
  std::string tag = "M.K.";  // "" for the 15-instrument layout
  int channels = 4;          // the layout of the pattern data; the tag must agree
  int restart = 127;
  std::vector<uint8_t> orders = {0};
  int patternCount = 1;
  std::vector<ModCell> cells;
  std::vector<ModSampleSpec> samples;  // up to 31 (15)
};

std::vector<uint8_t> buildMod(const ModSpec& plan);

// ---- S3M -------------------------------------------------------------------------------------

struct S3mCell {
  int pattern = 0, row = 0, channel = 0;  // channel: the S3M channel number 0-31
  int note = -1;        // -1: no note/instrument bytes
  int instrument = 0;
  int volume = -1;      // -1: no volume byte
  int command = 0;      // 0: no command bytes
  int info = 0;
};

struct S3mSampleSpec {
  int type = 1;
  std::string name = "smp";
  std::vector<uint8_t> raw;  // stored bytes exactly as they go into the file
  uint32_t length = 0;       // in points (frames)
  uint32_t loopBegin = 0, loopEnd = 0;
  int volume = 64;
  int flags = 0;             // 1 loop, 2 stereo, 4 16-bit
  uint32_t c2spd = 8363;
  int pack = 0;
};

struct S3mSpec {
  std::string title = "test";
  std::vector<uint8_t> orders = {0, 255};
  int patternCount = 1;
  std::vector<int> emptyPatterns;  // patterns written with parapointer 0
  std::vector<S3mCell> cells;
  std::vector<S3mSampleSpec> samples;
  std::array<uint8_t, 32> channelSettings = {0, 8, 1, 9, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                             255};
  std::optional<std::array<uint8_t, 32>> panTable;
  int globalVolume = 64, speed = 6, tempo = 125, masterVolume = 0xB0;
  int flags = 0, version = 0x1320, sampleFormat = 2;  // 1 signed, 2 unsigned
  // The patterns' length word as some trackers wrote it: it counts the word and the rows before
  // `lengthRows`, plus `lengthAdjust` (-2: the word itself left out).
  int lengthRows = 64, lengthAdjust = 0;
};

std::vector<uint8_t> buildS3m(const S3mSpec& plan);

// ---- XM --------------------------------------------------------------------------------------

struct XmCell {
  int pattern = 0, row = 0, channel = 0;
  int note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct XmSampleSpec {
  std::string name = "smp";
  std::vector<int16_t> points;  // 8-bit range unless sixteenBit; the builder delta-codes them
  bool sixteenBit = false;
  int loopType = 0;             // 0 none, 1 forward, 2 ping-pong
  uint32_t loopStart = 0, loopLength = 0;  // in bytes, as the file stores them
  int volume = 64, finetune = 0, panning = 128, relativeNote = 0;
  int reserved = 0;
};

struct XmEnvelopeSpec {
  std::vector<std::pair<int, int>> points;
  int sustain = 0, loopStart = 0, loopEnd = 0;
  int type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmInstrumentSpec {
  std::string name = "ins";
  std::vector<XmSampleSpec> samples;
  std::array<uint8_t, 96> keyMap{};
  XmEnvelopeSpec volume, panning;
  int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  int fadeout = 0;
};

struct XmPatternSpec {
  int rows = 64;
};

struct XmSpec {
  std::string title = "test";
  int version = 0x0104;
  int channels = 4;
  int restart = 0;
  int flags = 1;  // linear frequencies
  int speed = 6, bpm = 125;
  std::vector<uint8_t> orders = {0};
  std::vector<XmPatternSpec> patterns = {XmPatternSpec{}};
  std::vector<XmCell> cells;
  bool packed = true;  // false: every cell as five plain bytes
  std::vector<XmInstrumentSpec> instruments;
};

std::vector<uint8_t> buildXm(const XmSpec& plan);
