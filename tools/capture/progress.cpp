// The progress bar of capture on standard error.
#include <chrono>
#include <cstdio>

#include "capture.h"

namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string clockText(double seconds) {
  const long s = long(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

constexpr int kBarWidth = 30;
constexpr double kRedrawSeconds = 0.2;  // a terminal line is redrawn at most this often

}  // namespace

CaptureProgress::CaptureProgress(uint32_t retraceLimit, bool terminal, bool quiet)
    : limit_(retraceLimit), terminal_(terminal), quiet_(quiet), start_(now()) {}

// The share of the show done: the show ends at its last position or at the retrace limit,
// whichever comes first, so the larger of the two shares counts.
double CaptureProgress::fraction(uint32_t retrace, uint32_t position) const {
  double f = double(position) / double(kShowEndPosition);
  if (limit_ != 0 && double(retrace) / double(limit_) > f) f = double(retrace) / double(limit_);
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

void CaptureProgress::update(uint32_t retrace, uint32_t position) {
  if (quiet_) return;
  const double f = fraction(retrace, position);
  const double t = now(), elapsed = t - start_;
  if (terminal_) {
    if (t - lastDraw_ < kRedrawSeconds) return;
    lastDraw_ = t;
    draw(retrace, position, f, elapsed);
    return;
  }
  const int tenth = int(f * 10);
  if (tenth <= lastTenth_ || tenth >= 10) return;
  lastTenth_ = tenth;
  draw(retrace, position, f, elapsed);
}

void CaptureProgress::draw(uint32_t retrace, uint32_t position, double f, double elapsed) {
  const std::string left = f > 0.001 ? clockText(elapsed * (1 - f) / f) : "?";
  const std::string where = "retrace " + std::to_string(retrace) + ", position " +
                            capturePositionText(position);
  if (terminal_) {
    char bar[kBarWidth + 1];
    const int filled = int(f * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    // The bar owns a line of its own and the cursor waits below it, so whatever the show prints
    // at its end (the closing notice) starts on a fresh line; each redraw steps back up one line.
    std::fprintf(stderr, "%s\r\x1b[K[%s] %3d%%  %s  ETA %s\n", drawn_ ? "\x1b[A" : "", bar,
                 int(f * 100), where.c_str(), left.c_str());
    drawn_ = true;
  } else {
    std::fprintf(stderr, "capture progress: %d%% (%s), %s so far, about %s left\n", int(f * 100),
                 where.c_str(), clockText(elapsed).c_str(), left.c_str());
  }
  std::fflush(stderr);
}

void CaptureProgress::finish(uint32_t framesWritten, bool ok) {
  if (quiet_) return;
  if (ok)
    std::fprintf(stderr, "capture done: %u frames written in %s\n", unsigned{framesWritten},
                 clockText(now() - start_).c_str());
  std::fflush(stderr);
}
