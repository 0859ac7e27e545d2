// capture: runs the show on the virtual clock, frame-exact, with an output of its own that takes
// every frame record, and writes its frames, its audio and a frame log. See kHelp for the command
// line.
#include <csignal>
#include <cstdio>

#include "capture.h"
#include "core/core.h"
#include "display/display.h"
#include "sheet.h"
#include "soundkit/soundkit.h"
#include "tool_info.h"

namespace {

const ToolHelp kHelp = {
    "capture",
    "usage: capture [--out PATH] [--log FILE] [--retraces N] [--from POS] [--key-at N]\n"
    "               [--every N] [--rate R] [--size WxH] [--threads N] [--force] [--quiet]\n"
    "               [--ffmpeg PROGRAM]\n"
    "               [--sheet FILE.png --sources DIR]\n",
    "Runs the show on a virtual clock (70 retraces a second, one frame each) and writes its\n"
    "frames, its audio and a frame log, the same bytes on every run.\n",
    "  --out NAME.mkv   lossless master: 320x200 RGB at 70 fps (FFV1), FLAC at 48000 Hz\n"
    "  --out NAME.mp4   upload copy: 3200x2400 (or --size) at 60 fps (H.264), AAC at 48000 Hz\n"
    "  --out DIR        PNG frames DIR/frame_RRRRRR.png (RRRRRR = retrace) and DIR/audio.wav\n"
    "  --out NAME.wav   the audio alone\n"
    "  --out NAME.raw   the 64000 screen bytes of every frame, back to back\n"
    "  --log FILE       one line per frame: retrace, music position, CRC-32 (hex) of the screen and the 6-bit palette\n"
    "  --retraces N     stop the show after retrace N\n"
    "  --from POS       write only the frames from music position POS on (ORDER:ROW, or order x 256 + row)\n"
    "  --key-at N       a key arrives at retrace N\n"
    "  --every N        with a directory: every Nth frame only\n"
    "  --rate R         mixing rate for .wav and directories (default 44100)\n"
    "  --size WxH       with .mp4: the picture's size, 4:3 with even sides, 320x240 to 4096x3072\n"
    "                   (default 3200x2400; each pixel a solid block)\n"
    "  --threads N      1: write on the show's thread; 2 or more: a writer thread beside the show\n"
    "                   and PNG frames compressed N at once (default: the cores, at least 2)\n"
    "  --force          write over existing files\n"
    "  --quiet          no progress on standard error\n"
    "  --ffmpeg PROG    the ffmpeg program to run (default: ffmpeg from PATH)\n"
    "  --sheet FILE.png a contact sheet: the source pictures and palettes of --sources DIR, then one frame of each scene\n"
    "  --sources DIR    with --sheet: the show's source pictures (the build writes them to build/content/sources)\n"
    "  --help           this text\n"
    "  --version        version and commit\n",
    "  capture --out show.mkv\n"
    "  capture --out frames/ --every 35 --log show.log\n"
    "  capture --out part.mp4 --size 1600x1200 --from 12:0 --retraces 7000\n",
    "  0  the show ran to its end (or to --retraces) and everything was written\n"
    "  1  the show could not start, or an output could not be written\n"
    "  2  wrong command line\n"
    "  255  the show's own fatal error (\"Error: ...\")\n",
};

// What the show feeds: the outputs, and the contact sheet when one is asked for.
struct Run {
  CaptureSession session;
  CaptureSheet sheet;
  bool wantSheet = false;
};

// The show's display output: every frame record goes to the session (outputs and log) and the
// sheet. Nothing is shown anywhere.
class CaptureOutput final : public DisplayRecorder {
 public:
  explicit CaptureOutput(Run* run) : run_(run) {}
  const char* name() const override { return "capture"; }
  void show(const DisplayFrame& frame) override {
    run_->session.onFrame(frame);
    if (run_->wantSheet) run_->sheet.onFrame(frame);
  }

 private:
  Run* run_;
};

void hookAudio(void* user, const int16_t* frames, int count) {
  static_cast<Run*>(user)->session.onAudio(frames, count);
}

bool hookRetrace(void* user, uint32_t retraceCount) {
  return static_cast<Run*>(user)->session.onRetrace(retraceCount, dacPalette());
}

}  // namespace

int main(int argc, char** argv) {
  CaptureOptions options;
  if (const std::string err = captureParseArgs(argc, argv, &options); !err.empty())
    return toolWrongUsage(kHelp, err);
  if (options.help) {
    toolPrintHelp(kHelp);
    return 0;
  }
  if (options.version) {
    toolPrintVersion("capture");
    return 0;
  }
  // A stopped ffmpeg is reported as a failed write, not by a signal that ends us.
  std::signal(SIGPIPE, SIG_IGN);

  Run run;
  run.wantSheet = !options.sheet.empty();
  if (run.wantSheet) {
    if (const std::string err = run.sheet.open(options); !err.empty()) {
      std::fprintf(stderr, "capture: %s\n", err.c_str());
      return 1;
    }
  }
  if (const std::string err = run.session.open(options); !err.empty()) {
    std::fprintf(stderr, "capture: %s\n", err.c_str());
    return 1;
  }

  CaptureOutput output(&run);
  displayUseOutput(&output);
  // The virtual clock: no audio output, one frame per retrace.
  soundUseClock(soundClockVirtual());
  ShowOptions show;
  show.mixRate = options.rate;
  show.stopAfterRetrace = options.retraces;
  show.hooks.user = &run;
  show.hooks.audio = hookAudio;
  show.hooks.retrace = hookRetrace;
  // The show's own command line is empty: any argument would ask for the sound set-up.
  char* showArgv[] = {argv[0], nullptr};
  const int rc = showMain(1, showArgv, show);

  if (const std::string err = run.session.finish(); !err.empty()) {
    std::fprintf(stderr, "capture: %s\n", err.c_str());
    return 1;
  }
  if (run.wantSheet) {
    if (const std::string err = run.sheet.finish(); !err.empty()) {
      std::fprintf(stderr, "capture: %s\n", err.c_str());
      return 1;
    }
    for (size_t k = 0; k < run.sheet.taken().size(); ++k)
      std::printf("%s\n", run.sheet.reportLine(k).c_str());
  }
  return rc;
}
