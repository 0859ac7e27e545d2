// The sound kit: the device table, the set-up dialog, the music calls and the retrace timer,
// over the music engine's ModuleImage, MusicInfo and error codes.
//
// The show calls, in this order: soundSetDefaults, soundDetectDevice, (soundConfigure),
// soundInit, soundDevice() for the "Using" line, deviceAddSample through moduleRelocate,
// retraceMeasure, retraceStart, musicPlay, musicSetSyncCallback, musicGetInfo (many times),
// musicStop, soundClose. Every call returns a kit code (0 = OK) unless said otherwise;
// soundError turns a code into the fatal exit.
//
// Two seams sit behind these calls, each filled by the program's main before anything starts:
// the clock (soundUseClock) and the audio outputs of the device table (soundUseOutput).
//
// - Real time (soundClockRealtime). A mixing thread of the kit runs the player and the mixer one
//   buffer ahead of the output and stamps every row start and sync command with its output
//   frame; the output's thread (SDL's audio callback, or the kit's own pacing thread for the WAV
//   writer and No Sound) copies the mixed buffer (and mixes for itself only what the mixing
//   thread has not got ready). A timer thread of the kit follows the frame being heard (frames
//   handed to the output, less its latency, smoothed between buffers) and, when a stamped frame
//   is heard, publishes that row's position, pattern, row, tempo and speed and calls the sync
//   callback; it calls preRetrace, atRetrace and inRetrace once per retrace at a fixed 70 Hz
//   counted on the same frames. The frame loop's side only reads atomics: what musicGetInfo reads
//   is a sequence-checked copy, never torn, and reading it never waits.
// - Virtual time (soundClockVirtual). No output and no thread. soundAdvanceRetrace mixes exactly
//   the frames that belong before the next retrace (retrace k ends at frame floor(k x rate / 70),
//   so nothing drifts), delivers the rows and sync commands that fall in them in frame order,
//   then calls the three retrace callbacks, all on the caller's thread. Two runs give the same
//   bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "music/music.h"

// ---------------------------------------------------------------------------------------------
// Further kit codes used by the kit's own calls (messages in soundErrorMessage).

constexpr int kSoundUnableToOpenFile = 13;
constexpr int kSoundUnableToWriteFile = 31;
constexpr int kSoundTimerUnavailable = 34;  // no clock chosen
constexpr int kSoundTimerRunning = 36;
constexpr int kSoundTimerNotRunning = 37;
constexpr int kSoundInvalidMusicHandle = 39;
constexpr int kSoundMusicPlaying = 40;
constexpr int kSoundTooManyChannels = 41;
constexpr int kSoundNotInitialised = 42;
constexpr int kSoundInvalidSettings = 43;

// ---------------------------------------------------------------------------------------------
// Devices. The indices 0 and 4 are the ones start-up trusts without asking (no dialog when one
// of them is detected and no argument was given).

enum SoundDeviceIndex : int {
  kSoundDeviceDefault = 0,   // the system's default audio output (SDL)
  kSoundDeviceOutput = 1,    // one named output of the default audio driver, chosen in the dialog
  kSoundDeviceWav = 2,       // writes the mix to a WAV file, paced in real time
  kSoundDeviceDriver = 3,    // the default output of an audio driver chosen in the dialog
  kSoundDeviceFallback = 4,  // the first other audio driver that opens (not dummy or disk)
  kSoundDeviceNone = 5,      // No Sound: mixes and discards, the clock still runs
};
constexpr int kSoundDeviceCount = 6;

// Output modes of the set-up dialog.
enum SoundOutputMode : int { kSoundMono8 = 0, kSoundStereo8, kSoundMono16, kSoundStereo16 };

// Frames per output buffer unless set otherwise: 186 ms at 44.1 kHz, so that an output thread
// that wakes up to half a buffer (93 ms) late still finds sound queued. A kernel without
// preemption holds a woken real-time thread behind whatever kernel work has its processor:
// 15-67 ms at a time were seen on a virtual machine (bench/realtime/stalls.py).
inline constexpr int kSoundDefaultBufferFrames = 8192;

// What soundSetDefaults sets and the dialog changes; read by soundInit.
struct SoundSettings {
  int device = -1;  // chosen device index, -1: none chosen (soundInit takes the detected one)
  int output = 0;   // 0-based choice among the device's outputs (devices 1 and 3)
  int mixingRate = 44100;  // Hz, 8000..48000
  int outputMode = kSoundStereo16;
  bool screenSync = true;     // cleared by retraceMeasure: the retrace rate is the fixed 70 Hz
  int refreshCentiHz = 7000;  // fallback display refresh in 1/100 Hz
  // Frames per output buffer (real time), 64..32768.
  int bufferFrames = kSoundDefaultBufferFrames;
  std::string wavPath = "tavik-sound.wav";  // file of the WAV writer (overwritten when chosen)
};

