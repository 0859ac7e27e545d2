// Which window key presses are the "any key": everything but modifier and lock keys on their own
// (they put nothing in a PC's keyboard buffer) and the window's own hotkeys.
#include "display/window_keys.h"

namespace {

bool isModifierOrLock(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT:
    case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_MODE:  // AltGr on some layouts
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

}  // namespace

WindowKey windowKeyMeaning(SDL_Keycode key, uint16_t modifiers, bool repeat) {
  // A held key repeats; only its first press counts (and a held F11 must not flicker).
  if (repeat || isModifierOrLock(key)) return WindowKey::kIgnored;
  if (key == SDLK_F11) return WindowKey::kToggleFullscreen;
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT))
    return WindowKey::kToggleFullscreen;
  if (key == SDLK_F5 && (modifiers & KMOD_CTRL)) return WindowKey::kScreenshot;
  return WindowKey::kAnyKey;
}
