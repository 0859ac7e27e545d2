// An output with its own pacing thread, like a sound card's interrupt: buffer n is asked for at
// start + n buffers, and the sound of each comes out `latencyFrames` after it is handed over (a
// wireless headset's long way to the ear, say). Before buffer `stallAt` it can stop for
// `stallBuffers` buffers (a driver that hung), then ask for the ones it owes back to back.
//
// Its thread runs like a real output's (real-time where the system allows it), and it keeps its
// own count of the calls it really made late by the underrun rule (a call more than half a buffer
// after its predecessor's time, or mixing that took longer than the output's latency): on a
// machine loaded past what even that keeps in time, a late call is a true underrun too.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "soundkit/soundkit.h"

namespace kittest {

class PacedOutput final : public AudioOutput {
 public:
  static constexpr int kNever = 1 << 30;

  PacedOutput(std::string name, int latencyFrames, int stallAt = kNever, int stallBuffers = 0)
      : name_(std::move(name)), latencyFrames_(latencyFrames), stallAt_(stallAt),
        stallBuffers_(stallBuffers) {}
  ~PacedOutput() override { close(); }
  bool probe() override { return true; }
  std::vector<std::string> outputs() override { return {}; }
  int open(int, const SoundFormat& format, SoundFill fill, void* user,
           SoundOpened* opened) override;
  void close() override;

  int calls() const { return calls_.load(); }
  uint64_t lateCalls() const { return late_.load(); }

 private:
  std::string name_;
  int latencyFrames_, stallAt_, stallBuffers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> calls_{0};
  std::atomic<uint64_t> late_{0};
  std::thread thread_;
};

}  // namespace kittest
