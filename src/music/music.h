// Music: the module image (a ".gm" resource relocated in place), the sample store of the sound
// device, the software mixer, the module player and the kit's error codes.
//
// Everything here is single-threaded and deterministic: the same image, rate and interpolation
// render the same bytes on every run. Time is counted in output frames (one frame = one left and
// one right 16-bit sample); nothing reads a clock. Errors are the kit's codes (0 = OK, 1..43, see
// soundErrorMessage); functions that can fail return a code or null, with a one-line reason in
// an optional last parameter `why`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// On-disk records of the ".gm" module image (all little-endian, no padding). The player reads
// them in place; gmconv writes them. Fields named *Ptr are 32-bit pointer fields of the original
// record: in a resource their content only tells whether a part is present; after relocation on a
// 64-bit host they hold byte offsets from the image start (never a truncated address).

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

// Play modes (GmHeader::playMode): whose conventions the module follows.
enum GmPlayMode : uint32_t {
  kGmProtracker = 1,     // MOD: Amiga periods
  kGmScreamTracker = 2,  // S3M: periods four times finer, one argument memory per channel
  kGmFastTracker = 3,    // XM: linear or Amiga frequencies, envelopes, key maps
};

// GmHeader::flags bits, each meaning something in one play mode only.
constexpr uint32_t kGmNarrowLimits = 1u << 0;       // play mode 2: period limits 452..3424
constexpr uint32_t kGmFirstTickSlides = 1u << 1;    // play mode 2: volume slides on tick 0 too
constexpr uint32_t kGmExtendedOctaves = 1u << 2;    // play mode 1: period limits 28..1712
constexpr uint32_t kGmLinearFrequencies = 1u << 3;  // play mode 3: linear periods

// GmSample::loopMode values with a meaning of their own; every other mode ends the sound on a
// release.
constexpr uint8_t kGmLoopPlain = 1;               // a release ends the sound
constexpr uint8_t kGmLoopReleaseToSecond = 2;     // a release goes on in the second loop
constexpr uint8_t kGmLoopReleaseToSecondToo = 3;  // the same
constexpr uint8_t kGmLoopRestartInLoop = 5;       // set on an ended sound: starts at loop start

// Command codes of the packed rows, as the image stores them.
enum GmCommand : uint8_t {
  kGmCmdNone = 0,
  kGmCmdArpeggio = 1,
  kGmCmdSlideUp = 2,
  kGmCmdSlideDown = 3,
  kGmCmdTonePorta = 4,
  kGmCmdVibrato = 5,
  kGmCmdTonePortaVolSlide = 6,
  kGmCmdVibratoVolSlide = 7,
  kGmCmdNoEffect = 8,
  kGmCmdPanning = 9,
  kGmCmdSampleOffset = 10,
  kGmCmdVolumeSlide = 11,
  kGmCmdPositionJump = 12,
  kGmCmdSetVolume = 13,
  kGmCmdPatternBreak = 14,
  kGmCmdSetSpeed = 15,
  kGmCmdSetTempo = 16,
  kGmCmdFineSlideUp = 17,
  kGmCmdFineSlideDown = 18,
  kGmCmdPatternLoop = 19,
  kGmCmdPanning16 = 20,
  kGmCmdRetrigger = 21,
  kGmCmdFineVolumeUp = 22,
  kGmCmdFineVolumeDown = 23,
  kGmCmdNoteCut = 24,
  kGmCmdNoteDelay = 25,
  kGmCmdPatternDelay = 26,
  kGmCmdMasterVolume = 27,
  kGmCmdMasterVolumeSlide = 28,
  kGmCmdRetriggerVolume = 29,
  kGmCmdSync = 30,
  kGmCmdExtraFineSlideUp = 31,
  kGmCmdExtraFineSlideDown = 32,
  kGmCmdPanningSlide = 33,
};
constexpr int kGmCommandCount = 34;  // codes 0..33
constexpr int kGmSyncCommand = kGmCmdSync;

// ---------------------------------------------------------------------------------------------
// Error codes of the sound kit.

enum SoundErrorCode : int {
  kSoundOk = 0,
  kSoundOutOfMemory = 2,
  kSoundOutOfDeviceMemory = 9,    // "Out of soundcard memory"
  kSoundOutOfSampleHandles = 12,
  kSoundInvalidModule = 15,       // damaged or truncated module image
  kSoundInvalidInstrument = 16,
  kSoundInvalidPatternData = 17,  // pattern data, including a command byte above 33
  kSoundInvalidHandle = 19,
  kSoundDeviceFailure = 21,       // "Sound Device hardware failure"
  kSoundInvalidArguments = 22,
};
constexpr int kSoundErrorCount = 44;  // codes 0..43

// The kit's message for a code ("OK", "Out of memory", ...); "Unknown error" outside 0..43.
const char* soundErrorMessage(int code);

// ---------------------------------------------------------------------------------------------
// Sample store of the sound device. Handles are 1-based; 0 is never a valid handle.

