// The show's core: start-up and shutdown, the program-wide resources, the timeline and its frame
// loop, the Ramps and the light curve. `demo` runs it on the real-time clock and the window;
// `capture` runs the same code on the virtual clock and an output of its own. Every drawn frame
// goes, as one record (DisplayFrame: screen, DAC palette, retrace, music position), to the
// display output that the program's main chose (displayUseOutput) before it called showMain;
// the hooks below observe the clock: the audio mixed for each retrace, and the retraces.
#pragma once

#include <cstdint>

// The music position at which the last phase ends, and with it the show: order 23, row 0.
constexpr uint32_t kShowEndPosition = 23 * 256;

// Observers of the clock (all optional). Called on the frame loop's thread.
struct ShowHooks {
  void* user = nullptr;
  // Virtual clock only: the audio mixed for each retrace, interleaved 16-bit stereo at the mixing
  // rate, in order. Called as soon as the kit has mixed the retrace and run its callbacks (one
  // step of the kit), before the retrace hook and before the frame of that retrace is presented.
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
