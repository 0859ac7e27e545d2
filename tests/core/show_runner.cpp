// The whole show through showMain on the virtual clock and an output of the runner's own, for the
// program tests: writes one line per drawn frame, "retrace position crc level" (crc: CRC-32 of
// the 64000 screen bytes followed by the 768 DAC bytes; level: the brightest 6-bit component of
// any colour on the screen, 0 for a black frame) to the log file, and at the end a line
// "audio FRAMES SUM" (mixed frames, sum of the magnitudes of all samples).
//
//   show_runner LOG [--stop N] [--key-at N]
//
// Standard output and standard error are the show's own.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "display/display.h"
#include "soundkit/soundkit.h"

namespace {

struct Run {
  std::FILE* log = nullptr;
  uint32_t keyAt = 0;
  uint64_t audioFrames = 0;
  uint64_t audioSum = 0;  // sum of |sample| over the whole run
};

// Every frame record becomes a line of the log. The CRC is zlib's, as a second opinion on the
// display's own that the frame log uses.
class LogOutput final : public DisplayRecorder {
 public:
  explicit LogOutput(Run* run) : run_(run) {}
  const char* name() const override { return "runner"; }
  void show(const DisplayFrame& frame) override;

 private:
  Run* run_;
};

void LogOutput::show(const DisplayFrame& frame) {
  Run& run = *run_;
  const uint8_t* screen = frame.screen;
  const uint8_t* palette = frame.palette;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, screen, kDisplayBytes);
  crc = crc32(crc, palette, kDacBytes);
  uint8_t entryLevel[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = palette + 3 * i;
    entryLevel[i] = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
  }
  int level = 0;
  for (int i = 0; i < 64000; ++i) level = entryLevel[screen[i]] > level ? entryLevel[screen[i]] : level;
  std::fprintf(run.log, "%u %u %08lx %d\n", frame.retrace, frame.position, crc, level);
}

void onAudio(void* user, const int16_t* frames, int count) {
  Run& run = *static_cast<Run*>(user);
  run.audioFrames += uint64_t(count);
  if (frames == nullptr) return;
  for (int i = 0; i < count * 2; ++i) run.audioSum += uint64_t(frames[i] < 0 ? -frames[i] : frames[i]);
}

bool onRetrace(void* user, uint32_t retraceCount) {
  const Run& run = *static_cast<Run*>(user);
  return run.keyAt != 0 && retraceCount >= run.keyAt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: show_runner LOG [--stop N] [--key-at N]\n");
    return 2;
  }
  Run run;
  ShowOptions options;
  soundUseClock(soundClockVirtual());
  static LogOutput output(&run);
  displayUseOutput(&output);
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--stop") == 0) options.stopAfterRetrace = uint32_t(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--key-at") == 0) run.keyAt = uint32_t(std::atol(argv[i + 1]));
  }
  run.log = std::fopen(argv[1], "w");
  if (run.log == nullptr) {
    std::fprintf(stderr, "show_runner: cannot write %s\n", argv[1]);
    return 2;
  }
  options.hooks.user = &run;
  options.hooks.audio = onAudio;
  options.hooks.retrace = onRetrace;
  // The show sees no arguments: an argument would ask for the sound set-up dialog.
  char* showArgs[] = {argv[0], nullptr};
  const int code = showMain(1, showArgs, options);
  std::fprintf(run.log, "audio %llu %llu\n", static_cast<unsigned long long>(run.audioFrames),
               static_cast<unsigned long long>(run.audioSum));
  std::fclose(run.log);
  return code;
}
