// The clocks and outputs the kit's tests choose, as each program's main does: one of each made
// once for the test program and kept to its end.
#pragma once

#include "soundkit/soundkit.h"

namespace kittest {

SoundClock* realtimeClock();
SoundClock* virtualClock();
// The demo's table: SDL's outputs in slots 0, 1, 3 and 4, the WAV writer in 2, No Sound in 5.
void useDemoOutputs();
// Only the kit's own outputs: the WAV writer in 2, No Sound in 5, the SDL slots empty.
void useKitOutputs();
// The real-time clock, the kit's own outputs and soundSetDefaults.
int realtimeDefaults();

}  // namespace kittest
