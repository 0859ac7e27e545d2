// The show's program in the browser. The page starts it with its arguments:
//
//   --play RATE --from POS
//                the show in real time with music at RATE Hz on the page's clock (the virtual
//                clock paced by the page's audio output, clock_web.h) and the page's canvas
//                (display_canvas.h): the page shows each picture when the audio of its retrace
//                is heard, so motion and flashes keep to the music as heard. With POS > 0 the
//                show first fast-forwards, silently and without pictures, to music position POS,
//                as `capture --from` does, and plays on from there.
//   --log N      the log mode: the show on the virtual clock and the offscreen display for N
//                retraces (--log all: the whole show), no sound output; one line per drawn
//                frame, "retrace position crc" exactly as `capture --log` writes it, handed to
//                the page in one piece at the end
//
// The archives are read from the working directory of the page's file system, where the page
// puts them after downloading.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "display/display.h"
#include "display/display_canvas.h"
#include "soundkit/clock_web.h"
#include "soundkit/soundkit.h"

namespace {

// The page's log element receives the lines (node: standard output).
EM_JS(void, webLogText, (const char* text), {
  const s = UTF8ToString(text);
  if (Module["onLog"]) Module["onLog"](s); else out(s);
});

// CRC-32 (zlib's polynomial and bit order), eight bytes a step ("slicing by 8": table k gives
// the CRC of a byte followed by k zero bytes), as the log checks 64768 bytes per frame.
struct Crc32 {
  uint32_t table[8][256];
  Crc32() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[0][i] = c;
    }
    for (int t = 1; t < 8; ++t)
      for (int i = 0; i < 256; ++i)
        table[t][i] = table[0][table[t - 1][i] & 0xFF] ^ (table[t - 1][i] >> 8);
  }
  uint32_t update(uint32_t crc, const uint8_t* data, size_t n) const {
    crc = ~crc;
    for (; n >= 8; n -= 8, data += 8) {
      const uint32_t lo = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                 uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
      const uint32_t hi = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                          uint32_t(data[7]) << 24;
      crc = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
            table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^
            table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    }
    for (; n > 0; --n, ++data) crc = table[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
  }
};

struct LogRun {
  Crc32 crc;
  std::string lines;
};

void logFrame(void* user, uint32_t retrace, uint32_t position, const uint8_t* screen,
              const uint8_t* palette) {
  LogRun& run = *static_cast<LogRun*>(user);
  uint32_t c = run.crc.update(0, screen, 64000);
  c = run.crc.update(c, palette, 768);
  char line[48];
  std::snprintf(line, sizeof line, "%u %u %08x\n", retrace, position, c);
  run.lines += line;
}

int runLog(uint32_t retraces, char* program) {
  static LogRun run;
  run.lines.clear();
  run.lines.reserve(size_t(13000) * 24);
  displayUseOutput(displayOutputOffscreen());
  soundUseClock(soundClockVirtual());
  ShowOptions show;
  show.mixRate = 44100;
  show.stopAfterRetrace = retraces;
  show.hooks.user = &run;
  show.hooks.frameDrawn = logFrame;
  char* showArgv[] = {program, nullptr};
  const int rc = showMain(1, showArgv, show);
  webLogText(run.lines.c_str());
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Real time.

// Audio mixed ahead of what has been heard: enough to cover a scene load, which blocks the page.
constexpr double kLeadSeconds = 0.35;

EM_JS(void, webPosition, (uint32_t position, uint32_t retrace), {
  Module["webPosition"](position, retrace);
});

uint32_t playFrom = 0;

void playFrame(void*, uint32_t retrace, uint32_t position, const uint8_t*, const uint8_t*) {
  // The first picture at the chosen position ends the fast-forward: sound from here on, and
  // this picture (the page keeps it) is the first shown.
  if (playFrom != 0 && position >= playFrom) {
    playFrom = 0;
    soundSetFastForward(false);
  }
  webPosition(position, retrace);
}

int runPlay(int rate, uint32_t from, char* program) {
  playFrom = from;
  displayUseOutput(displayOutputCanvas());
  soundUseClock(soundClockWeb(kLeadSeconds, from > 0));
  ShowOptions show;
  show.mixRate = rate;
  show.hooks.frameDrawn = playFrame;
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
