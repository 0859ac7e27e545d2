// demo: the show in a window, with its music on the system's audio output. Any argument opens
// the sound set-up dialog. With DEMO_STATS=FILE in the environment the real-time counters of the
// run (frames, skips, underruns, longest draw and mix, latency) go to FILE as one line at the end;
// nothing else changes.
#include <cstdlib>

#include "core.h"
#include "display/display_sdl.h"
#include "soundkit/audio_sdl.h"
#include "soundkit/soundkit.h"

int main(int argc, char** argv) {
  // The frame loop keeps real time: ahead of ordinary work where the system allows it. The
  // threads started from here on (window, timer, audio) start from the same nice value; the
  // timer's and the audio's raise themselves further.
  soundRaiseThread(ThreadUrgency::kRaised);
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
  const int rc = showMain(argc, argv, options);
  // The counters are the run's diagnostics, not the show's: a file that cannot be written is
  // passed over without a word, so the show's output stays its own.
  if (const char* path = std::getenv("DEMO_STATS"); path != nullptr && *path != '\0')
    realtimeStatsWrite(counters_snapshot(soundCounters()), path);
  return rc;
}
