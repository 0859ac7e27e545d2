// Private to display_sdl (and its tests): what a key press in the window means.
#pragma once

#include <SDL.h>

#include <cstdint>

enum class WindowKey {
  kIgnored,           // a modifier or lock key alone, or an auto-repeat
  kAnyKey,            // the "any key"
  kToggleFullscreen,  // Alt+Enter, F11
  kScreenshot,        // Ctrl+F5
};

// Meaning of a key press with the modifiers held at that moment (SDL_Keymod bits).
WindowKey windowKeyMeaning(SDL_Keycode key, uint16_t modifiers, bool repeat = false);
