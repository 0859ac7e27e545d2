// The web page's clock: the virtual clock, and around it the pace of the page's audio output.
// The page's side (page.js, audio.js) queues the posted mix in an AudioWorklet and counts what
// it has played.
#include "soundkit/clock_web.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

namespace {

// While fast-forwarding, the page gets its turn this often (milliseconds): short, so that a
// fast-forward in the background never holds the processor long at a time.
constexpr double kCatchUpSliceMs = 10;
// Samples posted to the page in one piece at most (frames).
constexpr int kPostFrames = 4096;

// A piece of the mix, and the time the kit took to mix the retrace it belongs to (microseconds).
EM_JS(void, webAudioPost, (const float* samples, int frames, double mixUs), {
  Module["webAudioPost"](HEAPF32.slice(samples >> 2, (samples >> 2) + frames * 2), mixUs);
});
EM_JS(double, webAudioQueued, (), { return Module["webAudioQueued"](); });
EM_JS(int, webStarted, (), { return Module["webStarted"](); });
EM_JS(void, webCatchingUp, (int on), { Module["webCatchingUp"](on); });
// How many retraces the next frame stands for: 1, or more while the page shows fewer pictures
// than there are retraces (the processor is short): the frame loop then sees only every n-th
// retrace and draws that one; the ones between are mixed and posted as always, but not drawn.
// Asked again after each retrace: a key pressed meanwhile makes it 1, so the frame loop sees the
// key at the next retrace and not up to n later.
EM_JS(int, webRetracesPerFrame, (), {
  return Module["webRetracesPerFrame"] ? Module["webRetracesPerFrame"]() : 1;
});
// The fast-forward's turn for the page after each slice: the page answers when the program may
// go on (at once, unless it wants the processor for something more urgent: a second instance
// fast-forwarding in the background while the show plays waits for it).
EM_ASYNC_JS(void, webCatchUpYield, (), {
  if (Module["webCatchUpYield"]) await Module["webCatchUpYield"]();
  else await new Promise((resolve) => setTimeout(resolve, 0));
});

class WebClock final : public SteppedSoundClock {
 public:
  // The lead and the fast-forward of the next run (a page plays one run at a time).
  void configure(double leadSeconds, bool fastForwardFirst) {
    leadSeconds_ = leadSeconds;
    fastForwardFirst_ = fastForwardFirst;
  }

  int detect() override { return inner_->detect(); }
  bool usesOutput() const override { return false; }

  int open() override {
    first_ = true;
    fastForward_ = false;
    rate_ = soundSettings()->mixingRate;
    return inner_->open();
  }
  void close() override { inner_->close(); }
  void retracesStarted() override { inner_->retracesStarted(); }

  int idle(SoundRetraceAudio* audio) override {
    int code = timed([&] { return inner_->idle(audio); });
    if (code != kSoundOk || !audio->retraced) return code;
    afterRetrace(audio);
    // Retraces the page will not show go by undrawn: the frame loop sees the last of them.
    for (int stepped = 1; !fastForward_ && code == kSoundOk && stepped < webRetracesPerFrame();
         ++stepped)
      code = advanceRetrace(audio);
    return code;
  }
  int advanceRetrace(SoundRetraceAudio* audio) override {
    const int code = timed([&] { return inner_->advanceRetrace(audio); });
    if (code == kSoundOk) afterRetrace(audio);
    return code;
  }

  int setFastForward(bool on) override {
    const int code = inner_->setFastForward(on);
    if (code == kSoundOk && on != fastForward_) {
      fastForward_ = on;
      lastYield_ = emscripten_get_now();
      webCatchingUp(on ? 1 : 0);
    }
    return code;
  }

 private:
  void afterRetrace(SoundRetraceAudio* audio) {
    if (first_) {
      // Start-up is done; the page's audio may start only after its gesture.
      first_ = false;
      while (!webStarted()) emscripten_sleep(20);
      if (fastForwardFirst_) setFastForward(true);
    }
    if (fastForward_) {
      // This retrace's mix (the first one's too) is not heard; the page keeps its turns.
      audio->frames = nullptr;
      // (A clock resumed from another instance's snapshot may carry a time from that
      // instance's time origin, ahead of this one's.)
      const double now = emscripten_get_now();
      if (now - lastYield_ >= kCatchUpSliceMs || now < lastYield_) {
        webCatchUpYield();
        lastYield_ = emscripten_get_now();
      }
      return;
    }
    post(audio->frames, audio->count);
    // The pace: no further ahead of the page's output than the lead, asleep for as long as the
    // output takes to play down to it (its played count comes about every 10 ms, so a wake-up
    // may find a little more to wait). A key pressed meanwhile is seen at the next pass, at most
    // one retrace of audio later.
    for (double over; (over = webAudioQueued() - leadSeconds_ * rate_) > 0;)
      emscripten_sleep(unsigned(std::clamp(over * 1000 / rate_, 4.0, 50.0)));
  }

  // The inner clock's step, its mixing timed for the counters.
  template <typename Step>
  int timed(Step step) {
    const double started = emscripten_get_now();
    const int code = step();
    mixUs_ = (emscripten_get_now() - started) * 1000;
    return code;
  }

  void post(const int16_t* frames, int count) {
    if (frames == nullptr) return;
    for (int done = 0; done < count;) {
      const int n = std::min(count - done, kPostFrames);
      for (int i = 0; i < 2 * n; ++i) samples_[size_t(i)] = float(frames[2 * done + i]) / 32768.0f;
      webAudioPost(samples_.data(), n, done == 0 ? mixUs_ : 0);
      done += n;
    }
  }

  SteppedSoundClock* inner_ = soundClockVirtual();
  double leadSeconds_ = 0;
  bool fastForwardFirst_ = false;
  bool first_ = true;
  bool fastForward_ = false;
  int rate_ = 44100;
  double lastYield_ = 0;
  double mixUs_ = 0;  // the last retrace's mixing (microseconds)
  std::vector<float> samples_ = std::vector<float>(2 * kPostFrames);
};

}  // namespace

SoundClock* soundClockWeb(double leadSeconds, bool fastForwardFirst) {
  static WebClock clock;
  clock.configure(leadSeconds, fastForwardFirst);
  return &clock;
}
