// The window output on SDL2 (library `display_sdl`): the only part of the display that knows SDL.
#pragma once

#include "display/display.h"

// The window: 4:3 (or square pixels), sharp scaling, presents at the display's rate on a thread
// of its own, Alt+Enter / F11 full screen, Ctrl+F5 screenshots; key presses and the window's close
// are the "any key". One for the process; it lives for the whole run.
DisplayOutput* displayOutputSdl();
