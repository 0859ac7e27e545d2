// advert_window: the advert in an SDL2 window, on the real clock.
#pragma once

#include <cstdint>
#include <functional>

namespace advert {

struct WindowOptions {
  // Called after every shown frame with its number (from 0). Test builds use it to feed events.
  std::function<void(uint64_t frame)> afterFrame;
};

// Runs the advert until a key (modifier keys alone and the hotkeys excepted) or until the window
// is closed. The 320 x 200 picture is shown at 4:3, sharply scaled; Alt+Enter and F11 toggle full
// screen, Ctrl+F5 saves a screenshot (advert-shot-NNN.png and advert-shot-NNN-4x3.png in the
// working directory). Returns the number of frames shown, or -1 after printing one line on
// standard error when the window cannot be opened.
int64_t advert_run_window(const WindowOptions& options = {});

}  // namespace advert
