// The kit's own devices: No Sound and the WAV writer. Neither has hardware to keep time, so a
// pacing thread asks for buffer n at start + n x bufferFrames / rate on the steady clock
// (absolute deadlines: a late wake-up does not shift the buffers after it). What is asked for is
// heard at once (latency 0).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "soundkit/kit_internal.h"

namespace kit {
namespace {

class PacedOutput : public SoundDriver {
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

// No Sound: always there; mixes and discards.
class SilentOutput final : public PacedOutput {
 public:
  bool probe() override { return true; }

 protected:
  int begin(const SoundFormat&, SoundOpened* opened) override {
    opened->cardNames = {"No Sound"};
    return kSoundOk;
  }
  void consume(const uint8_t*, size_t) override {}
  void finish() override {}
};

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file holding dataBytes bytes of samples.
void wavHeader(uint8_t h[44], const SoundFormat& f, uint32_t dataBytes) {
  const uint32_t blockAlign = uint32_t(f.channels) * uint32_t(f.bits / 8);
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, uint32_t(f.channels));
  put32(h + 24, uint32_t(f.rate));
  put32(h + 28, uint32_t(f.rate) * blockAlign);
  put16(h + 32, blockAlign);
  put16(h + 34, uint32_t(f.bits));
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

// The WAV writer: never detected (there is nothing to find), only chosen. Writes the output as
// it is paced, 8-bit unsigned or 16-bit little-endian as the output mode says; the sizes in the
// header are written when the device closes. A write error stops the writing.
class WavOutput final : public PacedOutput {
 public:
  bool probe() override { return false; }

 protected:
  int begin(const SoundFormat& format, SoundOpened* opened) override {
    finish();
    const std::string& path = state().settings.wavPath;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return kSoundUnableToOpenFile;
    format_ = format;
    bytes_ = 0;
    failed_ = false;
    uint8_t header[44];
    wavHeader(header, format, 0);
    if (std::fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
      std::fclose(file_);
      file_ = nullptr;
      return kSoundUnableToWriteFile;
    }
    opened->cardNames = {"WAV file " + path};
    return kSoundOk;
  }

  void consume(const uint8_t* data, size_t bytes) override {
    if (file_ == nullptr || failed_) return;
    // WAV stores 16-bit samples little-endian.
    if (format_.bits == 16 && !littleEndian()) {
      swapped_.assign(data, data + bytes);
      for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(swapped_[i], swapped_[i + 1]);
      data = swapped_.data();
    }
    // The sizes are 32-bit: stop before the file would overflow them.
    if (bytes_ + bytes > 0xFFFFFFFFull - 44 || std::fwrite(data, 1, bytes, file_) != bytes) {
      failed_ = true;
      return;
    }
    bytes_ += bytes;
  }

  void finish() override {
    if (file_ == nullptr) return;
    uint8_t header[44];
    wavHeader(header, format_, uint32_t(bytes_));
    if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof(header), file_);
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  static bool littleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
  }

  std::FILE* file_ = nullptr;
  SoundFormat format_;
  uint64_t bytes_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> swapped_;
};

}  // namespace

SoundDriver* wavDriver() {
  static WavOutput* driver = new WavOutput;
  return driver;
}

SoundDriver* silentDriver() {
  static SilentOutput* driver = new SilentOutput;
  return driver;
}

}  // namespace kit
