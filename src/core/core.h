// The show's core: start-up and shutdown, the program-wide resources, the timeline and its frame
// loop, the Ramps and the light curve. `demo` runs it on the real-time clock and the window;
// `capture` runs the same code on the virtual clock and the offscreen display, observing every
// drawn frame and every mixed audio frame through the hooks below. Each program's main chooses
// the display output (displayUseOutput) before it calls showMain.
#pragma once

#include <cstdint>

// Observers of a run (all optional). Called on the frame loop's thread.
struct ShowHooks {
  void* user = nullptr;
  // After every drawn frame (and its palette upload). retrace = frameTick of the frame; position
  // = the music position the frame loop saw before drawing it; screen = 64000 bytes; palette =
  // the 768 DAC bytes (6-bit) in effect after the frame.
  void (*frameDrawn)(void* user, uint32_t retrace, uint32_t position, const uint8_t* screen,
                     const uint8_t* palette) = nullptr;
  // Virtual clock only: the audio mixed for each retrace, interleaved 16-bit stereo at the mixing
  // rate, in order. Called as soon as the kit has mixed the retrace and run its callbacks (one
  // step of the kit), before the retrace hook and before the frame of that retrace is drawn.
  // frames is null (count still given) while the kit fast-forwards.
  void (*audio)(void* user, const int16_t* frames, int count) = nullptr;
  // Virtual clock only: called once per retrace after its callbacks ran; returning true makes a
  // key wait (as if pressed) from then on: the frame of that retrace is not drawn.
  bool (*retrace)(void* user, uint32_t retraceCount) = nullptr;
};

struct ShowOptions {
  int mixRate = 0;  // mixing rate in Hz; 0: the kit's default or the dialog's choice
  // End the show after the frame of this retrace (0: never): the timeline returns as on a key,
  // except that no further scene is loaded.
  uint32_t stopAfterRetrace = 0;
  ShowHooks hooks;
};

// The whole program: start-up, the timeline, shutdown. Returns the process exit code (0), or ends
// the process through fatalExit / soundError (255).
int showMain(int argc, char** argv, const ShowOptions& options);

// "Error: %s\n" on standard error, soundClose, exit code 255.
[[noreturn]] void fatalExit(const char* message);
