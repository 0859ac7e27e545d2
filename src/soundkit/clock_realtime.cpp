// The real-time clock. The output thread mixes a buffer at a time and leaves an anchor (the
// frame heard at that moment: frames handed over so far less the output latency); the kit's
// timer thread follows the heard frame between anchors and, in frame order, delivers the rows
// and sync commands that have been heard and runs the retrace callbacks at 70 Hz of heard frames.
// The output thread never waits on the timer thread (a ring of events and an atomic anchor), and
// the frame loop only reads what the timer thread publishes (SeqBox) and its own counters.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "soundkit/kit_internal.h"

namespace kit {
namespace {

void realtimeFill(void* user, void* out, int frames) {
  Kit& k = *static_cast<Kit*>(user);
  const int64_t now = steadyNs();
  const size_t frameBytes = size_t(k.format.channels) * size_t(k.format.bits / 8);
  uint8_t* o = static_cast<uint8_t*>(out);
  const int capacity = int(k.mixBuffer.size() / 2);
  bool anchored = false;
  for (int done = 0; done < frames;) {
    const int n = std::min(capacity, frames - done);
    {
      std::lock_guard<std::mutex> lock(k.renderMutex);
      if (!anchored) {
        // The first frame of this call is heard once the frames already handed over have played.
        k.anchor.store(int64_t(k.engine.frame()) - k.latencyFrames, now);
        anchored = true;
      }
      k.engine.render(k.mixBuffer.data(), n);
    }
    convertFrames(k.mixBuffer.data(), n, k.format, o + size_t(done) * frameBytes);
    done += n;
  }
  counters_buffer_mixed(&k.counters, now, steadyNs(), frames, k.format.rate, k.latencyFrames);
}

constexpr int64_t kMaxSleepNs = 10'000'000;  // follow new anchors at least this often
constexpr int64_t kMinSleepNs = 200'000;

void timerLoop(Kit& k) {
  // The retraces are due at their moment, busy core or not.
  soundRaiseThread(ThreadUrgency::kRealtime);
  const int rate = k.format.rate;
  HeardClock clock(rate, 2 * k.format.bufferFrames);
  bool running = false;
  uint64_t origin = 0;  // heard frame at retraceStart
  uint64_t index = 0;   // retraces run since then
  std::unique_lock<std::mutex> lock(k.timerMutex);
  while (!k.timerStop) {
    lock.unlock();
    const int64_t now = steadyNs();
    int64_t anchorFrame = 0, anchorNs = 0;
    const bool anchored = k.anchor.load(&anchorFrame, &anchorNs);
    const double heard = anchored ? clock.update(anchorFrame, anchorNs, now) : 0.0;
    k.heardFrames.store(heard, std::memory_order_relaxed);
    if (k.retraceRequest.exchange(false)) {
      running = true;
      origin = uint64_t(heard);
      index = 0;
    }
    if (!k.retraceRunning.load()) running = false;

    // Events and retraces in frame order; an event at a retrace's own frame comes after it.
    uint64_t boundary = std::numeric_limits<uint64_t>::max();
    const Event* next = nullptr;
    for (;;) {
      boundary =
          running ? origin + retraceFrame(index + 1, rate) : std::numeric_limits<uint64_t>::max();
      next = k.ring->front();
      if (next != nullptr && double(next->frame) <= heard && next->frame < boundary) {
        deliver(k, *next);
        k.ring->pop();
        continue;
      }
      if (running && double(boundary) <= heard) {
        ++index;
        runRetrace(k);
        continue;
      }
      break;
    }

    int64_t sleepNs = kMaxSleepNs;
    if (anchored) {
      double target = std::numeric_limits<double>::infinity();
      if (next != nullptr) target = double(next->frame);
      if (running) target = std::min(target, double(boundary));
      if (std::isfinite(target)) {
        const double ns = (target - heard) * 1e9 / double(rate);
        sleepNs = std::clamp<int64_t>(int64_t(ns), kMinSleepNs, kMaxSleepNs);
      }
    }
    lock.lock();
    k.timerWake.wait_for(lock, std::chrono::nanoseconds(sleepNs),
                         [&k] { return k.timerStop || k.retraceRequest.load(); });
  }
}

void realtimeStart(Kit& k) {
  {
    std::lock_guard<std::mutex> lock(k.timerMutex);
    k.timerStop = false;
  }
  k.heardFrames.store(0.0);
  k.timer = std::thread(timerLoop, std::ref(k));
}

void realtimeStop(Kit& k) {
  {
    std::lock_guard<std::mutex> lock(k.timerMutex);
    k.timerStop = true;
    k.timerWake.notify_all();
  }
  if (!k.timer.joinable()) return;
  // soundClose reached from a callback on the timer thread itself (a fatal exit): the thread
  // sees the stop once the callback returns, if the process is still there.
  if (k.timer.get_id() == std::this_thread::get_id())
    k.timer.detach();
  else
    k.timer.join();
}


// Frame-loop passes without a new retrace wait this long: well within a retrace (1/70 s).
constexpr auto kIdleWait = std::chrono::microseconds(500);

class RealtimeClock final : public SoundClock {
 public:
  int detect() override {
    for (int i = 0; i < kSoundDeviceCount; ++i) {
      AudioOutput* output = soundOutput(i);
      if (output != nullptr && output->probe()) return i;
    }
    return -1;
  }

  bool usesOutput() const override { return true; }

  int open() override {
    Kit& k = state();
    const SoundSettings& s = k.settings;
    int index = s.device;
    if (index < 0) {
      if (k.detected < 0) k.detected = detect();
      index = k.detected;
    }
    AudioOutput* output = soundOutput(index);
    if (output == nullptr) return kSoundInvalidSettings;
    k.ring = std::make_unique<EventRing>(256);
    k.mixBuffer.assign(size_t(s.bufferFrames) * 2, 0);
    k.anchor.reset();
    k.engine.set_sink([](void* user, const Event& e) { static_cast<Kit*>(user)->ring->push(e); },
                      &k);
    // The timer thread runs before the output so that it is there for the first anchor.
    realtimeStart(k);
    SoundOpened opened;
    const int code = output->open(s.output, k.format, &realtimeFill, &k, &opened);
    if (code != kSoundOk) {
      realtimeStop(k);
      k.ring.reset();
      return code;
    }
    k.openOutput = output;
    k.latencyFrames = opened.latencyFrames;
    counters_set_latency(&k.counters, opened.latencyFrames, k.format.rate);
    setOpenDevice(k, index, std::move(opened));
    return kSoundOk;
  }

  void close() override {
    Kit& k = state();
    realtimeStop(k);
    if (k.openOutput != nullptr) {
      k.openOutput->close();
      k.openOutput = nullptr;
    }
    k.ring.reset();
    k.mixBuffer = {};
  }

  void retracesStarted() override {
    Kit& k = state();
    k.retraceRequest.store(true);
    std::lock_guard<std::mutex> lock(k.timerMutex);
    k.timerWake.notify_all();
  }

  // The retraces come by themselves: give the processor back for a moment instead of spinning.
  int idle(SoundRetraceAudio*) override {
    std::this_thread::sleep_for(kIdleWait);
    return kSoundOk;
  }
};

}  // namespace
}  // namespace kit

SoundClock* soundClockRealtime() {
  static kit::RealtimeClock clock;
  return &clock;
}
