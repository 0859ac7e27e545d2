// The virtual clock: the caller asks for one retrace at a time. Retrace k (1-based) ends at
// output frame floor(k x rate / 70); advancing mixes the frames from the previous retrace up to
// that one (rows and sync commands in them are delivered while mixing, in frame order), then
// runs the retrace callbacks. 44100 Hz gives 630 frames every time; 48000 Hz gives 685 or 686,
// 48000 in every 70. No output is opened and no thread runs.
#include "soundkit/kit_internal.h"

namespace {

using kit::Kit;

class VirtualClock final : public SteppedSoundClock {
 public:
  // Nothing to probe: the mix goes to the caller, as with No Sound.
  int detect() override { return kSoundDeviceNone; }
  bool usesOutput() const override { return false; }

  int open() override {
    Kit& k = kit::state();
    k.format.channels = 2;
    k.format.bits = 16;
    index_ = 0;
    fastForward_ = false;
    buffer_.assign(size_t(k.format.rate / kit::kRetraceHz + 1) * 2, 0);
    k.engine.set_sink([](void* user, const kit::Event& e) { kit::deliver(*static_cast<Kit*>(user), e); },
                      &k);
    SoundOpened opened;
    opened.cardNames.push_back("No Sound (virtual clock)");
    kit::setOpenDevice(k, kSoundDeviceNone, std::move(opened));
    return kSoundOk;
  }

  void close() override { buffer_ = {}; }

  void retracesStarted() override {}

  // Nothing passes by itself: a pass without a new retrace moves the clock on by one.
  int idle(SoundRetraceAudio* audio) override {
    const int code = advanceRetrace(audio);
    audio->retraced = code == kSoundOk;
    return code;
  }

  int advanceRetrace(SoundRetraceAudio* audio) override {
    Kit& k = kit::state();
    const int rate = k.format.rate;
    const uint64_t first = kit::retraceFrame(index_, rate);
    const uint64_t last = kit::retraceFrame(index_ + 1, rate);
    const int count = int(last - first);
    {
      std::lock_guard<std::mutex> lock(k.renderMutex);
      k.engine.render(fastForward_ ? nullptr : buffer_.data(), count);
    }
    ++index_;
    if (k.retraceRunning.load()) kit::runRetrace(k);
    audio->frames = fastForward_ ? nullptr : buffer_.data();
    audio->count = count;
    audio->firstFrame = first;
    return kSoundOk;
  }

  int setFastForward(bool on) override {
    fastForward_ = on;
    return kSoundOk;
  }

 private:
  std::vector<int16_t> buffer_;  // one retrace of interleaved stereo frames
  uint64_t index_ = 0;           // retraces mixed since soundInit
  bool fastForward_ = false;
};

}  // namespace

SteppedSoundClock* soundClockVirtual() {
  static VirtualClock clock;
  return &clock;
}