struct SampleInfo {
  const uint8_t* data = nullptr;  // unsigned 8-bit, 128 = centre line
  int position = 0;               // 1: the data is in memory, 0: no data (type 0)
  int type = 0;                   // 0 no data, 1 8-bit
  uint32_t length = 0;            // bytes
  int loopMode = 0;               // 2 and 3: a release continues in the second loop
  uint32_t loop1Start = 0, loop1End = 0;  // byte offsets, end exclusive
  int loop1Type = 0;                      // 0 none, 1 forward, 2 back and forth
  uint32_t loop2Start = 0, loop2End = 0;
  int loop2Type = 0;
};

constexpr int kMaxSampleHandles = 4096;

// Registers a sample. copy 0: the store keeps referring to info.data, which must outlive the
// registration; copy 1: the store keeps its own copy of the data. Returns 0 and a handle, or
// kSoundOutOfSampleHandles / kSoundOutOfMemory / kSoundInvalidArguments (loops beyond the length).
int deviceAddSample(const SampleInfo& info, int copy, uint32_t* handle);
// 0, or kSoundInvalidHandle when the handle is not registered.
int deviceRemoveSample(uint32_t handle);
// The registered sample, or null.
const SampleInfo* deviceSample(uint32_t handle);
// Number of registered samples (for checks).
int deviceSampleCount();

// ---------------------------------------------------------------------------------------------
// Module image. The resource stays where it was loaded; relocation decodes its sample data in
// place, writes every pointer field as a byte offset from the image start (never a truncated
// address) and keeps the instrument and pattern pointer arrays in this record.

struct ModuleImage {
  uint8_t* base = nullptr;  // first byte of the image (the GmHeader)
  size_t size = 0;          // bytes of the resource
  uint32_t* instrumentOffsets = nullptr;  // one per instrument: offset of its GmInstrument
  uint32_t* patternOffsets = nullptr;     // one per pattern: offset of its GmPatternHeader
};

// Checks the whole image against its size first, then relocates it in place and registers the
// samples of every instrument whose register-samples field is non-zero. Returns 0, or a kit code
// with the reason in *why; a refused image is left unchanged and registers nothing.
// An image must be relocated once only.
int moduleRelocate(ModuleImage* module, uint8_t* data, size_t size, std::string* why = nullptr);
// Removes the image's samples from the store and frees the pointer arrays; harmless twice.
// Returns 0 or the first failing code of deviceRemoveSample.
int moduleRelease(ModuleImage* module);

// Accessors of a relocated image (indices are not checked beyond an assertion-free clamp: callers
// pass indices below the counts).
const GmHeader* module_header(const ModuleImage* module);
int32_t module_channel_panning(const ModuleImage* module, int channel);
uint16_t module_order(const ModuleImage* module, int position);
const GmInstrument* module_instrument(const ModuleImage* module, int index);
const GmSample* module_sample(const ModuleImage* module, int instrument, int sample);
const uint8_t* module_key_map(const ModuleImage* module, int instrument);    // null if absent
const GmEnvelope* module_volume_envelope(const ModuleImage* module, int instrument);   // or null
const GmEnvelope* module_panning_envelope(const ModuleImage* module, int instrument);  // or null
const GmPatternHeader* module_pattern(const ModuleImage* module, int index);
const uint8_t* module_sample_data(const ModuleImage* module, const GmSample* sample);  // or null

// ---------------------------------------------------------------------------------------------
// Mixer: up to kMixerChannels voices of 8-bit samples into 16-bit stereo, saturating.
// Driven by the caller asking for N frames. Each channel has a volume ramp so that note starts,
// cuts and volume jumps do not click; a sound cut or replaced fades out on a spare voice.

constexpr int kMixerChannels = 32;
constexpr int kMixerMinRate = 8000;
constexpr int kMixerMaxRate = 48000;

enum class MixerInterpolation { kLinear, kCubic, kSinc };

// Instruction sets of the mixing loops, ordered. The plain C++ loops (kNone) are the reference
// every build has (WebAssembly and non-x86 builds have nothing else); x86-64 builds add SSE2 and
// AVX2 loops that give the same output, sample for sample.
enum class MixerSimd { kNone, kSse2, kAvx2 };
bool mixerSimdAvailable(MixerSimd level);  // in this build, on this CPU
// The best available level, capped by TAVIK_SIMD=none|sse2|avx2 when set (read once, on the
// first call); new mixers use it.
MixerSimd mixerSimdBest();
const char* mixerSimdName(MixerSimd level);  // "none", "sse2", "avx2"

struct Mixer;

// Null (with the reason in *why) for a rate outside 8000..48000 or a channel count outside
// 1..32. The mixing level is chosen from the channel count.
Mixer* mixer_create(int rate, int channels, MixerInterpolation interpolation,
                    std::string* why = nullptr);
void mixer_destroy(Mixer* mixer);
int mixer_rate(const Mixer* mixer);
// Frames over which a channel's gain moves to a new value (about 1.5 ms).
int mixer_ramp_frames(const Mixer* mixer);
void mixer_set_interpolation(Mixer* mixer, MixerInterpolation interpolation);
// Mixes with the loops of a level from now on; a level this build or CPU lacks uses the plain
// loops. mixer_simd gives the level in use.
void mixer_set_simd(Mixer* mixer, MixerSimd level);
MixerSimd mixer_simd(const Mixer* mixer);

