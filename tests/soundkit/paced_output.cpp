#include "paced_output.h"

#include <chrono>
#include <algorithm>
#include <cstdint>

namespace kittest {

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int PacedOutput::open(int, const SoundFormat& format, SoundFill fill, void* user,
                      SoundOpened* opened) {
  opened->cardNames = {name_};
  opened->latencyFrames = latencyFrames_;
  stop_ = false;
  calls_ = 0;
  late_ = 0;
  thread_ = std::thread([this, format, fill, user] {
    soundRaiseThread(ThreadUrgency::kRealtime);
    std::vector<uint8_t> buffer(size_t(format.bufferFrames) * 4);
    const int64_t bufferNs = int64_t(format.bufferFrames) * 1'000'000'000 / format.rate;
    const int64_t latencyNs =
        int64_t(std::max(latencyFrames_, format.bufferFrames)) * 1'000'000'000 / format.rate;
    const auto start = std::chrono::steady_clock::now();
    int64_t last = -1;
    for (int64_t n = 0; !stop_; ++n) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(n * bufferNs));
      if (n == stallAt_) std::this_thread::sleep_for(std::chrono::nanoseconds(stallBuffers_ * bufferNs));
      const int64_t call = nowNs();
      fill(user, buffer.data(), format.bufferFrames);
      const int64_t mixed = nowNs();
      if ((last >= 0 && call - last > bufferNs + bufferNs / 2) || mixed - call > latencyNs)
        late_.fetch_add(1);
      last = call;
      calls_.fetch_add(1);
    }
  });
  return kSoundOk;
}

void PacedOutput::close() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace kittest
