// The kit's SDL outputs (library soundkit_sdl), for the slots 0, 1, 3 and 4 of the device table.
// Only this library knows about SDL.
#pragma once

#include "soundkit/soundkit.h"

// Which output an SDL audio output opens.
enum class SdlAudioKind {
  kDefault,       // slot 0: SDL's own choice of driver and device
  kNamedOutput,   // slot 1: one named device of the default driver, chosen in the dialog
  kChosenDriver,  // slot 3: the default device of a driver chosen in the dialog (never detected)
  kOtherDriver,   // slot 4: the first other driver whose default device opens (not dummy or disk)
};

// The process's SDL audio output of that kind; it lives to the end of the process.
AudioOutput* audioOutputSdl(SdlAudioKind kind);
