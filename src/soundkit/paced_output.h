// The base of the kit's own outputs, No Sound and the WAV writer. Neither has hardware to keep
// time, so a pacing thread asks for buffer n at start + n x bufferFrames / rate on the steady
// clock (absolute deadlines: a late wake-up does not shift the buffers after it). What is asked
// for is heard at once (latency 0).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "soundkit/soundkit.h"

namespace kit {

class PacedOutput : public AudioOutput {
 public:
  ~PacedOutput() override { stopThread(); }

  std::vector<std::string> outputs() override { return {}; }

  int open(int /*output*/, const SoundFormat& format, SoundFill fill, void* user,
           SoundOpened* opened) override {
    stopThread();
    if (format.rate <= 0 || format.bufferFrames <= 0) return kSoundInvalidSettings;
    format_ = format;
    const int code = begin(format, opened);
    if (code != kSoundOk) return code;
    opened->latencyFrames = 0;
    fill_ = fill;
    user_ = user;
    buffer_.assign(size_t(format.bufferFrames) * size_t(format.channels) * size_t(format.bits / 8),
                   0);
    stop_ = false;
    thread_ = std::thread(&PacedOutput::run, this);
    return kSoundOk;
  }

  void close() override {
    stopThread();
    finish();
  }

 protected:
  virtual int begin(const SoundFormat& format, SoundOpened* opened) = 0;
  virtual void consume(const uint8_t* data, size_t bytes) = 0;
  virtual void finish() = 0;

 private:
  void run() {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (uint64_t n = 0; !stop_; ++n) {
      const auto due = start + nanoseconds(n * uint64_t(format_.bufferFrames) * 1'000'000'000ull /
                                           uint64_t(format_.rate));
      if (wake_.wait_until(lock, due, [this] { return stop_; })) break;
      lock.unlock();
      fill_(user_, buffer_.data(), format_.bufferFrames);
      consume(buffer_.data(), buffer_.size());
      lock.lock();
    }
  }

  void stopThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  SoundFormat format_;
  SoundFill fill_ = nullptr;
  void* user_ = nullptr;
  std::vector<uint8_t> buffer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace kit