// Starts a sample on a channel at a byte offset (offset at or past the end: silence). The sound
// starts in its first loop.
void mixer_channel_start(Mixer* mixer, int channel, const SampleInfo* sample, uint32_t offset);
// Changes the channel's sample without restarting it: the position is kept (a position past the
// new sample's end ends the sound); loop mode 5 starts an ended sound at its first loop start.
void mixer_channel_set_sample(Mixer* mixer, int channel, const SampleInfo* sample);
// Playing rate in Hz (0: the voice holds its position).
void mixer_channel_set_rate(Mixer* mixer, int channel, uint32_t rateHz);
// level: 0..65536 (16.16, 65536 = full); pan: 0 left .. 128 centre .. 256 right.
void mixer_channel_set_level(Mixer* mixer, int channel, int32_t level, int pan);
// Release: loop modes 2 and 3 go on in the second loop, every other mode ends the sound.
void mixer_channel_release(Mixer* mixer, int channel);
// Ends the sound (with a short fade).
void mixer_channel_stop(Mixer* mixer, int channel);
bool mixer_channel_playing(const Mixer* mixer, int channel);
// Current byte position of the channel's sound (for traces); 0 when silent.
uint32_t mixer_channel_position(const Mixer* mixer, int channel);

// Mixes frames (interleaved left, right) into out. Allocates nothing.
void mixer_render(Mixer* mixer, int16_t* out, int frames);
// Advances every voice by frames without producing output.
void mixer_skip(Mixer* mixer, int frames);

// ---------------------------------------------------------------------------------------------
// Player: plays a relocated ModuleImage through a Mixer, interleaving ticks and mixing.

struct MusicChannelInfo {
  int instrument;  // 0-based, -1 none
  int note;        // last note byte (octave << 4 | semitone), -1 none
  int volume;      // channel volume 0..64
  int panning;     // in the module's panning scale
  int period;      // current period (mode units)
  int command;     // command code of the current row, 0 none
  int argument;
};

struct MusicInfo {
  int position;    // order index
  int pattern;
  int row;
  int tempo;
  int speed;
  int syncInfo;    // last sync value, -1 before any
  int channelCount;
  MusicChannelInfo channels[kMixerChannels];
};

// A row start or a sync command, stamped with the output frame at which it happens.
struct PlayerEvent {
  enum Kind { kRow, kSync } kind;
  uint64_t frame;  // output frames rendered before the tick that starts the row / plays the sync
  int position;    // order index
  int pattern;
  int row;
  int value;       // sync value (kSync)
};
using PlayerEventCallback = void (*)(void* user, const PlayerEvent& event);

// Per-tick state of one channel, for traces and tests.
struct PlayerChannelState {
  int period;       // after vibrato, arpeggio and auto-vibrato (mode units)
  uint32_t rate;    // Hz told to the mixer (0: silent)
  int volume;       // channel volume 0..64
  int finalVolume;  // 0..64 after envelope, fadeout and master volume
  int panning;      // in the module's scale, after the panning envelope
  uint32_t samplePosition;  // byte position of the sound, 0 when silent
  bool playing;
};

struct Player;

// Rows of the whole order list a player takes on (stop-at-end keeps a bit for each): 2^29, days
// of music at any speed.
constexpr uint64_t kMaxSongRows = uint64_t(1) << 29;

// Null (with the reason in *why) when the module's channel count does not fit the mixer, or its
// order list holds more than kMaxSongRows rows. The player does not own the module or the mixer.
Player* player_create(const ModuleImage* module, Mixer* mixer, std::string* why = nullptr);
void player_destroy(Player* player);

// stopAtEnd: stop where the song would loop (a row about to be played again outside a pattern
// loop, or the jump to the restart position); otherwise the song loops forever.
void player_set_stop_at_end(Player* player, bool stopAtEnd);
bool player_ended(const Player* player);

// Called from inside player_render/player_skip/player_tick, in order of frame.
void player_set_row_callback(Player* player, PlayerEventCallback callback, void* user);
// Sync commands (code 30): the event's value, position and row.
void player_set_sync_callback(Player* player, PlayerEventCallback callback, void* user);

// Renders frames of interleaved 16-bit stereo; returns the frames written (fewer only when the
// song ended with stop-at-end set; the rest of out is left untouched).
int player_render(Player* player, int16_t* out, int frames);
// As player_render without producing output (voices still advance).
int player_skip(Player* player, int frames);
// Runs the player to the start of the next tick and processes that tick without rendering its
// frames; returns the tick's length in frames (0 when ended). For traces.
int player_tick(Player* player);
// Output frames rendered or skipped so far.
uint64_t player_frame(const Player* player);

// Snapshot refreshed at every row start (and by every sync command for syncInfo).
void player_get_info(const Player* player, MusicInfo* info);
void player_channel_state(const Player* player, int channel, PlayerChannelState* state);
// Current row and tick inside it (for traces).
int player_current_tick(const Player* player);
