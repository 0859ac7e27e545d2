// Private to the display libraries: the seam between the display's state (screen, DAC, keys)
// and the window backend that `display_sdl` registers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"

class DisplayWindow {
 public:
  virtual ~DisplayWindow() = default;
  // Opens the window and starts showing; "" on success, else the reason.
  virtual std::string open(const DisplayOptions& options) = 0;
  // Closes the window; harmless when not open.
  virtual void close() = 0;
  // Hands over a finished frame: 64000 indices and 768 6-bit DAC bytes (both copied). Any thread.
  virtual void show(const uint8_t* screen, const uint8_t* palette6) = 0;
  // The picture of the last show with a new palette (768 6-bit bytes, copied). Any thread.
  virtual void showPalette(const uint8_t* palette6) = 0;
  // Fills the window's part of the status.
  virtual void status(DisplayStatus* status) = 0;
  virtual bool readShown(std::vector<uint8_t>* rgb, int* width, int* height) = 0;
};

// The window backend's registration (from a static initialiser of `display_sdl`).
void displayRegisterWindow(DisplayWindow* window);

// Key events from the window's thread.
void keyPressed();
void keyWindowClosed();

// The DAC bytes and the number of data bytes written so far, in one step under the DAC's lock.
uint64_t dacCopyCounted(uint8_t* out768);
uint64_t dacWriteCount();
