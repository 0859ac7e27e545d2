// The real-time clock. A mixing thread keeps one buffer mixed ahead of the output; the output
// thread copies it and leaves an anchor (the frame heard at that moment: frames handed over so
// far less the output latency); the kit's timer thread follows the heard frame between anchors
// and, in frame order, delivers the rows and sync commands that have been heard and runs the
// retrace callbacks at 70 Hz of heard frames. The output thread waits on nothing but the copy
// while the mixing thread keeps up (a ring of frames, a ring of events and an atomic anchor),
// and the frame loop only reads what the timer thread publishes (SeqBox) and its own counters.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "soundkit/kit_internal.h"

namespace kit {
namespace {

// ---------------------------------------------------------------------------------------------
// TAVIK_SOUND_TRACE=FILE in the environment: the moments of a run in real time, for measuring how
// the pictures follow the sound (bench/realtime/offset.py). Each list has one writing thread and
// room made when the clock opens, so recording takes no lock and allocates nothing; the file is
// written when the clock closes, one line a point:
//   "rate R latency L"            the output's rate and latency in frames
//   "c NS FRAME N TOOK"           an output call at NS (steady clock) got engine frames FRAME..+N
//                                 and took TOOK ns
//   "r NS INDEX FRAME 0"          retrace INDEX ran at NS, due at heard frame FRAME
//   "s NS FRAME VALUE 0"          a sync command stamped FRAME was delivered at NS
//   "m NS FRAMES 0 0"             the output call at NS found the ring short and mixed FRAMES
//   "d NS TICK DRAW PRESENT"      the frame of retrace TICK: its pass began at NS, drawing took
//                                 DRAW ns and presenting PRESENT ns
class Trace {
 public:
  void open(int rate) {
    const char* path = std::getenv("TAVIK_SOUND_TRACE");
    on_ = path != nullptr && *path != 0;
    if (!on_) return;
    path_ = path;
    rate_ = rate;
    latency_ = 0;
    for (auto* list : {&calls_, &retraces_, &syncs_, &mixed_, &frames_}) {
      list->clear();
      list->reserve(kCapacity);
    }
  }
  void setLatency(int frames) { latency_ = frames; }
  void call(int64_t ns, uint64_t frame, int frames, int64_t took) {
    add(calls_, ns, frame, frames, took);
  }
  void retrace(int64_t ns, uint64_t index, uint64_t frame) { add(retraces_, ns, index, int64_t(frame)); }
  void sync(int64_t ns, uint64_t frame, int value) { add(syncs_, ns, frame, value); }
  void mixedInCall(int64_t ns, int frames) { add(mixed_, ns, uint64_t(frames), 0); }
  void frame(int64_t ns, uint32_t tick, int64_t draw, int64_t present) {
    add(frames_, ns, tick, draw, present);
  }
  // After the threads that record have stopped.
  void close() {
    if (!on_) return;
    on_ = false;
    if (std::FILE* f = std::fopen(path_.c_str(), "w")) {
      std::fprintf(f, "rate %d latency %d\n", rate_, latency_);
      const std::pair<char, const std::vector<Point>*> lists[] = {
          {'c', &calls_}, {'r', &retraces_}, {'s', &syncs_}, {'m', &mixed_}, {'d', &frames_}};
      for (const auto& [kind, list] : lists)
        for (const Point& p : *list)
          std::fprintf(f, "%c %lld %llu %lld %lld\n", kind, static_cast<long long>(p.ns),
                       static_cast<unsigned long long>(p.a), static_cast<long long>(p.b),
                       static_cast<long long>(p.c));
      std::fclose(f);
    }
  }

