// The show's core: start-up and shutdown, the program-wide resources, the timeline and its frame
// loop, the Ramps and the light curve. `demo` runs it on the real-time clock and the window;
// `capture` runs the same code on the virtual clock and the offscreen display, observing every
// drawn frame and every mixed audio frame through the hooks below.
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
  // rate, in order, before that retrace's callbacks run.
  void (*audio)(void* user, const int16_t* frames, int count) = nullptr;
  // Virtual clock only: called once per retrace after its callbacks ran; returning true makes a
  // key wait (as if pressed) from then on.
  bool (*retrace)(void* user, uint32_t retraceCount) = nullptr;
};

struct ShowOptions {
  bool virtualClock = false;  // capture and tests: no audio device, one frame per retrace
  bool offscreen = false;     // no window
  int mixRate = 44100;        // virtual clock's mixing rate
  uint32_t stopAfterRetrace = 0;  // virtual clock: end the show after this retrace (0: never)
  ShowHooks hooks;
};

// The whole program: start-up, the timeline, shutdown. Returns the process exit code (0), or ends
// the process through fatalExit / soundError (255).
int showMain(int argc, char** argv, const ShowOptions& options);

// "Error: %s\n" on standard error, soundClose, exit code 255.
[[noreturn]] void fatalExit(const char* message);
