/*
 * Drives PacedOutput's pacing thread. open resets the stop flag and counts, then starts a thread
 * that calls the kit's fill callback once per buffer on a fixed schedule. The thread holds back
 * once at stallAt and counts the calls that break the underrun rule. close sets the stop flag and
 * joins the thread.
 */
#include "paced_output.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "soundkit/kit_internal.h"

namespace kittest {

using kit::steadyNs;  // the kit's own clock, by which it judges the calls

int PacedOutput::open(int, const SoundFormat& format, SoundFill fill, void* user,
                      SoundOpened* opened) {
  opened->cardNames = {name_};
  opened->latencyFrames = latencyFrames_;
  stop_ = false;
  calls_ = 0;
  late_ = 0;
  thread_ = std::thread([this, format, fill, user] {
    soundRaiseThread(ThreadUrgency::kRealtime);
    // Four bytes per frame.
    std::vector<uint8_t> buffer(size_t(format.bufferFrames) * 4);
    // For example, 4096 frames at 44100 Hz give about 92.9 ms a buffer, so a gap over about 139 ms
    // counts as late.
    const int64_t bufferNs = int64_t(format.bufferFrames) * 1'000'000'000 / format.rate;
    const int64_t latencyNs =
        int64_t(std::max(latencyFrames_, format.bufferFrames)) * 1'000'000'000 / format.rate;
    const auto start = std::chrono::steady_clock::now();
    int64_t last = -1;
    for (int64_t n = 0; !stop_; ++n) {
      // The schedule is absolute, so one slow call does not push the later ones back. After a
      // stall, the owed buffers' times are already past, so they run back to back.
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(n * bufferNs));
      if (n == stallAt_)
        std::this_thread::sleep_for(std::chrono::nanoseconds(stallBuffers_ * bufferNs));
      const int64_t call = steadyNs();
      fill(user, buffer.data(), format.bufferFrames);
      const int64_t mixed = steadyNs();
      // The first call has no predecessor to compare with, so only its mixing time can make it
      // late.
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
