// Effect conversion: what each effect of the three tracker formats becomes among the 34 command
// codes of the module image. Each format has one table of small functions, indexed by effect.
#pragma once

#include <cstdint>

namespace gmconv {

// The command a source effect becomes. code 0 with `dropped` null: the effect does nothing and
// is left out; `dropped` non-null: the image has no counterpart, the text names the effect for
// the warning line.
struct Mapped {
  uint8_t code = 0;
  uint8_t argument = 0;
  const char* dropped = nullptr;
};

// Command codes of the module image.
enum GmCode : uint8_t {
  kCodeNone = 0,
  kCodeArpeggio = 1,
  kCodeSlideUp = 2,
  kCodeSlideDown = 3,
  kCodeTonePorta = 4,
  kCodeVibrato = 5,
  kCodeTonePortaVolSlide = 6,
  kCodeVibratoVolSlide = 7,
  kCodeNoEffect = 8,
  kCodePanning = 9,
  kCodeSampleOffset = 10,
  kCodeVolumeSlide = 11,
  kCodePositionJump = 12,
  kCodeSetVolume = 13,
  kCodePatternBreak = 14,
  kCodeSetSpeed = 15,
  kCodeSetTempo = 16,
  kCodeFineSlideUp = 17,
  kCodeFineSlideDown = 18,
  kCodePatternLoop = 19,
  kCodePanning16 = 20,
  kCodeRetrigger = 21,
  kCodeFineVolumeUp = 22,
  kCodeFineVolumeDown = 23,
  kCodeNoteCut = 24,
  kCodeNoteDelay = 25,
  kCodePatternDelay = 26,
  kCodeMasterVolume = 27,
  kCodeMasterVolumeSlide = 28,
  kCodeRetriggerVolume = 29,
  kCodeSync = 30,
  kCodeExtraFineSlideUp = 31,
  kCodeExtraFineSlideDown = 32,
  kCodePanningSlide = 33,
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