 private:
  struct Point {
    int64_t ns;
    uint64_t a;
    int64_t b;
    int64_t c;
  };
  static constexpr size_t kCapacity = size_t(1) << 18;  // an hour of retraces at 70 Hz
  void add(std::vector<Point>& list, int64_t ns, uint64_t a, int64_t b, int64_t c = 0) {
    if (on_ && list.size() < list.capacity()) list.push_back({ns, a, b, c});
  }
  bool on_ = false;
  std::string path_;
  int rate_ = 0, latency_ = 0;
  std::vector<Point> calls_, retraces_, syncs_, mixed_, frames_;
};

Trace& trace() {
  static Trace* t = new Trace;  // never destroyed, like the kit's state
  return *t;
}

// ---------------------------------------------------------------------------------------------
// Mixing ahead. A thread of the clock keeps a ring of mixed frames one output buffer deep; the
// output's call copies from it and wakes the thread to mix the next buffer, so the output's
// thread only copies and never waits for the player, the mixer or the lock they run under. When
// the ring has run short (the mixing thread was held up) the call mixes the rest itself, as it
// always did before, so the sound goes on unbroken whoever mixes it.
//
// Frames in the ring come from the engine in order: the ring's read count plus `base` is the
// engine frame of the next frame the output gets, which anchors the heard clock exactly as when
// the output's call mixed. Writers (the mixing thread and a call that ran short) hold
// renderMutex; the counts are atomics, so the call's copy takes no lock at all.
class AheadMixer {
 public:
  // Frames rendered under one hold of renderMutex: musicPlay, musicStop and a short call wait
  // for at most this much mixing.
  static constexpr int kPieceFrames = 256;

  explicit AheadMixer(Kit& k) : k_(k) {}
  ~AheadMixer() { stop(); }

  // With `thread` false nothing mixes ahead: every call mixes what it hands over.
  void start(int bufferFrames, bool thread) {
    stop();
    capacity_ = size_t(std::max(bufferFrames, kPieceFrames));
    frames_.assign(2 * capacity_, 0);
    written_.store(0);
    read_.store(0);
    base_ = k_.engine.frame();
    stop_.store(false);
    threaded_ = thread;
    if (!thread) return;
    refill();  // the output's first call finds its buffer ready
    thread_ = std::thread(&AheadMixer::run, this);
  }

  void stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    wake_.release();
    thread_.join();
  }

  // The output's call: `frames` frames in the output's format into out. Output's thread.
  // Returns the engine frame of the first frame handed over.
  uint64_t fill(void* out, int frames, int64_t callNs) {
    const size_t frameBytes = size_t(k_.format.channels) * size_t(k_.format.bits / 8);
    uint8_t* o = static_cast<uint8_t*>(out);
    const uint64_t first = base_ + read_.load(std::memory_order_relaxed);
    // The first frame of this call is heard once the frames already handed over have played.
    k_.anchor.store(int64_t(first) - k_.latencyFrames, callNs);
    int done = take(o, frames, frameBytes);
    if (done < frames) {
      std::lock_guard<std::mutex> lock(k_.renderMutex);
      done += take(o + size_t(done) * frameBytes, frames - done, frameBytes);
      // Still short with the lock held: the ring is empty and nothing writes it; mix here,
      // counting the frames as passed through the ring so that the engine and the read count
      // stay in step.
      const int capacity = int(k_.mixBuffer.size() / 2);
      if (done < frames) trace().mixedInCall(callNs, frames - done);
      while (done < frames) {
        const int n = std::min(capacity, frames - done);
        k_.engine.render(k_.mixBuffer.data(), n);
        convertFrames(k_.mixBuffer.data(), n, k_.format, o + size_t(done) * frameBytes);
        written_.fetch_add(uint64_t(n), std::memory_order_relaxed);
        read_.fetch_add(uint64_t(n), std::memory_order_release);
        done += n;
      }
    }
    if (threaded_) wake_.release();
    return first;
  }

 private:
  // Copies what the ring holds, up to `frames`; returns the frames copied.
  int take(uint8_t* out, int frames, size_t frameBytes) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = written_.load(std::memory_order_acquire);
    const int n = int(std::min<uint64_t>(w - r, uint64_t(frames)));
    for (int done = 0; done < n;) {
      const size_t at = size_t((r + uint64_t(done)) % capacity_);
      const int run = int(std::min<size_t>(capacity_ - at, size_t(n - done)));
      convertFrames(frames_.data() + 2 * at, run, k_.format, out + size_t(done) * frameBytes);
      done += run;
    }
    read_.store(r + uint64_t(n), std::memory_order_release);
    return n;
  }

  void run() {
    // Like the output's thread: the next buffer is due in one buffer's time, busy core or not.
    soundRaiseThread(ThreadUrgency::kRealtime);
    while (!stop_.load()) {
      refill();
      wake_.acquire();
    }
  }

