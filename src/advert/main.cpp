// advert: the board advertisement intro. Takes no arguments.
//
// ADVERT_CAPTURE=PATH runs it on a virtual clock instead of in a window and writes
// ADVERT_FRAMES frames (770 by default: one 11-second flight at 70 frames per second) to PATH
// (a directory of PNG frames, a .raw file, or a .mkv/.mp4 video), with a frame log at PATH.log.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "advert.h"
#include "window.h"

namespace {

constexpr unsigned long long kDefaultFrames = 770;

bool parseFrames(const char* text, unsigned long long& frames) {
  if (text == nullptr) {
    frames = kDefaultFrames;
    return true;
  }
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  frames = std::strtoull(text, &end, 10);
  return errno == 0 && *end == 0 && frames > 0;
}

}  // namespace

int main() {
  const char* capture = std::getenv("ADVERT_CAPTURE");
  if (capture != nullptr && *capture != 0) {
    unsigned long long frames = 0;
    const char* framesText = std::getenv("ADVERT_FRAMES");
    if (!parseFrames(framesText, frames)) {
      std::fprintf(stderr, "advert: ADVERT_FRAMES must be a whole number above 0, not \"%s\"\n",
                   framesText);
      return 1;
    }
    const std::string err = advert::advert_capture(capture, frames);
    if (!err.empty()) {
      std::fprintf(stderr, "advert: %s\n", err.c_str());
      return 1;
    }
    return 0;
  }
  return advert::advert_run_window() < 0 ? 1 : 0;
}
