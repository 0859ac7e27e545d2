// The virtual clock: the caller asks for one retrace at a time. Retrace k (1-based) ends at
// output frame floor(k x rate / 70); advancing mixes the frames from the previous retrace up to
// that one (rows and sync commands in them are delivered while mixing, in frame order), then
// runs the retrace callbacks. 44100 Hz gives 630 frames every time; 48000 Hz gives 685 or 686,
// 48000 in every 70.
#include "soundkit/kit_internal.h"

int soundAdvanceRetrace(SoundRetraceAudio* audio) {
  kit::Kit& k = kit::state();
  if (audio == nullptr) return kSoundInvalidArguments;
  if (!k.initialised || k.clock != SoundClock::kVirtual) return kSoundNotInitialised;
  const int rate = k.format.rate;
  const uint64_t first = kit::retraceFrame(k.retraceIndex, rate);
  const uint64_t last = kit::retraceFrame(k.retraceIndex + 1, rate);
  const int count = int(last - first);
  {
    std::lock_guard<std::mutex> lock(k.renderMutex);
    k.engine.render(k.fastForward ? nullptr : k.retraceBuffer.data(), count);
  }
  ++k.retraceIndex;
  if (k.retraceRunning.load()) kit::runRetrace(k);
  audio->frames = k.fastForward ? nullptr : k.retraceBuffer.data();
  audio->count = count;
  audio->firstFrame = first;
  return kSoundOk;
}

int soundSetFastForward(bool on) {
  kit::Kit& k = kit::state();
  if (!k.initialised || k.clock != SoundClock::kVirtual) return kSoundNotInitialised;
  k.fastForward = on;
  return kSoundOk;
}