// The kit's settings, to adjust between soundSetDefaults and soundInit.
SoundSettings* soundSettings();

// The format an output is opened with: interleaved frames, unsigned 8-bit (128 = silence) or
// signed 16-bit in the machine's byte order.
struct SoundFormat {
  int rate = 44100;
  int channels = 2;  // 1 or 2
  int bits = 16;     // 8 or 16
  int bufferFrames = 1024;
};

// The device soundInit opened.
struct SoundDevice {
  int index = -1;         // 0..5
  const char* name = "";  // the table's name for it
  int cardType = 1;       // 1-based index into cardNames
  std::vector<const char*> cardNames;
  int port = 0, irq = 0, dma = 0;  // 0 where they mean nothing
  SoundFormat format;
};

// ---------------------------------------------------------------------------------------------
// Start-up, in the show's order.

// No device chosen; 44100 Hz; 16-bit stereo; screen synchronisation on; fallback refresh 70.00 Hz.
// The chosen clock and outputs stay.
int soundSetDefaults();
// Writes the index of the first device that answers (-1 when none): the real-time clock probes
// the table's slots 0..5 in order; the virtual clock has no device to probe and answers 5.
// kSoundTimerUnavailable when no clock was chosen.
int soundDetectDevice(int* device);
// Start-up's decision: the dialog is skipped only for a detected 0 or 4 and no argument.
bool soundDialogNeeded(int detected, int argc);
// The set-up dialog on the terminal: device, output, mixing rate and output mode; arrows move
// and change, Enter confirms (1), Esc cancels (0) and leaves the settings as they were. When
// standard input is not a terminal it confirms the settings without showing anything.
int soundConfigure();
// As soundConfigure, reading keys from inFd and drawing on outFd (both on one terminal).
int soundConfigureTerminal(int inFd, int outFd);
// Detection and the dialog when it is needed (never on a clock that opens no output). Returns 1
// (go on) or 0 (the dialog was cancelled).
int soundChooseDevice(int argc);

// Starts the chosen clock: the real-time clock opens the chosen (else the detected) device and
// starts the kit's timer thread; the virtual clock opens nothing. Samples may be registered
// from then on.
int soundInit();
// The open device, null before soundInit and after soundClose.
const SoundDevice* soundDevice();
// cardNames[cardType - 1], or "" when out of range.
const char* soundDeviceCardName(const SoundDevice* device);
// Name of a device index as the dialog shows it ("No Sound", ...); "" outside 0..5.
const char* soundDeviceName(int device);

// ---------------------------------------------------------------------------------------------
// Retrace timer.

using RetraceCallback = void (*)();

// Retraces per second of audio, on every clock (the display's fallback refresh, 70 Hz).
constexpr int kSoundRetraceRate = 70;

// Ticks of the 1193180 Hz timer per display frame. There is no display to time here: turns
// screen synchronisation off and gives 119318000 / 7000 (70 Hz).
int retraceMeasure(int* rate);
// From now on, once per retrace (70 per second of audio): preRetrace, atRetrace, inRetrace.
// Null callbacks are skipped. The rate must be positive; the retrace rate is 70 Hz whatever it
// says.
int retraceStart(int rate, RetraceCallback preRetrace, RetraceCallback atRetrace,
                 RetraceCallback inRetrace);
// Retraces since retraceStart (for the kit's users that keep no count of their own).
uint32_t soundRetraces();

// ---------------------------------------------------------------------------------------------
// Music. One module plays at a time.

using MusicHandle = int;  // 1 while a module plays; 0 is never valid
using MusicSyncCallback = void (*)(unsigned value, unsigned position, unsigned row);

constexpr int kMusicStopAtEnd = 1;  // musicPlay flag: stop where the song would loop

// Plays a relocated module from order position 0, row 0, one mixer channel per module channel.
int musicPlay(const ModuleImage* module, int flags, MusicHandle* handle);
// The function gets (value, position, row) when a sync command is heard (virtual clock: when it
// is mixed), on the kit's timer thread.
int musicSetSyncCallback(MusicHandle handle, MusicSyncCallback callback);
// Real time: the row being heard; virtual time: the row reached at the last retrace. The channel
// states are those at the start of the last row mixed (real time: ahead of the heard row by the
// output's latency).
int musicGetInfo(MusicHandle handle, MusicInfo* info);
// Stops the module's music and closes its channels.
int musicStop(const ModuleImage* module);

// ---------------------------------------------------------------------------------------------
// The frame loop's side of the clock.

