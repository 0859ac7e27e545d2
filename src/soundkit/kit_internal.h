// Inside the sound kit: the engine that runs the player in frames, the hand-over records
// between the output thread, the timer thread and the frame loop, the heard-frame estimator,
// and the kit's one global state record. Private to src/soundkit (and its tests).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "soundkit/soundkit.h"

namespace kit {

// Retraces per second of audio on both clocks.
constexpr uint64_t kRetraceHz = kSoundRetraceRate;

// Output frame at which retrace `index` (1-based) falls, counted from the clock's origin:
// floor(index x rate / 70), exact in 64-bit for any run shorter than millions of years.
inline uint64_t retraceFrame(uint64_t index, int rate) {
  return index * uint64_t(rate) / kRetraceHz;
}

// MusicInfo without its channels: what a row event carries and the frame loop reads (the music
// position comes from position and row). The channel states go their own way (Engine::channels).
struct MusicRowInfo {
  int position = 0;  // order index
  int pattern = 0;
  int row = 0;
  int tempo = 0;
  int speed = 0;
  int syncInfo = -1;  // last sync value, -1 before any
  int channelCount = 0;
};
MusicRowInfo rowInfoOf(const MusicInfo& info);

// The channel states of MusicInfo.
struct MusicChannels {
  MusicChannelInfo channels[kMixerChannels];
};

// A row start or a sync command, stamped with the output frame (counted from soundInit) at
// which its tick begins.
struct Event {
  enum Kind : int { kRow, kSync };
  Kind kind = kRow;
  uint32_t generation = 0;  // which musicPlay it belongs to; events of an earlier one are dropped
  uint64_t frame = 0;
  int value = 0;     // sync value
  int position = 0;  // order index
  int row = 0;
  MusicRowInfo info{};  // rows: the player's information once the row's first tick has run
};

// A record handed from one writer to readers that never wait: a sequence count around plain
// words, each an atomic. The writer makes the count odd, writes, makes it even; a reader that saw
// the same even count before and after its copy has a whole record, and retries otherwise.
// Writers take the lock (or are one thread by construction).
template <typename T>
class SeqBox {
 public:
  void publish(const T& value) {
    int32_t words[kWords];
    std::memcpy(words, &value, sizeof(words));
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
  }
  void read(T* value) const {
    int32_t words[kWords];
    for (;;) {
      const uint32_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1u) {
        std::this_thread::yield();
        continue;
      }
      for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) break;
    }
    std::memcpy(value, words, sizeof(words));
  }
  std::mutex& writer() { return writer_; }

 private:
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
  static constexpr size_t kWords = sizeof(T) / 4;
  std::atomic<uint32_t> sequence_{0};
  std::array<std::atomic<int32_t>, kWords> words_{};
  std::mutex writer_;
};

using EventSink = void (*)(void* user, const Event& event);

// The player and mixer of the playing module, driven by frame counts. Rendering goes in pieces
// of kPieceFrames so that at most one row starts in a piece (a tick is at least
// 8000 x 5 / (2 x 255) = 78 frames): the player's information read after the piece is that
// row's. Events of a piece reach the sink after the piece, in frame order.
class Engine {
 public:
  static constexpr int kPieceFrames = 32;

  Engine() = default;
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void set_sink(EventSink sink, void* user) {
    sink_ = sink;
    sinkUser_ = user;
  }
  // Creates the mixer and player; the music starts at the next rendered frame. Returns a kit code.
  int start(const ModuleImage* module, int rate, bool stopAtEnd, uint32_t generation);
  void stop();
  // Stops the music and counts frames from 0 again (a new session of the kit).
  void rewind() {
    stop();
    frame_ = 0;
  }
  bool playing() const { return player_ != nullptr; }
  const ModuleImage* module() const { return module_; }
  // The player's information as it stands (for the first snapshot after start); also publishes
  // its channel states.
  void info(MusicInfo* info);
  // The channel states at the start of the last row mixed (any thread; never waits). They run
  // ahead of the heard row by the output's latency on the real-time clock.
  const SeqBox<MusicChannels>& channels() const { return channels_; }

  // Renders frames of interleaved 16-bit stereo, silence where no music plays. A null out runs
  // the player and the voices without producing samples.
  void render(int16_t* out, int frames);
  // Output frames rendered since the engine was made.
  uint64_t frame() const { return frame_; }

 private:
  static void onPlayerEvent(void* user, const PlayerEvent& event);
  void renderPiece(int16_t* out, int frames);

