// SDL outputs of the sound kit (library soundkit_sdl): the slots 0, 1, 3 and 4 of the device table.
// Each opens one SDL audio device in the requested format (SDL converts if the hardware
// differs) and calls the kit's fill from SDL's audio thread. The latency told to the kit is one
// buffer: SDL asks for a buffer while the one before it plays.
//
// The audio thread asks for real-time scheduling in its first call: a buffer that waits for a
// core behind an ordinary busy thread is heard as a gap, however fast it mixes. Where that is not
// allowed it keeps what SDL gave it (a raised nice value where permitted).
//
// What the audio thread waits on: the device (SDL's driver sleeps or polls until the device
// wants the next buffer), SDL's lock of the device around each call (nothing here takes it while
// the device plays: no SDL_LockAudioDevice, no queued audio) and the kit's fill, which with the
// real-time clock copies frames mixed ahead by another thread. A late wake-up of this thread is
// covered by what the device still holds: with the kit's default 8192-frame buffer, half a
// buffer (93 ms at 44.1 kHz) in the counters' terms.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "soundkit/audio_sdl.h"
#include "soundkit/quiet_stderr.h"

namespace {

// Drivers that play nothing audible: chosen on purpose (SDL_AUDIODRIVER, or in the dialog),
// never as a fallback.
bool silentDriver(const char* name) {
  return std::strcmp(name, "dummy") == 0 || std::strcmp(name, "disk") == 0;
}

std::vector<std::string> audioDrivers() {
  std::vector<std::string> names;
  const int n = SDL_GetNumAudioDrivers();
  for (int i = 0; i < n; ++i) names.push_back(SDL_GetAudioDriver(i));
  return names;
}

// Opens SDL's audio with a driver (null: SDL's own choice, which follows SDL_AUDIODRIVER).
bool audioInit(const char* driver) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const kit::QuietStderr quiet;  // the drivers' complaints about a missing sound card
  return SDL_AudioInit(driver) == 0;
}

// SDL_OpenAudioDevice with the drivers' complaints held back.
SDL_AudioDeviceID openDevice(const char* device, const SDL_AudioSpec* want, SDL_AudioSpec* have) {
  const kit::QuietStderr quiet;
  return SDL_OpenAudioDevice(device, 0, want, have, 0);
}

class SdlOutput final : public AudioOutput {
 public:
  using Kind = SdlAudioKind;
  explicit SdlOutput(Kind kind) : kind_(kind) {}
  ~SdlOutput() override { close(); }

  bool probe() override {
    switch (kind_) {
      case Kind::kDefault:
        return tryDefault(nullptr);
      case Kind::kNamedOutput: {
        if (!audioInit(nullptr)) return false;
        bool found = false;
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n && !found; ++i) {
          const char* name = SDL_GetAudioDeviceName(i, 0);
          found = name != nullptr && tryOpen(name);
        }
        SDL_AudioQuit();
        return found;
      }
      case Kind::kChosenDriver:
        return false;  // nothing to find: only chosen
      case Kind::kOtherDriver:
        return !otherDriver().empty();
    }
    return false;
  }

  std::vector<std::string> outputs() override {
    std::vector<std::string> names;
    if (kind_ == Kind::kChosenDriver) return audioDrivers();
    if (kind_ != Kind::kNamedOutput || !audioInit(nullptr)) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      names.push_back(name != nullptr ? name : "");
    }
    SDL_AudioQuit();
    return names;
  }

  int open(int output, const SoundFormat& format, SoundFill fill, void* user,
           SoundOpened* opened) override {
    close();
    std::string driver;
    std::string device;
    opened->cardType = 1;
    switch (kind_) {
      case Kind::kDefault:
        break;
      case Kind::kNamedOutput: {
        const std::vector<std::string> names = outputs();
        if (output < 0 || output >= int(names.size())) return kSoundInvalidSettings;
        device = names[size_t(output)];
        opened->cardNames = names;
        opened->cardType = output + 1;
        break;
      }
      case Kind::kChosenDriver: {
        const std::vector<std::string> names = audioDrivers();
        if (output < 0 || output >= int(names.size())) return kSoundInvalidSettings;
        driver = names[size_t(output)];
        opened->cardNames = names;
        opened->cardType = output + 1;
        break;
      }
      case Kind::kOtherDriver:
        driver = otherDriver();
        if (driver.empty()) return kSoundDeviceFailure;
        break;
    }
    if (!audioInit(driver.empty() ? nullptr : driver.c_str())) return kSoundDeviceFailure;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = Uint8(format.channels);
    want.samples = Uint16(format.bufferFrames);
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    fill_ = fill;
    user_ = user;
    raised_ = false;  // a new device, a new audio thread
    frameBytes_ = format.channels * (format.bits / 8);
    SDL_AudioSpec have{};
    id_ = openDevice(device.empty() ? nullptr : device.c_str(), &want, &have);
    if (id_ == 0) {
      SDL_AudioQuit();
      return kSoundDeviceFailure;
    }
    if (opened->cardNames.empty()) {
      const char* current = SDL_GetCurrentAudioDriver();
      std::string name = kind_ == Kind::kDefault ? "Default audio output" : "Audio driver";
      opened->cardNames = {name + " (" + (current != nullptr ? current : "?") + ")"};
    }
    opened->latencyFrames = format.bufferFrames;
    SDL_PauseAudioDevice(id_, 0);
    return kSoundOk;
  }

  void close() override {
    if (id_ == 0) return;
    SDL_CloseAudioDevice(id_);  // waits for a callback in progress
    id_ = 0;
    SDL_AudioQuit();
  }

 private:
  static void SDLCALL callback(void* userdata, Uint8* stream, int len) {
    SdlOutput* self = static_cast<SdlOutput*>(userdata);
    if (!self->raised_) {
      self->raised_ = true;
      soundRaiseThread(ThreadUrgency::kRealtime);
    }
    self->fill_(self->user_, stream, len / self->frameBytes_);
  }

  static bool tryOpen(const char* device) {
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // queued mode: nothing runs
    const SDL_AudioDeviceID id = openDevice(device, &want, nullptr);
    if (id == 0) return false;
    SDL_CloseAudioDevice(id);
    return true;
  }

  static bool tryDefault(const char* driver) {
    if (!audioInit(driver)) return false;
    const bool ok = tryOpen(nullptr);
    SDL_AudioQuit();
    return ok;
  }

  // The first audio driver other than SDL's own choice whose default output opens.
  static std::string otherDriver() {
    std::string usual;
    if (audioInit(nullptr)) {
      if (const char* name = SDL_GetCurrentAudioDriver()) usual = name;
      SDL_AudioQuit();
    }
    for (const std::string& name : audioDrivers()) {
      if (name == usual || silentDriver(name.c_str())) continue;
      if (tryDefault(name.c_str())) return name;
    }
    return {};
  }

  Kind kind_;
  SDL_AudioDeviceID id_ = 0;
  SoundFill fill_ = nullptr;
  void* user_ = nullptr;
  int frameBytes_ = 4;
  bool raised_ = false;  // the audio thread's scheduling asked for (that thread only, once open)
};

}  // namespace

AudioOutput* audioOutputSdl(SdlAudioKind kind) {
  static SdlOutput outputs[] = {SdlOutput(SdlAudioKind::kDefault), SdlOutput(SdlAudioKind::kNamedOutput),
                                SdlOutput(SdlAudioKind::kChosenDriver), SdlOutput(SdlAudioKind::kOtherDriver)};
  return &outputs[static_cast<int>(kind)];
}
