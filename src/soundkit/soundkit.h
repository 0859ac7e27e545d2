// The sound kit: the device table, the set-up dialog, the music calls and the retrace timer,
// over the music engine's ModuleImage, MusicInfo and error codes.
//
// The show calls, in this order: soundSetDefaults, soundDetectDevice, (soundConfigure),
// soundInit, soundDevice() for the "Using" line, deviceAddSample through moduleRelocate,
// retraceMeasure, retraceStart, musicPlay, musicSetSyncCallback, musicGetInfo (many times),
// musicStop, soundClose. Every call returns a kit code (0 = OK) unless said otherwise;
// soundError turns a code into the fatal exit.
//
// Two clocks sit behind these calls, chosen with soundSelectClock before soundInit:
//
// - Real time (default). The device's output thread (SDL's audio callback, or the kit's own
//   pacing thread for the WAV writer and No Sound) runs the player and the mixer one buffer at a
//   time and stamps every row start and sync command with its output frame. A timer thread of
//   the kit follows the frame being heard (frames handed to the device, less the output latency,
//   smoothed between buffers) and, when a stamped frame is heard, publishes that row's MusicInfo
//   and calls the sync callback; it calls preRetrace, atRetrace and inRetrace once per retrace at
//   a fixed 70 Hz counted on the same frames. The frame loop's side only reads atomics: the
//   published MusicInfo is a sequence-checked copy, never torn, and reading it never waits.
// - Virtual time. No device and no thread. soundAdvanceRetrace mixes exactly the frames that
//   belong before the next retrace (retrace k ends at frame floor(k x rate / 70), so nothing
//   drifts), delivers the rows and sync commands that fall in them in frame order, then calls
//   the three retrace callbacks, all on the caller's thread. Two runs give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/music.h"

// ---------------------------------------------------------------------------------------------
// Further kit codes used by the kit's own calls (messages in soundErrorMessage).

constexpr int kSoundUnableToOpenFile = 13;
constexpr int kSoundUnableToWriteFile = 31;
constexpr int kSoundTimerUnavailable = 34;
constexpr int kSoundTimerRunning = 36;
constexpr int kSoundTimerNotRunning = 37;
constexpr int kSoundInvalidMusicHandle = 39;
constexpr int kSoundMusicPlaying = 40;
constexpr int kSoundTooManyChannels = 41;
constexpr int kSoundNotInitialised = 42;
constexpr int kSoundInvalidSettings = 43;

// ---------------------------------------------------------------------------------------------
// Devices. The indices 0 and 4 are the ones start-up trusts without asking (no dialog when one
// of them is detected and no argument was given); 5 always answers.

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