  Mixer* mixer_ = nullptr;
  Player* player_ = nullptr;
  const ModuleImage* module_ = nullptr;
  uint64_t frame_ = 0;
  uint64_t startFrame_ = 0;  // engine frame of the player's frame 0
  uint32_t generation_ = 0;
  EventSink sink_ = nullptr;
  void* sinkUser_ = nullptr;
  static constexpr int kMaxPending = 40;  // a row and the sync commands of its channels
  std::array<Event, kMaxPending> pending_{};
  int pendingCount_ = 0;
  // Written only by the thread that renders (under the kit's renderMutex).
  SeqBox<MusicChannels> channels_;
};

// Single producer (the output thread), single consumer (the timer thread).
class EventRing {
 public:
  explicit EventRing(size_t capacity) : slots_(capacity) {}
  bool push(const Event& event);  // false when full (the event is dropped)
  const Event* front() const;     // null when empty
  void pop();
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<Event> slots_;
  std::atomic<size_t> head_{0}, tail_{0};
  std::atomic<uint64_t> dropped_{0};
};

// The output thread's latest word on the clock: the frame being heard at a moment of the
// steady clock, written as a pair that a reader never sees half-written.
class Anchor {
 public:
  void store(int64_t frame, int64_t timeNs);
  bool load(int64_t* frame, int64_t* timeNs) const;  // false before the first store
  void reset();

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<int64_t> frame_{0}, time_{0};
  std::atomic<bool> set_{false};
};

// Follows the frame being heard between the output's buffers. Each anchor says which frame was
// heard when the output last asked for data; between anchors the frame moves on at the rate
// (at most `aheadFrames` past the anchor: a late output stops the clock rather than running
// ahead of the sound). The estimate runs at the rate and is pulled toward that measurement with
// a time constant of 0.2 s, so the bursts and jitter of the output's calls do not shake the
// retraces; it jumps when it is off by more than a fifth of a second, never goes backwards, and
// reads 0 until the first frame is heard.
class HeardClock {
 public:
  HeardClock(int rate, int aheadFrames) : rate_(rate), ahead_(aheadFrames) {}
  double update(int64_t anchorFrame, int64_t anchorNs, int64_t nowNs);
  int rate() const { return rate_; }

 private:
  static constexpr double kSteerNs = 200e6;
  int rate_;
  int ahead_;
  bool started_ = false;
  double estimate_ = 0.0;
  int64_t lastNs_ = 0;
};

int64_t steadyNs();

// Converts 16-bit stereo frames to the output format (8-bit: high byte + 128; mono: the
// arithmetic mean of left and right, rounded down).
void convertFrames(const int16_t* in, int frames, const SoundFormat& format, void* out);

// The kit's whole state.
struct Kit {
  SoundSettings settings;
  SoundClock* clock = nullptr;
  int detected = -1;
  bool initialised = false;
  bool atexitInstalled = false;
  std::array<AudioOutput*, kSoundDeviceCount> outputs{};

  // The open device.
  AudioOutput* openOutput = nullptr;
  SoundDevice device;
  std::vector<std::string> cardNameStore;
  SoundFormat format;
  // Written by soundInit once the device is open, read by the output thread from its first call.
  std::atomic<int> latencyFrames{0};

  // Music. The output thread holds renderMutex while it mixes; musicPlay and musicStop hold it
  // to start and stop the engine.
  std::mutex renderMutex;
  Engine engine;
  // Read by musicGetInfo from the retrace and sync callbacks while musicPlay/musicStop write it.
  std::atomic<const ModuleImage*> musicModule{nullptr};
  std::atomic<uint32_t> generation{0};
  SeqBox<MusicRowInfo> info;  // the row being heard (virtual time: reached)
  std::atomic<MusicSyncCallback> syncCallback{nullptr};

  // Retrace timer.
  std::atomic<RetraceCallback> preRetrace{nullptr}, atRetrace{nullptr}, inRetrace{nullptr};
  std::atomic<bool> retraceRunning{false};
  std::atomic<bool> retraceRequest{false};  // real time: the timer thread takes its origin
  std::atomic<uint32_t> retraces{0};

  // Real time.
  std::unique_ptr<EventRing> ring;
  Anchor anchor;
  RealtimeCounters counters;  // soundCounters(); zeroed by soundInit
  std::vector<int16_t> mixBuffer;
  std::thread timer;
  std::mutex timerMutex;
  std::condition_variable timerWake;
  bool timerStop = false;
  std::atomic<double> heardFrames{0.0};  // the timer thread's estimate, for tests
};

Kit& state();

// Hands an event to the frame loop's side: a row's information is published, a sync value is
// written into it and the sync callback runs. Events of an earlier musicPlay are dropped.
void deliver(Kit& kit, const Event& event);
// Runs the three retrace callbacks that are set and counts the retrace.
void runRetrace(Kit& kit);

// The open device's record for soundDevice(): the table's name for the index and what the output
// said when it opened (no card names: the table's name).
void setOpenDevice(Kit& kit, int index, SoundOpened opened);

}  // namespace kit
