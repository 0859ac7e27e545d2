// The advert's window: SDL2 video, the 50 Hz timer on the monotonic clock, keys and hotkeys.
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "advert.h"

namespace advert {

namespace {

using Clock = std::chrono::steady_clock;

// Keys that put nothing in the keyboard buffer on their own: they never end the advert.
bool isModifierKey(SDL_Keycode key) {
  // Caps Lock, Num Lock and Scroll Lock count as modifiers here, so toggling them leaves the
  // advert running like Shift or Ctrl does.
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Owns the SDL window, its renderer and two textures; open must succeed before upload or present
// is called.
struct Video {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // 320 x 200, streaming, 8-bit RGB expanded from 6-bit
  SDL_Texture* sharp = nullptr;    // integer-scaled copy of the picture (render target)
  int sharpW = 0, sharpH = 0;
  bool vsync = false;

  // Textures go before the renderer that made them, and the renderer before its window; each
  // pointer is tested because open can stop partway.
  ~Video() {
    if (sharp) SDL_DestroyTexture(sharp);
    if (picture) SDL_DestroyTexture(picture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }

  // Returns an empty string on success, else one message; what was already created stays for the
  // destructor to free.
  std::string open() {
    window = SDL_CreateWindow("advert", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return std::string("cannot open a window: ") + SDL_GetError();
    // Renderers are tried from most to least capable: accelerated with vsync and render targets,
    // then vsync only, then anything.
    renderer = SDL_CreateRenderer(window, -1,
                                  SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                      SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) return std::string("cannot draw into the window: ") + SDL_GetError();
    SDL_RendererInfo info;
    // Only a starting guess; the run loop checks presentation timing and can overrule it.
    vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kWidth, kHeight);
    if (!picture) return std::string("cannot make the picture texture: ") + SDL_GetError();
    // Nearest sampling keeps each picture pixel a solid block when it is copied into the sharp
    // texture.
    SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
    return {};
  }

  // The palette holds three DAC values per colour; a 256-entry ARGB lookup is built once, then
  // every index byte maps through it. If the lock fails the texture keeps the previous frame.
  void upload(const Frame& screen, const Palette& palette) {
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i)
      argb[i] = 0xFF000000u | uint32_t{dacTo8(palette[i * 3])} << 16 |
                uint32_t{dacTo8(palette[i * 3 + 1])} << 8 | dacTo8(palette[i * 3 + 2]);
    void* pixels;
    int pitch;
    if (SDL_LockTexture(picture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < kWidth; ++x) row[x] = argb[screen[y * kWidth + x]];
    }
    SDL_UnlockTexture(picture);
  }

  // Zero sizes make the next present recreate the texture; also used when SDL reports that render
  // targets were reset.
  void dropSharp() {
    if (sharp) SDL_DestroyTexture(sharp);
    sharp = nullptr;
    sharpW = sharpH = 0;
  }

  // 4:3 (pixel aspect 5:6): nearest-neighbour by the largest integer factors that fit the
  // 4:3 rectangle, then one linear copy into it, so no row comes out thicker than another.
  void present() {
    // Example: a 1920 x 1080 output is wider than 4:3, so rect is 1440 x 1080 at x 240; kx = 4, ky
    // = 5 give a 1280 x 1000 sharp texture, linearly stretched to 1440 x 1080.
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    SDL_Rect rect;
    if (outW * 3 > outH * 4) {
      rect.h = outH;
      rect.w = outH * 4 / 3;
    } else {
      rect.w = outW;
      rect.h = outW * 3 / 4;
    }
    rect.x = (outW - rect.w) / 2;
    rect.y = (outH - rect.h) / 2;
    // The factor is at least 1 when the window is smaller than the picture.
    const int kx = std::max(1, rect.w / kWidth), ky = std::max(1, rect.h / kHeight);
    if (!sharp || sharpW != kWidth * kx || sharpH != kHeight * ky) {
      dropSharp();
      sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                kWidth * kx, kHeight * ky);
      if (sharp) {
        sharpW = kWidth * kx;
        sharpH = kHeight * ky;
        SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
      }
    }
    // Falls back to copying the picture straight into rect when the sharp texture cannot be made
    // or targeted.
    SDL_Texture* source = picture;
    if (sharp && SDL_SetRenderTarget(renderer, sharp) == 0) {
      SDL_RenderCopy(renderer, picture, nullptr, nullptr);
      SDL_SetRenderTarget(renderer, nullptr);
      source = sharp;
    }
    // Clearing to black fills the bars beside or above the 4:3 rectangle.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, source, nullptr, &rect);
    SDL_RenderPresent(renderer);
  }

  void toggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
    // Desktop full screen keeps the display mode and only covers it with the window.
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
};

// The raw 320 x 200 picture and its 1600 x 1200 4:3 enlargement, under the first free number.
void saveScreenshot(const Frame& screen, const Palette& palette) {
  // A number is taken only when neither of its two files opens for reading.
  for (int n = 1; n < 1000; ++n) {
    char raw[40], wide[40];
    std::snprintf(raw, sizeof raw, "advert-shot-%03d.png", n);
    std::snprintf(wide, sizeof wide, "advert-shot-%03d-4x3.png", n);
    if (SDL_RWops* f = SDL_RWFromFile(raw, "rb")) { SDL_RWclose(f); continue; }
    if (SDL_RWops* f = SDL_RWFromFile(wide, "rb")) { SDL_RWclose(f); continue; }
    std::string err = png_write_indexed(raw, screen.data(), kWidth, kHeight, palette);
    if (err.empty()) {
      // Five times wider and six times taller gives 1600 x 1200, the 4:3 shape for a 5:6 pixel
      // aspect.
      std::vector<uint8_t> big(static_cast<size_t>(kWidth) * 5 * kHeight * 6);
      frame_enlarge4x3(screen, big.data());
      err = png_write_indexed(wide, big.data(), kWidth * 5, kHeight * 6, palette);
    }
    // Returns after the first free number whether or not the write worked; no later number is
    // tried.
    if (!err.empty()) std::fprintf(stderr, "advert: screenshot not saved: %s\n", err.c_str());
    return;
  }
  std::fprintf(stderr, "advert: screenshot not saved: advert-shot-001 to 999 all exist\n");
}

}  // namespace

int64_t advert_run_window(const WindowOptions& options) {
  std::unique_ptr<Advert> advert = advert_create();

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "advert: cannot start the video: %s\n", SDL_GetError());
    return -1;
  }
  int64_t shown = 0;
  {
    Video video;
    bool running = true;
    // On failure the loop never runs, but SDL_Quit is still reached and -1 returned.
    if (std::string err = video.open(); !err.empty()) {
      std::fprintf(stderr, "advert: %s\n", err.c_str());
      shown = -1;
      running = false;
    }
    Frame screen{};
    TickClock ticks;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastPresent = start;
    // Vsync is trusted until more than ten presents in a row return within 2 ms of the one before;
    // after that the loop paces itself and never switches back.
    bool vsyncWorks = video.vsync;
    int quickPresents = 0;
    while (running) {
      // The 50 Hz steps follow the monotonic clock, not the frame count: a slow frame skips
      // angle and position steps instead of slowing the flight.
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
      tickClock_advanceTo(ticks, advert->timer, static_cast<uint64_t>(elapsed.count()));
      advert_compose_frame(*advert);
      // The shown frame is kept apart from the work buffer so that Ctrl+F5 saves exactly what is
      // on screen.
      screen = advert->work;
      video.upload(screen, advert->palette);
      video.present();

      // Without a working vsync, hold the frame rate at the retrace rate of 70 Hz.
      const Clock::time_point now = Clock::now();
      if (vsyncWorks && now - lastPresent < std::chrono::milliseconds(2)) {
        if (++quickPresents > 10) vsyncWorks = false;
      } else {
        quickPresents = 0;
      }
      if (!vsyncWorks) {
        // With 70 retraces per second the period is 14285714 ns; the delay is truncated to whole
        // milliseconds.
        const auto next = lastPresent + std::chrono::nanoseconds(1'000'000'000 / kRetracesPerSecond);
        if (next > now)
          SDL_Delay(static_cast<Uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
      }
      lastPresent = Clock::now();

      // The frame number passed is the count before this frame, so the first call gets 0.
      if (options.afterFrame) options.afterFrame(static_cast<uint64_t>(shown));
      ++shown;

      SDL_Event ev;
      // All waiting events are drained after each frame; events after an ending key are still
      // handled in this pass.
      while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
          running = false;
        } else if (ev.type == SDL_RENDER_TARGETS_RESET || ev.type == SDL_RENDER_DEVICE_RESET) {
          video.dropSharp();
        } else if (ev.type == SDL_KEYDOWN) {
          const SDL_Keycode key = ev.key.keysym.sym;
          const Uint16 mod = ev.key.keysym.mod;
          if (isModifierKey(key)) continue;
          if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
            // Key repeats of a hotkey are ignored but still do not end the advert.
            if (!ev.key.repeat) video.toggleFullscreen();
          } else if (key == SDLK_F5 && (mod & KMOD_CTRL)) {
            if (!ev.key.repeat) saveScreenshot(screen, advert->palette);
          } else {
            running = false;  // any other key: read and discarded, and the advert ends
          }
        }
      }
    }
  }
  SDL_Quit();
  return shown;
}

}  // namespace advert
