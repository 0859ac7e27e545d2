// The song's instruments, synthesized from scratch. Numbers are the 1-based XM instrument
// numbers that the score writes into the pattern cells.
#pragma once

#include <vector>

#include "musicgen.h"

enum Instrument : uint8_t {
  kInsKick = 1,
  kInsSnare,
  kInsClap,
  kInsHatClosed,
  kInsHatOpen,
  kInsCrash,
  kInsTom,
  kInsRiser,
  kInsBass,
  kInsPad,
  kInsLead,
  kInsEcho,   // the lead's sound, panned to the other side, for echoes and harmonies
  kInsPluck,
  kInsBell,
  kInsCount = kInsBell
};

// Drums, the riser and the crash play their recording unchanged at this note (C-4).
inline constexpr int kDrumNote = 48;

// Builds all instruments, in the order of the enum.
std::vector<XmInstrument> instruments_build();
