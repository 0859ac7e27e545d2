// Private to the sound folder: the player's records, shared by the row and tick logic
// (player.cpp), the command table (effects.cpp) and the pitch tables (pitch.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "music/music.h"

// One module channel's playing state.
struct PlayerChannel {
  // This row's entry; -1 where the entry has no such part.
  int noteByte = -1;    // octave << 4 | semitone, 254 release
  int instrumentByte = -1;
  int volumeByte = -1;
  int command = 0;
  int arg = 0;          // after argument memory
  int delayTick = -1;   // note delay: the entry's note part waits for this tick

  // Instrument and sample.
  int instrument = -1;
  const GmSample* sample = nullptr;
  const SampleInfo* info = nullptr;  // the sample as registered with the store, or null
  int note = -1;         // last note as 12 x octave + semitone
  int lastNoteByte = -1;

  // Pitch, in the play mode's period units.
  int period = 0;        // base period, changed by notes and slides
  int outPeriod = 0;     // this tick's period after arpeggio, vibrato and auto-vibrato
  bool arpeggioHeld = false;  // the last tick's outPeriod came from an arpeggio step
  int portaTarget = 0;
  int portaSpeed = 0;
  int vibratoPos = 0;    // 0..63, first half added, second half subtracted
  int vibratoSpeed = 0;
  int vibratoDepth = 0;

  // Volume 0..64 (0..63 in play mode 2) and panning in the module's scale.
  int volume = 0;
  int panning = 0;

  // Argument memory.
  uint8_t sharedMemory = 0;              // play mode 2: last non-zero argument
  uint8_t memory[kGmCommandCount] = {};  // play mode 3: per command
  uint8_t retrigInterval = 0, retrigVolume = 0;  // play mode 3: code 29 nibbles
  int offsetMemory = 0;                  // code 10, bytes / 256

  int loopRow = 0;       // pattern loop (play modes 1 and 3; play mode 2 keeps one for the song)
  int loopCount = 0;
  int retrigCounter = 0;

  // Play mode 3 instrument state.
  bool keyOn = true;
  int fade = 65536;      // fade level, 65536 = full
  int volumeEnvelopePos = 0;
  int panningEnvelopePos = 0;
  int autoVibratoPhase = 0;   // 0..255 per cycle
  int autoVibratoTicks = 0;   // ticks since the instrument byte, for the sweep

  // What the mixer was told this tick.
  uint32_t rate = 0;
  int finalVolume = 0;   // 0..64
  int outPanning = 0;    // module scale, after the panning envelope
};

struct Player {
  const ModuleImage* module = nullptr;
  const GmHeader* header = nullptr;
  Mixer* mixer = nullptr;
  int mode = kGmProtracker;
  uint32_t flags = 0;
  int channelCount = 0;
  int outputRate = 44100;

  // Song state.
  int speed = 6;
  int tempo = 125;
  int masterVolume = 64;
  int tick = 0;
  int order = 0;
  int pattern = 0;
  int row = 0;
  int rowCount = 64;
  uint32_t rowOffset = 0;  // image offset of this row's packed data
  uint32_t patternEnd = 0; // image offset just past the pattern
  bool repeatRow = false;  // a pattern-delay repeat: only commands act
  bool rowPending = false; // a new row starts with the next tick
  int delayRepeats = 0;    // repeats still to come
  int songLoopRow = 0, songLoopCount = 0;  // play mode 2 pattern loop

  // Flow requested by this row's commands.
  bool jumpRequested = false;
  int jumpOrder = 0;
  bool breakRequested = false;
  int breakRow = 0;
  bool loopRequested = false;
  int loopRow = 0;
  int patternDelay = -1;

  // Frames of the current tick still to render.
  int framesLeft = 0;
  uint64_t frame = 0;
  bool started = false;
  bool stopAtEnd = false;
  bool ended = false;

  // Rows played, for stop-at-end: one bit per row of every order entry.
  std::vector<uint64_t> visitedBase;  // per order entry: index of its first bit
  std::vector<uint64_t> visited;

  PlayerChannel channels[kMixerChannels];
  MusicInfo info{};
  int syncInfo = -1;

  PlayerEventCallback rowCallback = nullptr;
  void* rowUser = nullptr;
  PlayerEventCallback syncCallback = nullptr;
  void* syncUser = nullptr;
};

// ---- pitch.cpp ----
// Period of a note (12 x octave + semitone, before the relative note) with the channel's sample;
// 0 when the note cannot sound (play mode 2 sample with rate 0).
int pitch_note_period(const Player& p, const PlayerChannel& c, int note);
// Playing rate in Hz of a period.
uint32_t pitch_period_rate(const Player& p, int period);
// The channel's period a number of semitones higher (arpeggio): from the period tables for the
// channel's note, or 64 periods a semitone below the current period with linear frequencies.
int pitch_shift_period(const Player& p, const PlayerChannel& c, int semitones);
int pitch_min_period(const Player& p);
int pitch_max_period(const Player& p);
int pitch_period_step(const Player& p);  // 1 in play mode 1, 4 otherwise
// Half-sine of the vibrato, 32 steps 0..255..0.
extern const uint8_t kVibratoTable[32];
// Auto-vibrato wave value -64..64 at phase 0..255 for type 0..3 (negative first for sine and
// square).
int pitch_auto_vibrato(int type, int phase);

// ---- effects.cpp ----
// Applies the argument memory of the play mode to the channel's command and argument.
void effects_resolve_argument(Player& p, PlayerChannel& c, int command, int arg);
// The command's work on the row's first tick and on each later tick.
void effects_first_tick(Player& p, PlayerChannel& c, int channel);
void effects_later_tick(Player& p, PlayerChannel& c, int channel);
// Whether the row's note is a tone-portamento target rather than a new note.
bool effects_is_portamento(const Player& p, const PlayerChannel& c);
// Volume byte of play mode 3 (values above 64): first tick and later ticks.
void effects_volume_column_first(Player& p, PlayerChannel& c);
void effects_volume_column_later(Player& p, PlayerChannel& c);
// Helpers shared with the row logic.
int effects_max_volume(const Player& p);
void effects_set_period(Player& p, PlayerChannel& c, int period);

// ---- player.cpp ----
// Starts the channel's current sample at a byte offset at its current base period.
void player_start_sample(Player& p, PlayerChannel& c, int channel, uint32_t offset);
// The row's note, instrument and volume parts (on the first tick, or the note delay's tick).
void player_apply_entry(Player& p, PlayerChannel& c, int channel);
// Sync command: records the value and calls the callback.
void player_sync(Player& p, int value);
