/*
 * Renders the composed song once through libopenmpt and measures its loudness: peak, clipped
 * values, RMS per order entry, the longest quiet stretch and the RMS just before the closing
 * entry. song_fixture builds the bytes, reads them back and renders them inside a static, so every
 * test shares one result. render_song reads one tick of frames at a time and stops at the first
 * backwards jump in order.
 */
#include "song_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>

#include "musicgen.h"

namespace {

SongRender render_song(const std::vector<uint8_t>& bytes, int songLength) {
  SongRender r;
  openmpt::module mod(bytes);
  r.duration = mod.get_duration_seconds();
  // An entry left at -1 was never reached.
  r.orderStart.assign(songLength, -1);
  std::vector<double> sumSquares(songLength, 0.0);
  std::vector<long> count(songLength, 0);
  std::vector<float> left(kTickFrames), right(kTickFrames);
  const int windowTicks = 5;  // 0.1 s
  double windowSquares = 0.0;
  int windowFill = 0;
  double quietRun = 0.0;
  long frames = 0;
  int lastOrder = -1;
  // The last four rows before the closing pattern, when the show stops the music.
  const long tailEnd = (songLength - 1) * kOrderFrames;
  const long tailStart = tailEnd - 4L * 6 * kTickFrames;
  double tailSquares = 0.0;
  long tailCount = 0;
  bool finished = false;
  while (!finished) {
    const size_t n = mod.read(kRenderRate, kTickFrames, left.data(), right.data());
    if (n == 0) break;
    const int order = mod.get_current_order();
    // The song ends by returning to its restart position: stop there.
    if (order < lastOrder) break;
    if (order >= 0 && order < songLength) {
      // Only the first arrival counts, so a revisit keeps the earlier frame.
      if (r.orderStart[order] < 0) r.orderStart[order] = frames;
      for (size_t i = 0; i < n; ++i) {
        for (float v : {left[i], right[i]}) {
          const double a = std::fabs(v);
          r.peak = std::fmax(r.peak, a);
          // Each channel is counted on its own, so one loud stereo frame can add two.
          if (a >= 1.0) ++r.clipped;
          sumSquares[order] += double(v) * v;
          windowSquares += double(v) * v;
          if (frames >= tailStart && frames < tailEnd) {
            tailSquares += double(v) * v;
            ++tailCount;
          }
        }
      }
      // Both channels were summed, hence two values per frame.
      count[order] += 2 * static_cast<long>(n);
      r.samples += 2 * static_cast<long>(n);
      if (++windowFill == windowTicks) {
        // Five ticks of both channels, so one value every 0.1 s.
        const double rms = std::sqrt(windowSquares / (2.0 * windowTicks * kTickFrames));
        if (order < songLength - 1) {
          // Below -50 dB the run grows by 0.1 s, and any louder window resets it. The closing
          // entry is skipped, so its ending does not count as a gap.
          quietRun = rms < std::pow(10.0, -50.0 / 20.0) ? quietRun + 0.1 : 0.0;
          r.longestQuiet = std::fmax(r.longestQuiet, quietRun);
        }
        windowSquares = 0.0;
        windowFill = 0;
      }
    }
    lastOrder = order;
    frames += static_cast<long>(n);
  }
  r.lastRowsRms = tailCount ? std::sqrt(tailSquares / tailCount) : 0.0;
  for (int o = 0; o < songLength; ++o) r.orderRms.push_back(count[o] ? std::sqrt(sumSquares[o] / count[o]) : 0.0);
  return r;
}

}  // namespace

const SongFixture& song_fixture() {
  static const SongFixture fixture = [] {
    SongFixture f;
    std::string why;
    if (!musicgen_xm_bytes(&f.bytes, &why)) ADD_FAILURE() << "composing failed: " << why;
    if (!read_xm(f.bytes, &f.xm, &why)) ADD_FAILURE() << "the song does not read back: " << why;
    // With no orders, render keeps its defaults.
    if (!f.xm.orders.empty()) f.render = render_song(f.bytes, static_cast<int>(f.xm.orders.size()));
    return f;
  }();
  return fixture;
}

std::string instrument_name(const ReadModule& m, int instrument) {
  // Instrument numbers start at 1. Zero or any number past the list gives an empty name.
  if (instrument < 1 || instrument > static_cast<int>(m.instruments.size())) return "";
  return m.instruments[instrument - 1].name;
}
