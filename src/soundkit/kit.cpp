// The sound kit's calls: settings, detection, start and close, the fatal exit, the music calls
// and the retrace timer's start. The dialog is in kit_dialog.cpp, the clocks in
// clock_realtime.cpp and clock_virtual.cpp, the outputs in audio_*.cpp.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "soundkit/kit_dialog.h"
#include "soundkit/kit_internal.h"

namespace kit {

// Built on the first call and kept for the whole process, so every entry point and every clock
// thread works on this one record.
Kit& state() {
  // Never destroyed: soundClose (also from the exit handler) leaves it empty, and no thread
  // can meet a destroyed record while the process ends.
  static Kit* kit = new Kit;
  return *kit;
}

// Only events stamped with the current generation are delivered. A row event publishes its row
// info; a sync event republishes the current row info with the new sync value and fetches the sync
// callback.
void deliver(Kit& k, const Event& e) {
  MusicSyncCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(k.info.writer());
    // musicPlay, musicStop and soundClose raise the generation under this same lock, so an event
    // still queued from music that has since stopped or been replaced is dropped here.
    if (e.generation != k.generation.load(std::memory_order_relaxed)) return;
    if (e.kind == Event::kRow) {
      k.info.publish(e.info);
    } else {
      MusicRowInfo info;
      k.info.read(&info);
      info.syncInfo = e.value;
      k.info.publish(info);
      callback = k.syncCallback.load(std::memory_order_acquire);
    }
  }
  // The callback runs after the lock is released. musicStop takes the same non-recursive mutex, so
  // a callback that stops the music would deadlock if it ran under the lock.
  if (callback != nullptr) callback(unsigned(e.value), unsigned(e.position), unsigned(e.row));
}

// The count is raised before the callbacks run. Each callback is loaded anew, so a pointer that
// soundClose clears takes effect from the next retrace on.
void runRetrace(Kit& k) {
  k.retraces.fetch_add(1, std::memory_order_release);
  if (RetraceCallback f = k.preRetrace.load(std::memory_order_acquire)) f();
  if (RetraceCallback f = k.atRetrace.load(std::memory_order_acquire)) f();
  if (RetraceCallback f = k.inRetrace.load(std::memory_order_acquire)) f();
}

namespace {

// Indexed by device slot. setOpenDevice and soundDeviceName read it with the slot number, so it
// needs exactly kSoundDeviceCount entries.
constexpr const char* kDeviceNames[kSoundDeviceCount] = {
    "Default audio output", "Audio output device", "WAV file writer",
    "Audio driver",         "Other audio driver",  "No Sound",
};

// Registered with atexit at most once per process; soundClose returns at once when nothing is
// open.
void closeAtExit() {
  soundClose();
}

bool validRate(int rate) {
  return rate >= kMixerMinRate && rate <= kMixerMaxRate;
}

// The channels come from the stereo modes and the bits from the 8-bit modes, so any other mode is
// taken as mono 16-bit. For example, kSoundStereo8 gives 2 channels of 8 bits, and kSoundMono8
// gives 1 channel of 8 bits.
SoundFormat formatOf(const SoundSettings& s) {
  SoundFormat f;
  f.rate = s.mixingRate;
  f.channels = (s.outputMode == kSoundStereo8 || s.outputMode == kSoundStereo16) ? 2 : 1;
  f.bits = (s.outputMode == kSoundMono8 || s.outputMode == kSoundStereo8) ? 8 : 16;
  f.bufferFrames = s.bufferFrames;
  return f;
}

}  // namespace

// device.cardNames holds c_str pointers into cardNameStore, so the store must stay unchanged while
// the device is published; soundClose clears both together. index must be a valid slot, and an
// empty name list gets the slot's name.
void setOpenDevice(Kit& k, int index, SoundOpened opened) {
  k.device = SoundDevice{};
  k.device.index = index;
  k.device.name = kDeviceNames[index];
  if (opened.cardNames.empty()) opened.cardNames.push_back(kDeviceNames[index]);
  k.cardNameStore = std::move(opened.cardNames);
  for (const std::string& name : k.cardNameStore) k.device.cardNames.push_back(name.c_str());
  k.device.cardType = opened.cardType;
  k.device.port = opened.port;
  k.device.irq = opened.irq;
  k.device.dma = opened.dma;
  k.device.format = k.format;
}

}  // namespace kit

