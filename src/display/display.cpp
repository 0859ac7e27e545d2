// The display's state: the chosen backend, the screen buffer, presents and the offscreen
// backend, which keeps the last shown picture and palette in memory.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "display/display_backend.h"

namespace {

DisplayOptions options;
std::string optionTitle = "tavik";
std::string optionShotPrefix = "tavik-shot";
DisplayWindow* windowBackend = nullptr;  // registered by display_sdl, when linked

// Read by displayRefresh on the retrace thread, hence atomic.
std::atomic<bool> graphics{false};
DisplayBackend active = DisplayBackend::kOffscreen;
std::string lastError;
uint64_t framesPresented = 0;
// DAC data bytes written when the shown palette was last taken (present or refresh); any thread.
std::atomic<uint64_t> shownDacWrites{0};

// The screen with its guard bytes on both sides; static, so its address holds for the whole run.
alignas(64) uint8_t screenBlock[kDisplayGuard + kDisplayBytes + kDisplayGuard];
uint8_t* const screen = screenBlock + kDisplayGuard;

// Offscreen: the picture and palette last shown. Written by displayPresent (frame loop) and by
// displayRefresh (any thread), hence the lock.
std::mutex offscreenMutex;
uint8_t offscreenPicture[kDisplayBytes];
uint8_t offscreenPalette[kDacBytes];
uint64_t offscreenRedraws = 0;

}  // namespace

void displayRegisterWindow(DisplayWindow* window) { windowBackend = window; }

void displayConfigure(const DisplayOptions& chosen) {
  options = chosen;
  // Keep our own copies of the strings; the caller's may not outlive the run.
  optionTitle = chosen.title != nullptr ? chosen.title : "";
  optionShotPrefix = chosen.screenshotPrefix != nullptr ? chosen.screenshotPrefix : "tavik-shot";
  options.title = optionTitle.c_str();
  options.screenshotPrefix = optionShotPrefix.c_str();
}

uint8_t* displaySetGraphicsMode() {
  if (graphics) return screen;
  std::memset(screen, 0, kDisplayBytes);
  framesPresented = 0;
  shownDacWrites.store(dacWriteCount());
  if (options.backend == DisplayBackend::kWindow) {
    if (windowBackend == nullptr) {
      lastError = "no window backend in this program (display_sdl is not linked)";
      return nullptr;
    }
    const std::string why = windowBackend->open(options);
    if (!why.empty()) {
      lastError = why;
      return nullptr;
    }
  } else {
    // The cleared screen shows at once, through the DAC as it stands. (The DAC's lock is never
    // taken while this one is held: a refresh takes them the other way round.)
    uint8_t palette[kDacBytes];
    dacCopy(palette);
    std::lock_guard<std::mutex> hold(offscreenMutex);
    std::memset(offscreenPicture, 0, kDisplayBytes);
    std::memcpy(offscreenPalette, palette, kDacBytes);
    offscreenRedraws = 0;
  }
  active = options.backend;
  graphics = true;
  lastError.clear();
  return screen;
}

void displaySetTextMode() {
  if (!graphics) return;
  if (active == DisplayBackend::kWindow && windowBackend != nullptr) windowBackend->close();
  graphics = false;
}

const char* displayError() { return lastError.c_str(); }

void displayPresent() {
  if (!graphics) return;
  uint8_t palette[kDacBytes];
  shownDacWrites.store(dacCopyCounted(palette));
  ++framesPresented;
  if (active == DisplayBackend::kWindow) {
    windowBackend->show(screen, palette);
    return;
  }
  std::lock_guard<std::mutex> hold(offscreenMutex);
  std::memcpy(offscreenPicture, screen, kDisplayBytes);
  std::memcpy(offscreenPalette, palette, kDacBytes);
  ++offscreenRedraws;
}

void displayPoll() {
  // The window's events are pumped on its own thread. What is left: a DAC written since the last
  // present or refresh (the black palette of the retrace callback while a scene loads) reaches
  // the display with the last presented picture.
  if (graphics && dacWriteCount() != shownDacWrites.load()) displayRefresh();
}

void displayRefresh() {
  // Called from the retrace thread too: `active` changes only on the frame loop's thread while
  // graphics mode is off, and the retrace timer runs only while it is on.
  if (!graphics) return;
  uint8_t palette[kDacBytes];
  shownDacWrites.store(dacCopyCounted(palette));
  if (active == DisplayBackend::kWindow) {
    windowBackend->showPalette(palette);
    return;
  }
  std::lock_guard<std::mutex> hold(offscreenMutex);
  std::memcpy(offscreenPalette, palette, kDacBytes);
  ++offscreenRedraws;
}

DisplayStatus displayStatus() {
  DisplayStatus status;
  status.graphics = graphics;
  status.backend = graphics ? active : options.backend;
  status.framesPresented = framesPresented;
  if (graphics && active == DisplayBackend::kWindow) {
    windowBackend->status(&status);
  } else if (graphics) {
    std::lock_guard<std::mutex> hold(offscreenMutex);
    status.drawableWidth = kDisplayWidth;
    status.drawableHeight = kDisplayHeight;
    status.redraws = offscreenRedraws;
  }
  return status;
}

bool displayReadShown(std::vector<uint8_t>* rgb, int* width, int* height) {
  if (!graphics) return false;
  if (active == DisplayBackend::kWindow) return windowBackend->readShown(rgb, width, height);
  std::lock_guard<std::mutex> hold(offscreenMutex);
  rgb->resize(static_cast<size_t>(kDisplayBytes) * 3);
  for (int i = 0; i < kDisplayBytes; ++i)
    for (int c = 0; c < 3; ++c)
      (*rgb)[static_cast<size_t>(i) * 3 + c] = displayWiden6(offscreenPalette[offscreenPicture[i] * 3 + c]);
  *width = kDisplayWidth;
  *height = kDisplayHeight;
  return true;
}
