/*
 * Loads SDL2 with dlopen when audio is first opened, binds the calls it uses into the one global
 * table `gSdl`, and drives a single device through them. `load` must succeed before any of the
 * pointers is used: `audio_open` calls it first. Lock, unlock and close do nothing while no device
 * id is held, and sleep does nothing until the library is bound. Only one device id is kept, so
 * each open replaces the last.
 */
#include "audio_device.h"

#include <SDL.h>
#include <dlfcn.h>

namespace {

// The few SDL calls gmplay makes, looked up in the shared library.
struct Sdl {
  void* library = nullptr;
  decltype(&SDL_SetHint) setHint = nullptr;
  decltype(&SDL_Init) init = nullptr;
  decltype(&SDL_Quit) quit = nullptr;
  decltype(&SDL_GetError) getError = nullptr;
  decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
  decltype(&SDL_LockAudioDevice) lockAudioDevice = nullptr;
  decltype(&SDL_UnlockAudioDevice) unlockAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
  decltype(&SDL_Delay) delay = nullptr;
  SDL_AudioDeviceID device = 0;
};

Sdl gSdl;

// `F` is the slot's function-pointer type; the symbol's address is cast to it, and false means the
// library has no such symbol.
template <class F>
bool bind(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(dlsym(gSdl.library, name));
  return *slot != nullptr;
}

bool load(std::string* error) {
  // Once the library is loaded it stays loaded, so a later open skips the search.
  if (gSdl.library != nullptr) return true;
  // The names are tried in order, and the first that loads is used.
  for (const char* name : {"libSDL2-2.0.so.0", "libSDL2.so", "libSDL2-2.0.0.dylib"}) {
    gSdl.library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (gSdl.library != nullptr) break;
  }
  if (gSdl.library == nullptr) {
    *error = "cannot load the SDL2 library for audio output";
    return false;
  }
  const bool ok = bind(&gSdl.setHint, "SDL_SetHint") && bind(&gSdl.init, "SDL_Init") &&
                  bind(&gSdl.quit, "SDL_Quit") && bind(&gSdl.getError, "SDL_GetError") &&
                  bind(&gSdl.openAudioDevice, "SDL_OpenAudioDevice") &&
                  bind(&gSdl.pauseAudioDevice, "SDL_PauseAudioDevice") &&
                  bind(&gSdl.lockAudioDevice, "SDL_LockAudioDevice") &&
                  bind(&gSdl.unlockAudioDevice, "SDL_UnlockAudioDevice") &&
                  bind(&gSdl.closeAudioDevice, "SDL_CloseAudioDevice") && bind(&gSdl.delay, "SDL_Delay");
  if (!ok) {
    *error = "the SDL2 library lacks the audio calls";
    // When a call is missing the library is closed and every pointer is cleared, so a later `load`
    // searches again from the start.
    dlclose(gSdl.library);
    gSdl = Sdl{};
    return false;
  }
  return true;
}

}  // namespace

bool audio_open(int rate, AudioCallback callback, void* user, std::string* error) {
  if (!load(error)) return false;
  // Set before init so that SDL leaves SIGINT and SIGTERM to the program.
  gSdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (gSdl.init(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no audio: ") + gSdl.getError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = callback;
  want.userdata = user;
  // The last argument allows no changes, so SDL converts to the requested 16-bit stereo format
  // itself; `have` is filled but not used afterwards.
  gSdl.device = gSdl.openAudioDevice(nullptr, 0, &want, &have, 0);
  if (gSdl.device == 0) {
    *error = std::string("cannot open the audio device: ") + gSdl.getError();
    gSdl.quit();
    return false;
  }
  // Unpausing starts the callbacks.
  gSdl.pauseAudioDevice(gSdl.device, 0);
  return true;
}

void audio_lock() {
  if (gSdl.device != 0) gSdl.lockAudioDevice(gSdl.device);
}

void audio_unlock() {
  if (gSdl.device != 0) gSdl.unlockAudioDevice(gSdl.device);
}

void audio_sleep(int milliseconds) {
  if (gSdl.delay != nullptr) gSdl.delay(Uint32(milliseconds));
}

void audio_close() {
  if (gSdl.device == 0) return;
  gSdl.closeAudioDevice(gSdl.device);
  // The id is cleared so that a second close does nothing.
  gSdl.device = 0;
  gSdl.quit();
}