using kit::Kit;

// The settings are read when a device opens (format, device, output), so changes made afterwards
// wait for the next soundInit.
SoundSettings* soundSettings() {
  return &kit::state().settings;
}

// Slots can be replaced only while the kit is closed. Storing nullptr empties a slot, so that
// detection skips it and opening it fails.
int soundUseOutput(int device, AudioOutput* output) {
  if (device < 0 || device >= kSoundDeviceCount) return kSoundInvalidArguments;
  Kit& k = kit::state();
  if (k.initialised) return kSoundTimerRunning;
  k.outputs[size_t(device)] = output;
  return kSoundOk;
}

AudioOutput* soundOutput(int device) {
  if (device < 0 || device >= kSoundDeviceCount) return nullptr;
  return kit::state().outputs[size_t(device)];
}

const char* soundDeviceName(int device) {
  if (device < 0 || device >= kSoundDeviceCount) return "";
  return kit::kDeviceNames[device];
}

const SoundDevice* soundDevice() {
  Kit& k = kit::state();
  return k.initialised ? &k.device : nullptr;
}

// cardType counts from 1. With cardNames {"a", "b"}, cardType 2 gives "b", and cardType 0 or 3
// gives "".
const char* soundDeviceCardName(const SoundDevice* device) {
  if (device == nullptr || device->cardType < 1 || device->cardType > int(device->cardNames.size()))
    return "";
  return device->cardNames[size_t(device->cardType - 1)];
}

int soundUseClock(SoundClock* clock) {
  Kit& k = kit::state();
  if (k.initialised) return kSoundTimerRunning;
  k.clock = clock;
  return kSoundOk;
}

SoundClock* soundUsedClock() {
  return kit::state().clock;
}

// Detection is forgotten too, so the next open with an automatic device (below 0) detects again.
int soundSetDefaults() {
  Kit& k = kit::state();
  k.settings = SoundSettings{};
  k.detected = -1;
  return kSoundOk;
}

// The result is set to -1 before the clock is asked, so a missing clock leaves -1 in both places.
int soundDetectDevice(int* device) {
  if (device == nullptr) return kSoundInvalidArguments;
  Kit& k = kit::state();
  *device = k.detected = -1;
  if (k.clock == nullptr) return kSoundTimerUnavailable;
  *device = k.detected = k.clock->detect();
  return kSoundOk;
}

// The dialog is skipped only when detection found the default or the fallback slot and the command
// line has no arguments.
bool soundDialogNeeded(int detected, int argc) {
  return !((detected == kSoundDeviceDefault || detected == kSoundDeviceFallback) && argc <= 1);
}

// The offer lists every slot and marks the empty ones as absent; with an automatic device, the
// dialog starts on the detected one. A dialog that returns 0 leaves the settings untouched.
// Otherwise only device, output, rate and mode are copied back, never the WAV path.
int soundConfigureTerminal(int inFd, int outFd) {
  Kit& k = kit::state();
  SoundSettings& s = k.settings;
  kit::DialogOffer offer;
  for (int d = 0; d < kSoundDeviceCount; ++d) {
    kit::DialogDevice& device = offer.devices[size_t(d)];
    device.name = soundDeviceName(d);
    AudioOutput* output = soundOutput(d);
    device.present = output != nullptr;
    if (output != nullptr) device.outputs = output->outputs();
  }
  offer.wavPath = s.wavPath;
  // The settings as they are: a dialog that shows nothing changes nothing.
  kit::DialogChoice choice{s.device, s.output, s.mixingRate, s.outputMode};
  offer.start = choice;
  if (offer.start.device < 0) offer.start.device = k.detected;
  if (kit::dialogRun(inFd, outFd, offer, &choice) == 0) return 0;
  s.device = choice.device;
  s.output = choice.output;
  s.mixingRate = choice.mixingRate;
  s.outputMode = choice.outputMode;
  return 1;
}

int soundConfigure() {
  const int out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
  return soundConfigureTerminal(STDIN_FILENO, out);
}

// Returns 1 without a dialog when there is no clock, when the clock opens no output, or when the
// dialog is not needed.
int soundChooseDevice(int argc) {
  int detected = -1;
  soundDetectDevice(&detected);
  const SoundClock* clock = kit::state().clock;
  if (clock == nullptr || !clock->usesOutput() || !soundDialogNeeded(detected, argc)) return 1;
  return soundConfigure();
}

