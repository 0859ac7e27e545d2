// The show's program in the browser. The page starts it with its arguments:
//
//   --log N      the log mode: the show on the virtual clock and the offscreen display for N
//                retraces (--log all: the whole show), no sound output; one line per drawn
//                frame, "retrace position crc" exactly as `capture --log` writes it, handed to
//                the page in one piece at the end
//
// The archives are read from the working directory of the page's file system, where the page
// puts them after downloading.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"

namespace {

// The page's log element receives the lines (node: standard output).
EM_JS(void, webLogText, (const char* text), {
  const s = UTF8ToString(text);
  if (Module["onLog"]) Module["onLog"](s); else out(s);
});

// CRC-32 (zlib's polynomial and bit order), one table, built once.
struct Crc32 {
  uint32_t table[256];
  Crc32() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t update(uint32_t crc, const uint8_t* data, size_t n) const {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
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
  ShowOptions show;
  show.virtualClock = true;
  show.offscreen = true;
  show.stopAfterRetrace = retraces;
  show.hooks.user = &run;
  show.hooks.frameDrawn = logFrame;
  char* showArgv[] = {program, nullptr};
  const int rc = showMain(1, showArgv, show);
  webLogText(run.lines.c_str());
  return rc;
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
  std::fprintf(stderr, "Error: unknown arguments to the page's program\n");
  return 1;
}