// The frames mixed for one retrace: `count` interleaved 16-bit stereo frames at the mixing rate,
// starting at output frame `firstFrame`. `frames` is null in fast-forward; otherwise it stays
// valid until the next call.
struct SoundRetraceAudio {
  bool retraced = false;  // soundIdle: a retrace was run (the fields below are set)
  const int16_t* frames = nullptr;
  int count = 0;
  uint64_t firstFrame = 0;
};

// A frame-loop pass that found no new retrace. Real time: gives the processor back for a moment
// (the retraces come by themselves); virtual time: soundAdvanceRetrace.
int soundIdle(SoundRetraceAudio* audio);
// A clock driven by its caller (virtual time): mixes up to the next retrace, delivers the rows and
// sync commands in it, then runs the retrace callbacks. kSoundNotInitialised unless such a clock
// is running.
int soundAdvanceRetrace(SoundRetraceAudio* audio);
// A clock driven by its caller: the player and the mixer run as before but no samples are
// produced. kSoundNotInitialised unless such a clock is running.
int soundSetFastForward(bool on);

// ---------------------------------------------------------------------------------------------
// Shutdown.

// Stops the retrace timer and the music, closes the device and discards the registered
// samples. Harmless when repeated; soundInit arranges for it to run at exit too.
int soundClose();
// soundClose, then "MIDAS Error: " and the code's message on standard error; exit status 255.
[[noreturn]] void soundError(int code);

// ---------------------------------------------------------------------------------------------
// Seam: audio outputs, one per slot of the device table.

// Writes `frames` frames of output in the opened format to out. Called on the output's thread.
using SoundFill = void (*)(void* user, void* out, int frames);

// What an output tells the kit once it is open.
struct SoundOpened {
  std::vector<std::string> cardNames;  // the "Using" line shows cardNames[cardType - 1]
  int cardType = 1;
  int latencyFrames = 0;  // frames between handing a buffer over and the first of them heard
  int port = 0, irq = 0, dma = 0;  // 0 where they mean nothing
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // True when the output can be opened now.
  virtual bool probe() = 0;
  // Outputs to choose from in the set-up dialog (empty: the device has one output).
  virtual std::vector<std::string> outputs() = 0;
  // Opens an output and starts calling fill; returns 0 or a kit code.
  virtual int open(int output, const SoundFormat& format, SoundFill fill, void* user,
                   SoundOpened* opened) = 0;
  // Stops calling fill (waits for a call in progress) and closes the output; harmless twice.
  virtual void close() = 0;
};

// Puts an output in a slot of the table (null empties it); kSoundInvalidArguments outside 0..5,
// kSoundTimerRunning while the kit is initialised. The kit does not own the output.
int soundUseOutput(int device, AudioOutput* output);
// The output in a slot, or null.
AudioOutput* soundOutput(int device);

// The kit's own outputs. Each factory gives the process's one object of its kind, which lives to
// the end of the process (no one frees it). The WAV writer writes SoundSettings::wavPath and is
// never detected, only chosen.
AudioOutput* audioOutputWav();
// No Sound: always answers; mixes and discards, paced in real time.
AudioOutput* audioOutputNone();
// The SDL outputs are in soundkit/audio_sdl.h (library soundkit_sdl).

// ---------------------------------------------------------------------------------------------
// Seam: the clock. The kit's calls hand the clock's work to it; the kit owns nothing of it.
// There are two kinds. A clock paced by its device (real time) runs the retraces by itself, on a
// thread of the kit's, as the device asks for sound. A clock driven by its caller
// (SteppedSoundClock: the virtual clock, the web page's) does nothing between calls: the caller
// moves it on one retrace at a time, and may run it without sound to reach a later point fast.

class SteppedSoundClock;

class SoundClock {
 public:
  virtual ~SoundClock() = default;
  // soundDetectDevice: the index of the first device that answers, or -1.
  virtual int detect() = 0;
  // Whether the clock plays through an output of the device table (the dialog has a choice).
  virtual bool usesOutput() const = 0;
  // soundInit's work once the settings are checked: the clock's buffers, the device (real
  // time), the "Using" line's card. 0 or a kit code (the kit stays closed).
  virtual int open() = 0;
  // soundClose: stops what open started; harmless twice.
  virtual void close() = 0;
  // retraceStart has set the callbacks: retraces are counted from now.
  virtual void retracesStarted() = 0;
  // soundIdle: a frame-loop pass that found no new retrace.
  virtual int idle(SoundRetraceAudio* audio) = 0;
  // This clock as one its caller drives, or null when it is paced by its device.
  virtual SteppedSoundClock* stepped() { return nullptr; }
  // The frame loop drew the frame of retrace `tick`: its pass began at startNs, its present at
  // presentNs and ended at endNs (steady clock). For a clock that traces its run; frame loop's
  // thread.
  virtual void frameTimes(uint32_t /*tick*/, int64_t /*startNs*/, int64_t /*presentNs*/,
                          int64_t /*endNs*/) {}
};