  // Mixes until the ring is full, a piece at a time.
  void refill() {
    for (;;) {
      std::lock_guard<std::mutex> lock(k_.renderMutex);
      const uint64_t w = written_.load(std::memory_order_relaxed);
      const uint64_t space = capacity_ - (w - read_.load(std::memory_order_acquire));
      if (space == 0 || stop_.load(std::memory_order_relaxed)) return;
      const size_t at = size_t(w % capacity_);
      const int n = int(std::min<uint64_t>({space, uint64_t(kPieceFrames), capacity_ - at}));
      k_.engine.render(frames_.data() + 2 * at, n);
      written_.store(w + uint64_t(n), std::memory_order_release);
    }
  }

  Kit& k_;
  size_t capacity_ = 0;
  std::vector<int16_t> frames_;  // interleaved 16-bit stereo, capacity_ frames
  std::atomic<uint64_t> written_{0}, read_{0};  // frames since start()
  uint64_t base_ = 0;  // engine frame of the ring's first frame
  std::atomic<bool> stop_{false};
  bool threaded_ = false;  // set before the output opens
  std::counting_semaphore<> wake_{0};
  std::thread thread_;
};

void realtimeFill(void* user, void* out, int frames) {
  AheadMixer& ahead = *static_cast<AheadMixer*>(user);
  Kit& k = state();
  const int64_t now = steadyNs();
  const uint64_t first = ahead.fill(out, frames, now);
  const int64_t done = steadyNs();
  counters_buffer_mixed(&k.counters, now, done, frames, k.format.rate, k.latencyFrames);
  trace().call(now, first, frames, done - now);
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
        if (next->kind == Event::kSync) trace().sync(steadyNs(), next->frame, next->value);
        deliver(k, *next);
        k.ring->pop();
        continue;
      }
      if (running && double(boundary) <= heard) {
        ++index;
        trace().retrace(steadyNs(), index, boundary);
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
    // TAVIK_AUDIO_FRAMES=N (64..32768) overrides the frames per output buffer, for measuring.
    if (const char* text = std::getenv("TAVIK_AUDIO_FRAMES")) {
      char* end = nullptr;
      const long n = std::strtol(text, &end, 10);
      if (end != text && *end == 0 && n >= 64 && n <= 32768) k.format.bufferFrames = int(n);
    }
    // Rows and syncs of up to two buffers (the ring's and the output's) are in flight.
    k.ring = std::make_unique<EventRing>(1024);
    k.mixBuffer.assign(size_t(k.format.bufferFrames) * 2, 0);
    k.anchor.reset();
    k.engine.set_sink([](void* user, const Event& e) { static_cast<Kit*>(user)->ring->push(e); },
                      &k);
    trace().open(k.format.rate);
    // The timer thread runs before the output so that it is there for the first anchor, and the
    // mixing thread so that the first buffer is mixed when the output asks for it.
    realtimeStart(k);
    // TAVIK_AUDIO_AHEAD=0 leaves the mixing to the output's calls, as before the mixing thread
    // (for measuring what it changes).
    const char* ahead = std::getenv("TAVIK_AUDIO_AHEAD");
    ahead_.start(k.format.bufferFrames, ahead == nullptr || std::strcmp(ahead, "0") != 0);
    SoundOpened opened;
    const int code = output->open(s.output, k.format, &realtimeFill, &ahead_, &opened);
    if (code != kSoundOk) {
      ahead_.stop();
      realtimeStop(k);
      trace().close();
      k.ring.reset();
      return code;
    }
    k.openOutput = output;
    k.latencyFrames = opened.latencyFrames;
    trace().setLatency(opened.latencyFrames);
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
    ahead_.stop();  // after the output: its last call may still have woken the thread
    trace().close();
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

  void frameTimes(uint32_t tick, int64_t startNs, int64_t presentNs, int64_t endNs) override {
    trace().frame(startNs, tick, presentNs - startNs, endNs - presentNs);
  }

 private:
  AheadMixer ahead_{state()};
};

}  // namespace
}  // namespace kit

SoundClock* soundClockRealtime() {
  static kit::RealtimeClock clock;
  return &clock;
}
