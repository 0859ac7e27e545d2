// Standard error held quiet while the audio library probes and opens devices: the system's sound
// libraries write their own complaints there (a machine without a sound card gets ten lines of
// them before the show's first word about its sound), and SDL reports what failed through
// SDL_GetError anyway. Private to src/soundkit (the SDL outputs). Start-up only: while a
// QuietStderr lives, every thread's writes to standard error go nowhere.
#pragma once

namespace kit {

class QuietStderr {
 public:
  QuietStderr();   // standard error to the null device, the old one kept aside
  ~QuietStderr();  // the old one back
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;  // the descriptor standard error had, -1 when nothing was changed
};

}  // namespace kit