class SteppedSoundClock : public SoundClock {
 public:
  SteppedSoundClock* stepped() override { return this; }
  // soundAdvanceRetrace and soundSetFastForward.
  virtual int advanceRetrace(SoundRetraceAudio* audio) = 0;
  virtual int setFastForward(bool on) = 0;
};

// Chooses the clock for the next soundInit; kSoundTimerRunning while the kit is initialised.
int soundUseClock(SoundClock* clock);
SoundClock* soundUsedClock();

// The two clocks, each the process's one object of its kind (as the outputs above).
SoundClock* soundClockRealtime();
SteppedSoundClock* soundClockVirtual();

// ---------------------------------------------------------------------------------------------
// Counters of a run in real time: late audio buffers, frames not drawn in their retrace, the
// longest frame draw and buffer mix. Written with relaxed atomics by the output's thread (audio)
// and the frame loop's thread (frames), read from any thread; no lock, no allocation.

struct RealtimeStats {
  uint64_t frames = 0;     // frames drawn
  uint64_t skipped = 0;    // retraces whose frame was not shown before the next retrace was due
  uint64_t underruns = 0;  // buffers mixed later than they were due, and gaps between callbacks
  uint32_t maxDrawUs = 0;  // longest frame draw, from the pass that saw the retrace to its present
  uint32_t maxMixUs = 0;   // longest device callback (its mixing, or its copy of frames mixed ahead)
  uint32_t latencyMs = 0;  // the output's latency as the clock was told it
};

struct RealtimeCounters {
  std::atomic<uint64_t> frames{0}, skipped{0}, underruns{0};
  std::atomic<uint32_t> maxDrawUs{0}, maxMixUs{0}, latencyMs{0};
  std::atomic<int64_t> lastCallNs{-1};      // start of the last device callback, -1: none yet
  std::atomic<int64_t> lastCallBufferNs{0};  // duration of that callback's frames
  std::atomic<int64_t> lastTick{-1};        // retrace of the last drawn frame, -1: none since a break
};

// Back to zero (a new run); the latency stays unknown until counters_set_latency.
void counters_reset(RealtimeCounters* counters);
// The output's latency: `latencyFrames` frames at `rate` Hz, rounded to the nearest millisecond.
void counters_set_latency(RealtimeCounters* counters, int latencyFrames, int rate);
// One device callback that mixed `frames` frames at `rate` Hz: it was called at `callNs` and its
// mixing finished at `mixedNs` (steady clock, nanoseconds). It is an underrun when the mixing took
// longer than the output's latency (`latencyFrames` frames already queued before this buffer
// plays; at least the buffer's own length), or when the call came later after the last one than that buffer's length and half of it
// again (the device had run dry). Output's thread.
void counters_buffer_mixed(RealtimeCounters* counters, int64_t callNs, int64_t mixedNs, int frames,
                           int rate, int latencyFrames);
// A frame drawn for retrace `tick` in `drawNs` nanoseconds and shown when the retrace count was
// `retracesNow`. Each retrace whose frame was not shown before the next one was due is one skip:
// this frame's retrace when the count has moved on (a late frame), and every retrace between the
// last frame drawn (since the last counters_frame_break) and this one (no frame at all). Frame
// loop's thread.
void counters_frame_drawn(RealtimeCounters* counters, uint32_t tick, uint32_t retracesNow,
                          int64_t drawNs);
// The next frame starts a new run of frames: the pause before it (a scene load) is no skip.
void counters_frame_break(RealtimeCounters* counters);
RealtimeStats counters_snapshot(const RealtimeCounters* counters);
// "frames=N skipped=N underruns=N max_draw_us=N max_mix_us=N latency_ms=N"
std::string realtimeStatsLine(const RealtimeStats& stats);
// Writes the line and a newline to path; false with the reason in *why when it cannot.
bool realtimeStatsWrite(const RealtimeStats& stats, const std::string& path,
                        std::string* why = nullptr);

// The kit's counters: the real-time clock counts its buffers; the show counts its frames. Zeroed
// by soundInit, kept after soundClose.
RealtimeCounters* soundCounters();

// Scheduling for the calling thread, where the system allows it: kRealtime, round-robin
// real-time scheduling at a middling priority, for the short and punctual work of the audio
// output's and the timer's threads (they mix or deliver, then sleep); kRaised, a nice value of
// -10, for a frame loop, which may also run long (a scene load) and must then not starve the
// rest of the system. False, with nothing changed, where it is not allowed or not known.
enum class ThreadUrgency { kRaised, kRealtime };
bool soundRaiseThread(ThreadUrgency urgency);