// Checks the settings, clears all retrace and music state, and rewinds the engine before the clock
// opens, so clocks and mixing threads start from frame 0. initialised is set only once the clock
// has opened, so a failed open leaves the kit closed.
int soundInit() {
  Kit& k = kit::state();
  if (k.initialised) return kSoundInvalidArguments;
  if (k.clock == nullptr) return kSoundTimerUnavailable;
  const SoundSettings& s = k.settings;
  if (!kit::validRate(s.mixingRate) || s.outputMode < kSoundMono8 ||
      s.outputMode > kSoundStereo16 || s.bufferFrames < 64 || s.bufferFrames > 32768)
    return kSoundInvalidSettings;
  k.format = kit::formatOf(s);
  k.retraces.store(0);
  k.retraceRunning.store(false);
  k.retraceRequest.store(false);
  k.preRetrace.store(nullptr);
  k.atRetrace.store(nullptr);
  k.inRetrace.store(nullptr);
  k.syncCallback.store(nullptr);
  k.musicModule = nullptr;
  // This must come before the clock's open: the realtime ahead-mixer reads the engine frame as its
  // base when it starts.
  k.engine.rewind();  // frames count from this soundInit on every clock
  counters_reset(&k.counters);
  const int code = k.clock->open();
  if (code != kSoundOk) return code;
  k.initialised = true;
  if (!k.atexitInstalled) {
    k.atexitInstalled = true;
    std::atexit(kit::closeAtExit);
  }
  return kSoundOk;
}

RealtimeCounters* soundCounters() { return &kit::state().counters; }

// Clearing the callbacks before closing the clock means a retrace still in flight calls nothing
// new. The generation bump after the engine stops drops any events still queued. Then every sample
// handle from 1 to kMaxSampleHandles that still holds a sample is removed.
int soundClose() {
  Kit& k = kit::state();
  if (!k.initialised) return kSoundOk;
  // Reverse order of start: retrace timer, music, device, samples.
  k.retraceRunning.store(false);
  k.preRetrace.store(nullptr);
  k.atRetrace.store(nullptr);
  k.inRetrace.store(nullptr);
  k.syncCallback.store(nullptr);
  k.clock->close();
  {
    std::lock_guard<std::mutex> lock(k.renderMutex);
    k.engine.stop();
  }
  {
    std::lock_guard<std::mutex> lock(k.info.writer());
    k.generation.fetch_add(1);
  }
  k.musicModule = nullptr;
  for (uint32_t handle = 1; handle <= uint32_t(kMaxSampleHandles); ++handle)
    if (deviceSample(handle) != nullptr) deviceRemoveSample(handle);
  k.device = SoundDevice{};
  k.cardNameStore.clear();
  k.initialised = false;
  return kSoundOk;
}

// stdout is flushed first so that the message follows the program's own output; the exit code is
// always 255.
void soundError(int code) {
  soundClose();
  std::fflush(stdout);
  std::fprintf(stderr, "MIDAS Error: %s\n", soundErrorMessage(code));
  std::fflush(stderr);
  std::exit(255);
}

// ---------------------------------------------------------------------------------------------
// Retrace timer

int retraceMeasure(int* rate) {
  if (rate == nullptr) return kSoundInvalidArguments;
  // 119318000 / 7000 is 17045 in integer division, which is 1193180 / 70 rounded down.
  Kit& k = kit::state();
  // No display to time: synchronisation goes off and the rate is the fallback 70 Hz in ticks
  // of the 1193180 Hz timer.
  k.settings.screenSync = false;
  *rate = 119318000 / 7000;
  return kSoundOk;
}

// The rate is only checked to be positive. The callbacks are stored before retraceRunning is set,
// so a clock that sees it running finds them. A second start while retraces run is refused.
int retraceStart(int rate, RetraceCallback preRetrace, RetraceCallback atRetrace,
                 RetraceCallback inRetrace) {
  Kit& k = kit::state();
  if (!k.initialised) return kSoundNotInitialised;
  if (rate <= 0) return kSoundInvalidArguments;
  if (k.retraceRunning.load()) return kSoundTimerRunning;
  k.preRetrace.store(preRetrace);
  k.atRetrace.store(atRetrace);
  k.inRetrace.store(inRetrace);
  k.retraceRunning.store(true);
  k.clock->retracesStarted();
  return kSoundOk;
}

