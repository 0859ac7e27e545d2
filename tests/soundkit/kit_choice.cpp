/*
 * Makes each clock and output once, in function-local statics kept to the program's end, and
 * installs them in the kit's device slots. realtimeDefaults chains the pieces in one order: the
 * real-time clock, then the kit's own outputs, then soundSetDefaults.
 */
#include "kit_choice.h"

#include "soundkit/audio_sdl.h"

namespace kittest {

SoundClock* realtimeClock() {
  static SoundClock* clock = soundClockRealtime();
  return clock;
}

SoundClock* virtualClock() {
  static SoundClock* clock = soundClockVirtual();
  return clock;
}

void useKitOutputs() {
  static AudioOutput* wav = audioOutputWav();
  static AudioOutput* none = audioOutputNone();
  // The four SDL slots are emptied first, so an output that an earlier useDemoOutputs or test put
  // there does not stay behind.
  for (int d : {kSoundDeviceDefault, kSoundDeviceOutput, kSoundDeviceDriver, kSoundDeviceFallback})
    soundUseOutput(d, nullptr);
  soundUseOutput(kSoundDeviceWav, wav);
  soundUseOutput(kSoundDeviceNone, none);
}

void useDemoOutputs() {
  static AudioOutput* sdl[4] = {
      audioOutputSdl(SdlAudioKind::kDefault), audioOutputSdl(SdlAudioKind::kNamedOutput),
      audioOutputSdl(SdlAudioKind::kChosenDriver), audioOutputSdl(SdlAudioKind::kOtherDriver)};
  // useKitOutputs first puts the WAV writer and No Sound in place and clears the rest; the four
  // SDL slots are then filled.
  useKitOutputs();
  soundUseOutput(kSoundDeviceDefault, sdl[0]);
  soundUseOutput(kSoundDeviceOutput, sdl[1]);
  soundUseOutput(kSoundDeviceDriver, sdl[2]);
  soundUseOutput(kSoundDeviceFallback, sdl[3]);
}

int realtimeDefaults() {
  soundUseClock(realtimeClock());
  useKitOutputs();
  return soundSetDefaults();
}

}  // namespace kittest
