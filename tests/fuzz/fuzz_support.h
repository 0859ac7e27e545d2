// Shared pieces of the fuzz harnesses: a file that lives in memory (the readers under test open
// paths), a check that ends the run with a message when a reader breaks its own promise, and the
// player run that the module harnesses share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/music.h"

namespace fuzz {

// A memory-backed file (memfd) reachable through a path, so that readers which take a file name
// see the harness's bytes without touching the disk.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // "/proc/self/fd/N"; valid for the harness's whole run.
  const char* path() const { return path_.c_str(); }
  // Replaces the content with the bytes.
  void write(const uint8_t* data, size_t size);
  // The current content (what a writer left there).
  std::vector<uint8_t> read() const;

 private:
  int fd_ = -1;
  std::string path_;
};

// Reports a broken promise of the code under test (the message and the harness's name) and
// aborts, which libFuzzer records as a finding with the input that caused it.
[[noreturn]] void fail(const char* harness, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#define FUZZ_CHECK(harness, condition, ...) \
  do {                                      \
    if (!(condition)) ::fuzz::fail(harness, __VA_ARGS__); \
  } while (0)

// How a relocated module is played: output rate, seconds of output, interpolation and whether
// the song stops where it would loop.
struct PlaySettings {
  int rate = 22050;
  double seconds = 3.0;
  MixerInterpolation interpolation = MixerInterpolation::kLinear;
  bool stopAtEnd = false;
};

// Settings picked from the last input byte (interpolation: value mod 3; bit 6: 8000 Hz instead
// of 22050; bit 7: stop at the song's end), so that the corpus covers every interpolation and
// both ends of a song.
PlaySettings playSettingsFor(const uint8_t* data, size_t size, double seconds);

// Plays a relocated module through a fresh mixer and player, in buffers of varying length (and
// with the interpolation changed now and then), and
// checks what the player reports: every row and sync event names an order index inside the
// song and a pattern it plays, frames are counted without gaps, the render fills the buffer
// unless the song ended, and the snapshot stays inside the song. Returns a digest of the output
// samples and events: the same image and settings must give the same digest every time.
uint64_t playModule(const char* harness, const ModuleImage& module, const PlaySettings& settings);

}  // namespace fuzz
