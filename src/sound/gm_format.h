// On-disk records of the ".gm" module image (all little-endian, no padding). The player reads
// them in place; gmconv writes them. Fields named *Ptr are 32-bit pointer fields of the original
// record: in a resource their content only tells whether a part is present; after relocation on a
// 64-bit host they hold byte offsets from the image start (never a truncated address).
#pragma once

#include <cstdint>

#pragma pack(push, 1)

struct GmHeader {             // 76 bytes
  char name[32];
  uint32_t playMode;          // 1 Protracker, 2 Scream Tracker 3, 3 FastTracker 2 conventions
  uint32_t songLength;        // order-list entries
  uint32_t restartPosition;   // order index after the song's end
  uint32_t instrumentCount;
  uint32_t patternCount;
  uint8_t channelCount;       // at most 32
  uint8_t masterVolume;       // 0-64
  uint8_t initialSpeed;       // ticks per row
  uint8_t initialTempo;       // ticks per second = tempo * 2 / 5
  uint32_t panningPtr;        // -> i32 per channel, right after the header
  uint32_t orderPtr;          // -> u16 per song position, after the panning table
  uint32_t instrumentsPtr;    // array of one pointer per instrument: kept beside the image
                              // (ModuleImage::instrumentOffsets), 0 after relocation
  uint32_t patternsPtr;       // array of one pointer per pattern: likewise, 0 after relocation
  uint32_t flags;             // by play mode: 1: bit 2 extended octaves; 2: bit 0 narrow limits,
                              // bit 1 first-tick volume slides; 3: bit 3 linear frequencies
};
static_assert(sizeof(GmHeader) == 76);

struct GmInstrument {         // 60 bytes, followed by sampleCount GmSample records
  char name[32];
  uint32_t sampleCount;
  uint32_t keyMapPtr;         // non-zero in a resource: a 96-byte key map follows
  uint32_t volumeEnvelopePtr; // non-zero: a 52-byte envelope follows
  uint32_t panningEnvelopePtr;// non-zero: a 52-byte envelope follows
  uint32_t fadeout;           // mode 3: subtracted per tick from the fade level (65536 = full)
  uint8_t vibratoType;        // 0 sine, 1 square, 2/3 saw-tooths of opposite directions
  uint8_t vibratoSweep;       // ticks to full depth
  uint8_t vibratoDepth;       // 0: none
  uint8_t vibratoRate;        // phase step per tick, 256 per cycle
  uint32_t registerSamples;   // non-zero: samples go to the sound device at load
};
static_assert(sizeof(GmInstrument) == 60);

struct GmSample {             // 84 bytes
  char name[32];
  uint32_t handle;            // device handle, written at load; 0 = not registered
  uint32_t dataPtr;           // set at load to the decoded data
  uint32_t length;            // bytes
  uint8_t type;               // 0 no data, 1 8-bit (delta coded in the resource)
  uint8_t loopMode;
  uint8_t loop1Type;          // 0 none, 1 forward, 2 back and forth
  uint8_t loop2Type;
  uint32_t loop1Start;
  uint32_t loop1End;
  uint32_t loop2Start;
  uint32_t loop2End;
  int32_t volume;             // 0-64
  int32_t panning;            // mode 3: 0-255
  int32_t rateOrRelNote;      // mode 2: rate in Hz of octave 4 semitone 0; mode 3: relative note
  int32_t finetune;           // mode 1: 0-15 (8-15 = -8..-1); mode 3: -128..127
  uint32_t reserved;
};
static_assert(sizeof(GmSample) == 84);

constexpr int kGmKeyMapSize = 96;

struct GmEnvelope {           // 52 bytes
  uint8_t pointCount;         // 1-12
  int8_t sustainPoint;        // -1 none
  int8_t loopStart;
  int8_t loopEnd;             // -1 no loop
  struct {
    int16_t position;         // ticks, rising
    int16_t value;
  } points[12];
};
static_assert(sizeof(GmEnvelope) == 52);

struct GmPatternHeader {      // 8 bytes, then size - 8 bytes of packed rows
  uint32_t size;
  uint32_t rowCount;
};
static_assert(sizeof(GmPatternHeader) == 8);

#pragma pack(pop)

// Packed rows: a row is channel entries ended by a flag byte 0. Flag bits 0-4 channel, bit 5 note
// and instrument bytes follow, bit 6 a volume byte, bit 7 command and argument bytes.
constexpr uint8_t kGmFlagChannelMask = 0x1F;
constexpr uint8_t kGmFlagNote = 0x20;
constexpr uint8_t kGmFlagVolume = 0x40;
constexpr uint8_t kGmFlagCommand = 0x80;
constexpr uint8_t kGmNoteRelease = 254;
constexpr uint8_t kGmNoteNone = 255;
constexpr uint8_t kGmInstrumentNone = 255;
constexpr uint16_t kGmOrderSkip = 0xFFFE;
constexpr uint16_t kGmOrderEnd = 0xFFFF;
constexpr int kGmCommandCount = 34;  // codes 0..33
constexpr int kGmSyncCommand = 30;
