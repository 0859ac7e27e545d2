// The set-up dialog's whole view of the kit: what it offers and what was chosen. The kit fills
// the offer from its device table and settings and applies the choice; the dialog reads and
// writes nothing else. Private to src/soundkit (and its tests).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "soundkit/soundkit.h"

namespace kit {

struct DialogChoice {
  int device = kSoundDeviceNone;
  int output = 0;          // 0-based among the device's outputs
  int mixingRate = 44100;  // Hz
  int outputMode = kSoundStereo16;
};

struct DialogDevice {
  std::string name;                  // as the table names it
  bool present = false;              // the slot holds an output
  std::vector<std::string> outputs;  // empty: the device has one output
};

struct DialogOffer {
  std::array<DialogDevice, kSoundDeviceCount> devices;
  std::string wavPath;  // shown as the WAV writer's output
  DialogChoice start;   // the line's values when the dialog opens
};

// Runs the dialog on the terminal (keys from inFd, drawing on outFd): 1 with *choice filled on
// Enter, 0 on a cancel (*choice untouched). 1 and the start values when inFd is not a terminal.
int dialogRun(int inFd, int outFd, const DialogOffer& offer, DialogChoice* choice);

}  // namespace kit