// What soundSetDefaults sets and the dialog changes; read by soundInit.
struct SoundSettings {
  int device = -1;  // chosen device index, -1: none chosen (soundInit takes the detected one)
  int output = 0;   // 0-based choice among the device's outputs (devices 1 and 3)
  int mixingRate = 44100;  // Hz, 8000..48000
  int outputMode = kSoundStereo16;
  bool screenSync = true;     // cleared by retraceMeasure: the retrace rate is the fixed 70 Hz
  int refreshCentiHz = 7000;  // fallback display refresh in 1/100 Hz
  int bufferFrames = 1024;    // frames per output buffer (real time), 64..32768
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

// Writes `frames` frames of output in the opened format to out. Called on the output's thread.
using SoundFill = void (*)(void* user, void* out, int frames);

// What an output tells the kit once it is open.
struct SoundOpened {
  std::vector<std::string> cardNames;  // the "Using" line shows cardNames[cardType - 1]
  int cardType = 1;
  int latencyFrames = 0;  // frames between handing a buffer over and the first of them heard
  int port = 0, irq = 0, dma = 0;  // 0 where they mean nothing
};

// One entry of the device table. The kit calls these from the program's main thread only.
class SoundDriver {
 public:
  virtual ~SoundDriver() = default;
  // True when the device can be opened now.
  virtual bool probe() = 0;
  // Outputs to choose from in the set-up dialog (empty: the device has one output).
  virtual std::vector<std::string> outputs() = 0;
  // Opens an output and starts calling fill; returns 0 or a kit code.
  virtual int open(int output, const SoundFormat& format, SoundFill fill, void* user,
                   SoundOpened* opened) = 0;
  // Stops calling fill (waits for a call in progress) and closes the output; harmless twice.
  virtual void close() = 0;
};

// Puts a driver in a slot of the table (null empties it). Slots 2 and 5 hold the kit's own WAV
// writer and No Sound unless replaced. The kit does not own the driver.
void soundRegisterDriver(int device, SoundDriver* driver);
SoundDriver* soundDriver(int device);
// Name of a device index as the dialog shows it ("No Sound", ...); "" outside 0..5.
const char* soundDeviceName(int device);

// Fills slots 0, 1, 3 and 4 with the SDL outputs (library soundkit_sdl).
void soundUseSdl();

// The device soundInit opened.
struct SoundDevice {
  int index = -1;         // 0..5
  const char* name = "";  // the table's name for it
  int cardType = 1;       // 1-based index into cardNames
  std::vector<const char*> cardNames;
  int port = 0, irq = 0, dma = 0;  // 0 where they mean nothing
  SoundFormat format;
};

// The open device, null before soundInit and after soundClose.
const SoundDevice* soundDevice();
// cardNames[cardType - 1], or "" when out of range.
const char* soundDeviceCardName(const SoundDevice* device);

// ---------------------------------------------------------------------------------------------
// Start-up.

enum class SoundClock { kRealTime, kVirtual };

// Chooses the clock for the next soundInit (real time by default; soundSetDefaults keeps it).
int soundSelectClock(SoundClock clock);
SoundClock soundClock();

// No device chosen; 44100 Hz; 16-bit stereo; screen synchronisation on; fallback refresh 70.00 Hz.
int soundSetDefaults();
// Probes devices 0..5 in order and writes the index of the first that answers (-1 when none).
// With the virtual clock nothing is probed and the answer is 5.
int soundDetectDevice(int* device);
// The set-up dialog on the terminal: device, output, mixing rate and output mode; arrows move
// and change, Enter confirms (1), Esc cancels (0) and leaves the settings as they were. When
// standard input is not a terminal it confirms the settings without showing anything.
int soundConfigure();
// As soundConfigure, reading keys from inFd and drawing on outFd (both on one terminal).
int soundConfigureTerminal(int inFd, int outFd);

// Start-up's decision: the dialog is skipped only for a detected 0 or 4 and no argument.
bool soundDialogNeeded(int detected, int argc);
// Detection and that decision: soundDetectDevice, then soundConfigure when it is needed.
// Returns 1 (go on) or 0 (the dialog was cancelled).
int soundChooseDevice(int argc);

// Opens the chosen (else the detected) device and starts the kit's timer thread; with the
// virtual clock opens nothing. Samples may be registered from then on.
int soundInit();
// Stops the retrace timer and the music, closes the device and discards the registered
// samples. Harmless when repeated; soundInit arranges for it to run at exit too.
int soundClose();
// soundClose, then "MIDAS Error: " and the code's message on standard error; exit status 255.
[[noreturn]] void soundError(int code);

// ---------------------------------------------------------------------------------------------
// Retrace timer.

using RetraceCallback = void (*)();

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
// Real time: the row being heard; virtual time: the row reached at the last retrace.
int musicGetInfo(MusicHandle handle, MusicInfo* info);
// Stops the module's music and closes its channels.
int musicStop(const ModuleImage* module);

// ---------------------------------------------------------------------------------------------
// Virtual clock.

// The frames mixed for one retrace: `count` interleaved 16-bit stereo frames at the mixing rate,
// starting at output frame `firstFrame`. `frames` is null in fast-forward; otherwise it stays
// valid until the next call.
struct SoundRetraceAudio {
  const int16_t* frames = nullptr;
  int count = 0;
  uint64_t firstFrame = 0;
};

// Mixes up to the next retrace, delivers the rows and sync commands in it, then runs the
// retrace callbacks. kSoundNotInitialised unless the virtual clock is running.
int soundAdvanceRetrace(SoundRetraceAudio* audio);
// Fast-forward: the player and the mixer run as before but no samples are produced.
int soundSetFastForward(bool on);
