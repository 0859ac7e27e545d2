// The show's program in the browser. The page starts it with its arguments:
//
//   --play RATE --from POS
//                the show in real time with music at RATE Hz on the page's clock (the virtual
//                clock paced by the page's audio output, clock_web.h) and the page's canvas
//                (display_canvas.h): the page shows each picture when the audio of its retrace
//                is heard, so motion and flashes keep to the music as heard. With POS > 0 the
//                show first fast-forwards, silently and without pictures, to music position POS,
//                as `capture --from` does, and plays on from there.
//   --log N      the log mode: the show on the virtual clock for N retraces (--log all: the
//                whole show), no sound output; one line per drawn frame, "retrace position crc"
//                exactly as `capture --log` writes it (the same record, the same line), handed
//                to the page in one piece at the end
//
// The archives are read from the working directory of the page's file system, where the page
// puts them after downloading.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/core.h"
#include "display/display.h"
#include "display/display_canvas.h"
#include "soundkit/clock_web.h"
#include "soundkit/soundkit.h"

namespace {

// The log mode mixes (and discards) at the capture's default rate, as `capture --log` does: the
// mixing rate decides where rows start, and with them the positions in the log.
constexpr int kLogMixRate = 44100;

// The page's log element receives the lines (node: standard output).
EM_JS(void, webLogText, (const char* text), {
  const s = UTF8ToString(text);
  if (Module["onLog"]) Module["onLog"](s); else out(s);
});

// The log mode's display output: one frame log line per frame record, handed to the page in one
// piece at the end. Nothing is shown.
class LogOutput final : public DisplayRecorder {
 public:
  const char* name() const override { return "log"; }
  void show(const DisplayFrame& frame) override { lines_ += displayFrameLogLine(frame); }

  void reserve(uint32_t frames) { lines_.reserve(size_t(frames) * kDisplayLogLineMax); }
  const std::string& lines() const { return lines_; }

 private:
  std::string lines_;
};

// Frames the whole show draws, a little more than its 12364: the log's room for "--log all".
constexpr uint32_t kShowFrames = 13000;

int runLog(uint32_t retraces, char* program) {
  static LogOutput log;
  log.reserve(retraces != 0 ? retraces : kShowFrames);
  displayUseOutput(&log);
  soundUseClock(soundClockVirtual());
  ShowOptions show;
  show.mixRate = kLogMixRate;
  show.stopAfterRetrace = retraces;
  char* showArgv[] = {program, nullptr};
  const int rc = showMain(1, showArgv, show);
  webLogText(log.lines().c_str());
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Real time.

// The fast-forward reached its position with this frame (heapTop: the top of the used memory).
// The page answers, possibly after keeping a snapshot of the program (web/snapshot.js), where the
// fast-forward goes on to: 0 ends it here. The program sleeps meanwhile, so that its whole state
// is in its memory.
EM_ASYNC_JS(uint32_t, webSeekReached, (uint32_t position, uint32_t heapTop), {
  return await Module["webSeekReached"](position, heapTop);
});

// Audio mixed ahead of what has been heard: enough to cover a scene load, which blocks the page.
constexpr double kLeadSeconds = 0.35;

// The play mode's display output: the page's canvas, and the end of the fast-forward: the first
// frame at the chosen position turns the sound on (from the next retrace), and the page keeps
// that picture as the first one shown.
class PlayOutput final : public DisplayOutput {
 public:
  void start(uint32_t from) {
    from_ = from;
    canvas_ = displayOutputCanvas();
  }
  const char* name() const override { return canvas_->name(); }
  bool open(const DisplayOptions& options, const uint8_t* palette6, std::string* why) override {
    return canvas_->open(options, palette6, why);
  }
  void close() override { canvas_->close(); }
  void show(const DisplayFrame& frame) override {
    if (from_ != 0 && frame.position >= from_) {
      // The page may keep the whole state here (the first frame of a phase) and answer where
      // the fast-forward goes on to; 0 or a position reached: it ends with this frame.
      const uint32_t next = webSeekReached(frame.position, uint32_t(uintptr_t(sbrk(0))));
      if (next == 0 || frame.position >= next) {
        from_ = 0;
        canvas_->show(frame);
        soundSetFastForward(false);
        return;
      }
      from_ = next;
    }
    canvas_->show(frame);
  }
  void showPalette(const uint8_t* palette6) override { canvas_->showPalette(palette6); }
  void status(DisplayStatus* status) override { canvas_->status(status); }
  bool readShown(std::vector<uint8_t>* rgb, int* width, int* height) override {
    return canvas_->readShown(rgb, width, height);
  }

 private:
  uint32_t from_ = 0;
  DisplayOutput* canvas_ = nullptr;
};

int runPlay(int rate, uint32_t from, char* program) {
  static PlayOutput output;
  output.start(from);
  displayUseOutput(&output);
  soundUseClock(soundClockWeb(kLeadSeconds, from > 0));
  ShowOptions show;
  show.mixRate = rate;
  char* showArgv[] = {program, nullptr};
  return showMain(1, showArgv, show);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--log") == 0) {
    const bool all = std::strcmp(argv[2], "all") == 0;
    char* end = nullptr;
    const unsigned long n = all ? 0 : std::strtoul(argv[2], &end, 10);
    if (!all && (end == argv[2] || *end != '\0' || n == 0 || n > 0xFFFFFFFFul)) {
      std::fprintf(stderr, "Error: the log mode wants a retrace count or \"all\", not \"%s\"\n",
                   argv[2]);
      return 1;
    }
    return runLog(uint32_t(n), argv[0]);
  }
  if (argc == 5 && std::strcmp(argv[1], "--play") == 0 && std::strcmp(argv[3], "--from") == 0) {
    const int rate = std::atoi(argv[2]);
    const long from = std::atol(argv[4]);
    if (rate < 8000 || rate > 48000 || from < 0 || from > 0xFFFF) {
      std::fprintf(stderr, "Error: cannot play at %s Hz from position %s\n", argv[2], argv[4]);
      return 1;
    }
    return runPlay(rate, uint32_t(from), argv[0]);
  }
  std::fprintf(stderr, "Error: unknown arguments to the page's program\n");
  return 1;
}
