// Display: the 320 x 200 indexed screen, the palette written through a small DAC emulation, and
// the keyboard's "any key". Two backends share this interface: a window (SDL2, in the separate
// library `display_sdl`) and an offscreen one (for capture and tests), chosen at start.
#pragma once

#include <cstdint>

enum class DisplayBackend { kWindow, kOffscreen };

struct DisplayOptions {
  DisplayBackend backend = DisplayBackend::kWindow;
  bool squarePixels = false;  // window: 4:3 by default (pixel aspect 5:6)
  bool fullscreen = false;
  bool vsync = true;
  const char* title = "tavik";
};

// Chooses the backend; call once before displaySetGraphicsMode. The window backend is available
// only when the program links `display_sdl` (which registers it).
void displayConfigure(const DisplayOptions& options);

// Switches to the 320 x 200 graphics mode (opens the window, or the offscreen buffer) and returns
// the screen: 64000 bytes, one palette index per pixel, row by row. Null with displayError() set
// when the window cannot be opened.
uint8_t* displaySetGraphicsMode();
// Back to text mode: closes the window. Harmless when repeated.
void displaySetTextMode();
const char* displayError();

// DAC emulation: an index write, then data bytes, three per entry (R, G, B), low six bits kept,
// the index moving on after every third byte.
void dacWriteIndex(uint8_t index);
void dacWriteData(uint8_t value);
// The palette as the DAC holds it: 768 bytes of 6-bit components.
const uint8_t* dacPalette();

// Shows the screen and the DAC palette as they stand (once per drawn frame; the window keeps the
// newest finished frame and presents it at the display's rate). Also pumps window events.
void displayPresent();
// Pumps window events without presenting (the frame loop calls this on passes that draw nothing).
void displayPoll();

// "Any key": non-zero while a key press (modifier keys alone and the display's own hotkeys
// excepted) or a window close is waiting; the key stays unread.
int keyWaiting();
// Reads and discards the waiting key, if any.
void keyRead();
// Tests and capture: makes a key wait, as if pressed.
void keyInject();
