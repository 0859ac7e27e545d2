// Effect conversion: what each effect of the three tracker formats becomes among the 34 command
// codes of the module image. Each format has one table of small functions, indexed by effect.
#pragma once

#include <cstdint>

#include "music/music.h"

namespace gmconv {

// The command a source effect becomes. code 0 with `dropped` null: the effect does nothing and
// is left out; `dropped` non-null: the image has no counterpart, the text names the effect for
// the warning line.
struct Mapped {
  uint8_t code = 0;
  uint8_t argument = 0;
  const char* dropped = nullptr;
};

// MOD effect 0-15 (the high nibble of the third byte) with its argument byte.
Mapped modEffect(uint8_t effect, uint8_t argument);
// S3M command 1-26 (A-Z) with its info byte; 0 and other values are no command.
Mapped s3mEffect(uint8_t command, uint8_t info);
// XM effect 0-35 (0-9, then A-Z) with its parameter. Kxx (20) needs the row's note and is
// handled by the pattern reader; the table reports it as dropped.
Mapped xmEffect(uint8_t effect, uint8_t parameter);

// MOD 8xx: 0-255 onto the 0-128 scale of play mode 1, rounded to nearest.
uint8_t modPanningToGm(uint8_t argument);

}  // namespace gmconv
