// demo: the show in a window, with its music on the system's audio output. Any argument opens
// the sound set-up dialog.
#include "core.h"
#include "display/display_sdl.h"
#include "soundkit/audio_sdl.h"
#include "soundkit/soundkit.h"

int main(int argc, char** argv) {
  displayUseOutput(displayOutputSdl());
  // The real-time clock over the device table: SDL's outputs, the WAV writer, No Sound.
  soundUseClock(soundClockRealtime());
  soundUseOutput(kSoundDeviceDefault, audioOutputSdl(SdlAudioKind::kDefault));
  soundUseOutput(kSoundDeviceOutput, audioOutputSdl(SdlAudioKind::kNamedOutput));
  soundUseOutput(kSoundDeviceWav, audioOutputWav());
  soundUseOutput(kSoundDeviceDriver, audioOutputSdl(SdlAudioKind::kChosenDriver));
  soundUseOutput(kSoundDeviceFallback, audioOutputSdl(SdlAudioKind::kOtherDriver));
  soundUseOutput(kSoundDeviceNone, audioOutputNone());
  ShowOptions options;
  return showMain(argc, argv, options);
}
