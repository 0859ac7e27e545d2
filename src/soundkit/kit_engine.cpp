// The kit's engine (player and mixer driven by frame counts) and the records that hand its
// results from one thread to another.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "soundkit/kit_internal.h"

namespace kit {

// ---------------------------------------------------------------------------------------------
// Engine

Engine::~Engine() {
  stop();
}

// Any running player and mixer are released first, so a failed start leaves the engine stopped
// rather than still playing the old module.
int Engine::start(const ModuleImage* module, int rate, bool stopAtEnd, uint32_t generation) {
  stop();
  if (module == nullptr || module->base == nullptr) return kSoundInvalidArguments;
  const GmHeader* header = module_header(module);
  if (header->channelCount < 1 || header->channelCount > kMixerChannels)
    return kSoundTooManyChannels;
  Mixer* mixer = mixer_create(rate, header->channelCount, MixerInterpolation::kLinear);
  if (mixer == nullptr) return kSoundInvalidSettings;
  // The members are assigned only after both the mixer and the player exist; if the player cannot
  // be created, the mixer is destroyed so nothing leaks.
  Player* player = player_create(module, mixer);
  if (player == nullptr) {
    mixer_destroy(mixer);
    return kSoundOutOfMemory;
  }
  player_set_stop_at_end(player, stopAtEnd);
  player_set_row_callback(player, &Engine::onPlayerEvent, this);
  player_set_sync_callback(player, &Engine::onPlayerEvent, this);
  mixer_ = mixer;
  player_ = player;
  module_ = module;
  // Player events count frames from this start, while frame_ keeps running across starts. Adding
  // startFrame_ places each event on the engine's timeline: started at frame 88200, an event at
  // player frame 441 lands at 88641.
  startFrame_ = frame_;
  generation_ = generation;
  // Events queued by the previous player are discarded so they are never delivered under the new
  // generation.
  pendingCount_ = 0;
  return kSoundOk;
}

void Engine::stop() {
  if (player_ != nullptr) player_destroy(player_);
  if (mixer_ != nullptr) mixer_destroy(mixer_);
  player_ = nullptr;
  mixer_ = nullptr;
  module_ = nullptr;
  pendingCount_ = 0;
}

void Engine::info(MusicInfo* info) {
  if (player_ == nullptr) return;
  player_get_info(player_, info);
  MusicChannels channels;
  // Besides filling *info, the channel array is copied into the channels_ record and published for
  // readers on other threads.
  std::memcpy(channels.channels, info->channels, sizeof channels.channels);
  channels_.publish(channels);
}

MusicRowInfo rowInfoOf(const MusicInfo& info) {
  MusicRowInfo row;
  row.position = info.position;
  row.pattern = info.pattern;
  row.row = info.row;
  row.tempo = info.tempo;
  row.speed = info.speed;
  row.syncInfo = info.syncInfo;
  row.channelCount = info.channelCount;
  return row;
}

void Engine::onPlayerEvent(void* user, const PlayerEvent& e) {
  Engine& engine = *static_cast<Engine*>(user);
  // The queue holds at most kMaxPending events per piece; any further events are silently lost
  // until renderPiece empties it.
  if (engine.pendingCount_ >= kMaxPending) return;
  Event& out = engine.pending_[engine.pendingCount_++];
  out.kind = e.kind == PlayerEvent::kRow ? Event::kRow : Event::kSync;
  out.generation = engine.generation_;
  out.frame = engine.startFrame_ + e.frame;
  out.value = e.value;
  out.position = e.position;
  out.row = e.row;
}

void Engine::renderPiece(int16_t* out, int frames) {
  int done = 0;
  if (player_ != nullptr && !player_ended(player_)) {
    // A null out skips frames without producing samples. done counts the frames the player
    // actually covered.
    done = out != nullptr ? player_render(player_, out, frames) : player_skip(player_, frames);
  }
  // Frames are stereo-interleaved (two int16 each). The tail after the player ends, or after a
  // short render, is zero-filled so the buffer is always full.
  if (out != nullptr && done < frames)
    std::memset(out + 2 * done, 0, size_t(frames - done) * 2 * sizeof(int16_t));
  // The timeline advances by the whole request even when nothing played, so event frames and the
  // heard clock keep moving.
  frame_ += uint64_t(frames);
  if (pendingCount_ == 0) return;
  for (int i = 0; i < pendingCount_; ++i) {
    Event& e = pending_[i];
    // Row details are read here, after the whole piece has been rendered, rather than when the
    // event was queued.
    if (e.kind == Event::kRow) {
      MusicInfo info;
      this->info(&info);
      e.info = rowInfoOf(info);
    }
    if (sink_ != nullptr) sink_(sinkUser_, e);
  }
  pendingCount_ = 0;
}

void Engine::render(int16_t* out, int frames) {
  for (int done = 0; done < frames;) {
    // Queued events are delivered after each piece of at most kPieceFrames frames, so the queue
    // empties between pieces.
    const int n = std::min(kPieceFrames, frames - done);
    renderPiece(out != nullptr ? out + 2 * done : nullptr, n);
    done += n;
  }
}

// ---------------------------------------------------------------------------------------------
// EventRing: head is written by the consumer, tail by the producer; one slot stays empty.

bool EventRing::push(const Event& event) {
  const size_t tail = tail_.load(std::memory_order_relaxed);
  const size_t next = (tail + 1) % slots_.size();
  // One slot stays empty, so next == head means full. With 4 slots and head 0, tail 3 gives next
  // 0, so the ring holds at most 3 events. A full push counts a drop and fails.
  if (next == head_.load(std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  slots_[tail] = event;
  tail_.store(next, std::memory_order_release);
  return true;
}

const Event* EventRing::front() const {
  const size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return nullptr;
  // The slot is not copied; the pointer stays valid until pop() advances head past it.
  return &slots_[head];
}

void EventRing::pop() {
  const size_t head = head_.load(std::memory_order_relaxed);
  // Call only after front() has returned non-null; popping an empty ring would move head past
  // tail.
  head_.store((head + 1) % slots_.size(), std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Anchor

void Anchor::store(int64_t frame, int64_t timeNs) {
  const uint32_t s = sequence_.load(std::memory_order_relaxed);
  // A sequence-lock write: the sequence is odd while the two values change and even again
  // afterwards. Only one writer may call store at a time.
  sequence_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  frame_.store(frame, std::memory_order_relaxed);
  time_.store(timeNs, std::memory_order_relaxed);
  sequence_.store(s + 2, std::memory_order_release);
  set_.store(true, std::memory_order_release);
}

bool Anchor::load(int64_t* frame, int64_t* timeNs) const {
  if (!set_.load(std::memory_order_acquire)) return false;
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    // An odd count means a store is in progress, so the reader spins until it finishes.
    if (before & 1u) continue;
    const int64_t f = frame_.load(std::memory_order_relaxed);
    const int64_t t = time_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // An unchanged sequence proves that frame and time came from the same store; otherwise both
    // are read again.
    if (sequence_.load(std::memory_order_relaxed) == before) {
      *frame = f;
      *timeNs = t;
      return true;
    }
  }
}

void Anchor::reset() {
  // Until the next store, load reports no anchor.
  set_.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// HeardClock

double HeardClock::update(int64_t anchorFrame, int64_t anchorNs, int64_t nowNs) {
  const double perNs = double(rate_) / 1e9;
  const double limit = double(anchorFrame) + double(ahead_);
  // The measured position is the anchor frame plus the elapsed time in frames, capped ahead_
  // frames past the anchor. At 44100 Hz, 10 ms after an anchor at frame 1000 gives 1441.
  const double measured = std::min(double(anchorFrame) + double(nowNs - anchorNs) * perNs, limit);
  if (!started_) {
    started_ = true;
    estimate_ = measured;
  } else {
    const double elapsed = double(nowNs - lastNs_);
    const double predicted = estimate_ + elapsed * perNs;
    const double error = measured - predicted;
    double next;
    // An error above a fifth of a second's frames (8820 at 44100 Hz) jumps straight to the
    // measurement. Smaller errors are smoothed.
    if (std::fabs(error) > double(rate_) / 5.0)
      next = measured;
    else  // a first-order pull toward the measurement, time constant kSteerNs
      next = predicted + error * std::min(1.0, elapsed / kSteerNs);
    // The estimate never moves backward or past the cap, and the value returned is never negative.
    estimate_ = std::max(estimate_, std::min(next, limit));
  }
  lastNs_ = nowNs;
  return std::max(estimate_, 0.0);
}

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------------------------
// Output formats

void convertFrames(const int16_t* in, int frames, const SoundFormat& format, void* out) {
  if (format.bits == 16 && format.channels == 2) {
    std::memcpy(out, in, size_t(frames) * 2 * sizeof(int16_t));
    return;
  }
  if (format.bits == 16) {
    int16_t* o = static_cast<int16_t*>(out);
    // For mono, left and right are summed in int and halved, so the sum cannot overflow int16.
    for (int i = 0; i < frames; ++i) o[i] = int16_t((int(in[2 * i]) + int(in[2 * i + 1])) >> 1);
    return;
  }
  uint8_t* o = static_cast<uint8_t*>(out);
  if (format.channels == 2) {
    // 8-bit output is unsigned: the high byte is shifted by 128, so -32768 becomes 0 and 32767
    // becomes 255.
    for (int i = 0; i < 2 * frames; ++i) o[i] = uint8_t((in[i] >> 8) + 128);
  } else {
    for (int i = 0; i < frames; ++i) {
      const int mono = (int(in[2 * i]) + int(in[2 * i + 1])) >> 1;
      o[i] = uint8_t((mono >> 8) + 128);
    }
  }
}

}  // namespace kit
