// The web page's clock (library `soundkit_web`, in the browser's build only).
#pragma once

#include "soundkit/soundkit.h"

// The virtual clock (one retrace at a time: the capture's frames and mix, bit for bit), paced by
// the page's audio output. Each retrace's mix goes to the page as soon as it is mixed, and the
// clock runs at most leadSeconds of audio ahead of what the page has played, giving the page its
// turn (emscripten_sleep) while it waits; the page shows each picture when the audio mixed
// before it is heard. The first retrace waits for the page's start (the gesture a browser wants
// before any sound). With fastForwardFirst the clock fast-forwards from that retrace on (no
// samples, no pacing; the page gets its turn every 40 ms) until soundSetFastForward(false).
// The process's one web clock, set for the next run (call it before each run's soundInit); it
// lives to the end of the process.
SoundClock* soundClockWeb(double leadSeconds, bool fastForwardFirst);