// The record is cleared before any check, so a call that fails leaves it empty.
int soundIdle(SoundRetraceAudio* audio) {
  if (audio == nullptr) return kSoundInvalidArguments;
  *audio = SoundRetraceAudio{};
  Kit& k = kit::state();
  if (!k.initialised) return kSoundNotInitialised;
  return k.clock->idle(audio);
}

int soundAdvanceRetrace(SoundRetraceAudio* audio) {
  if (audio == nullptr) return kSoundInvalidArguments;
  Kit& k = kit::state();
  // Clocks that cannot be stepped return no stepped interface, and that is reported the same way
  // as a closed kit.
  SteppedSoundClock* stepped = k.initialised ? k.clock->stepped() : nullptr;
  if (stepped == nullptr) return kSoundNotInitialised;
  return stepped->advanceRetrace(audio);
}

int soundSetFastForward(bool on) {
  Kit& k = kit::state();
  SteppedSoundClock* stepped = k.initialised ? k.clock->stepped() : nullptr;
  if (stepped == nullptr) return kSoundNotInitialised;
  return stepped->setFastForward(on);
}

uint32_t soundRetraces() {
  return kit::state().retraces.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------
// Music

int musicPlay(const ModuleImage* module, int flags, MusicHandle* handle) {
  // Only one music plays at a time, and its handle is always 1. The generation is raised first, so
  // its events are told apart from older ones: for example, fetch_add returning 4 makes this music
  // generation 5. The engine starts under renderMutex, like every render. The first row info is
  // then published, so musicGetInfo has data before any row is heard.
  Kit& k = kit::state();
  if (handle == nullptr || module == nullptr || module->base == nullptr)
    return kSoundInvalidArguments;
  *handle = 0;
  if (!k.initialised) return kSoundNotInitialised;
  if (k.musicModule != nullptr) return kSoundMusicPlaying;
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(k.info.writer());
    generation = k.generation.fetch_add(1) + 1;
  }
  MusicInfo first{};
  {
    std::lock_guard<std::mutex> lock(k.renderMutex);
    const int code =
        k.engine.start(module, k.settings.mixingRate, (flags & kMusicStopAtEnd) != 0, generation);
    if (code != kSoundOk) return code;
    k.engine.info(&first);
  }
  {
    std::lock_guard<std::mutex> lock(k.info.writer());
    k.info.publish(kit::rowInfoOf(first));
  }
  k.musicModule = module;
  *handle = 1;
  return kSoundOk;
}

int musicSetSyncCallback(MusicHandle handle, MusicSyncCallback callback) {
  Kit& k = kit::state();
  if (handle != 1 || k.musicModule == nullptr) return kSoundInvalidMusicHandle;
  k.syncCallback.store(callback, std::memory_order_release);
  return kSoundOk;
}

// Row fields and channel states are read as two separate records, so each one is whole but they
// may come from different moments.
int musicGetInfo(MusicHandle handle, MusicInfo* info) {
  Kit& k = kit::state();
  if (info == nullptr) return kSoundInvalidArguments;
  if (handle != 1 || k.musicModule == nullptr) return kSoundInvalidMusicHandle;
  // The heard row's fields, and the channel states as last mixed: two records, each whole.
  kit::MusicRowInfo row;
  k.info.read(&row);
  kit::MusicChannels channels;
  k.engine.channels().read(&channels);
  info->position = row.position;
  info->pattern = row.pattern;
  info->row = row.row;
  info->tempo = row.tempo;
  info->speed = row.speed;
  info->syncInfo = row.syncInfo;
  info->channelCount = row.channelCount;
  std::memcpy(info->channels, channels.channels, sizeof info->channels);
  return kSoundOk;
}

// With no music playing, every module succeeds. The callback is cleared and the generation raised
// before the engine stops, so nothing queued is delivered after this returns.
int musicStop(const ModuleImage* module) {
  Kit& k = kit::state();
  if (k.musicModule == nullptr) return kSoundOk;
  if (module != k.musicModule) return kSoundInvalidMusicHandle;
  k.syncCallback.store(nullptr);
  {
    std::lock_guard<std::mutex> lock(k.info.writer());
    k.generation.fetch_add(1);
  }
  {
    std::lock_guard<std::mutex> lock(k.renderMutex);
    k.engine.stop();
  }
  k.musicModule = nullptr;
  return kSoundOk;
}
