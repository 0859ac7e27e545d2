// A test build of the advert window that feeds itself SDL events after given frames, so the
// key handling can be checked under a virtual X server without a keyboard.
// Usage: advert_keyhook SCENARIO; prints "frames N" (the number of frames shown) at the end.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "window.h"

namespace {

struct Press {
  SDL_Keycode key;
  Uint16 mod;
};

void pushKey(Press p) {
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.state = SDL_PRESSED;
  ev.key.keysym.sym = p.key;
  ev.key.keysym.scancode = SDL_GetScancodeFromKey(p.key);
  ev.key.keysym.mod = p.mod;
  SDL_PushEvent(&ev);
}

void pushQuit() {
  SDL_Event ev{};
  ev.type = SDL_QUIT;
  SDL_PushEvent(&ev);
}

}  // namespace

int main(int argc, char** argv) {
  const char* scenario = argc > 1 ? argv[1] : "";
  // Frame number -> keys pressed after it.
  std::map<uint64_t, std::vector<Press>> keys;
  uint64_t quitAfter = UINT64_MAX;
  if (std::strcmp(scenario, "keys") == 0) {
    // Modifiers alone and the hotkeys keep it running; the plain 'a' after frame 10 ends it.
    keys[2] = {{SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_RCTRL, KMOD_RCTRL}, {SDLK_CAPSLOCK, KMOD_NONE}};
    keys[4] = {{SDLK_F5, KMOD_LCTRL}};
    keys[10] = {{SDLK_a, KMOD_NONE}};
  } else if (std::strcmp(scenario, "fullscreen") == 0) {
    keys[1] = {{SDLK_LALT, KMOD_LALT}};
    keys[2] = {{SDLK_RETURN, KMOD_LALT}};
    keys[4] = {{SDLK_F11, KMOD_NONE}};
    keys[6] = {{SDLK_RETURN, KMOD_NONE}};  // Enter without Alt is an ordinary key
  } else if (std::strcmp(scenario, "close") == 0) {
    quitAfter = 4;
  } else {
    std::fprintf(stderr, "advert_keyhook: unknown scenario \"%s\" (keys, fullscreen, close)\n", scenario);
    return 2;
  }
  advert::WindowOptions options;
  options.afterFrame = [&](uint64_t frame) {
    if (auto it = keys.find(frame); it != keys.end())
      for (const Press& p : it->second) pushKey(p);
    if (frame == quitAfter) pushQuit();
  };
  const int64_t frames = advert::advert_run_window(options);
  std::printf("frames %lld\n", static_cast<long long>(frames));
  return frames < 0 ? 1 : 0;
}
