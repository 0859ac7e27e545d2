// The song's instruments: pitched ones sound at their notes' pitch when a player plays them, and
// every sample uses the 8-bit range and loops without a jump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>

#include "musicgen.h"

namespace {

const XmModule& composed() {
  static const XmModule m = [] {
    XmModule out;
    std::string why;
    if (!musicgen_compose(&out, &why)) ADD_FAILURE() << why;
    return out;
  }();
  return m;
}

const XmInstrument* find_instrument(const std::string& name) {
  for (const XmInstrument& ins : composed().instruments)
    if (ins.name == name) return &ins;
  return nullptr;
}

constexpr int kRate = 96000;

// Renders one note (0-based, C-0 = 0) of the instrument, mono.
std::vector<float> render_note(const XmInstrument& ins, int note, double seconds) {
  XmModule m;
  m.channels = 2;
  m.orders = {0};
  XmPattern p;
  p.rows = 64;
  p.channels = 2;
  p.cells.resize(128);
  xm_cell(p, 0, 0) = {static_cast<uint8_t>(note + 1), 1, 0x50, 0, 0};
  m.patterns = {p};
  m.instruments = {ins};
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(musicgen_encode(m, &bytes, &why)) << why;
  openmpt::module mod(bytes);
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  size_t done = 0;
  while (done < out.size()) {
    const size_t n = mod.read(kRate, out.size() - done, out.data() + done);
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

double correlation(const std::vector<float>& x, size_t from, size_t length, size_t lag) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (size_t i = from; i < from + length; ++i) {
    xy += double(x[i]) * x[i + lag];
    xx += double(x[i]) * x[i];
    yy += double(x[i + lag]) * x[i + lag];
  }
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The fundamental: the shortest lag whose correlation comes close to the best within a range
// of a factor 3 around the expected period, refined by a parabola through its neighbours.
double measure_hz(const std::vector<float>& x, double expectedHz) {
  const size_t from = kRate / 5;  // past the attack
  const size_t length = kRate / 10;
  const size_t minLag = static_cast<size_t>(kRate / (expectedHz * 3));
  const size_t maxLag = static_cast<size_t>(kRate * 3 / expectedHz);
  if (x.size() < from + length + maxLag + 1) return 0.0;
  std::vector<double> c(maxLag + 2, 0.0);
  double best = 0.0;
  for (size_t lag = minLag; lag <= maxLag + 1; ++lag) {
    c[lag] = correlation(x, from, length, lag);
    best = std::fmax(best, c[lag]);
  }
  for (size_t lag = minLag + 1; lag <= maxLag; ++lag) {
    if (c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) {
      const double denom = c[lag - 1] - 2 * c[lag] + c[lag + 1];
      const double shift = denom != 0.0 ? 0.5 * (c[lag - 1] - c[lag + 1]) / denom : 0.0;
      return kRate / (lag + shift);
    }
  }
  return 0.0;
}

struct PitchCase {
  const char* instrument;
  int note;  // 0-based, A-4 = 57
};

TEST(Instruments, PitchedOnesPlayInTune) {
  const std::vector<PitchCase> cases = {
      {"bass", 21},       // A-1, 55 Hz
      {"bass", 33},
      {"pad", 45},        // A-3 from the low sample
      {"pad", 60},        // C-5 from the high sample
      {"lead", 57},
      {"lead echo", 69},
      {"pluck", 64},      // E-5
      {"bell", 69},       // the strongest partial is the fundamental
  };
  for (const PitchCase& k : cases) {
    SCOPED_TRACE(std::string(k.instrument) + " note " + std::to_string(k.note));
    const XmInstrument* ins = find_instrument(k.instrument);
    ASSERT_NE(ins, nullptr);
    const double expected = 440.0 * std::pow(2.0, (k.note - 57) / 12.0);
    const double measured = measure_hz(render_note(*ins, k.note, 0.5), expected);
    const double cents = 1200.0 * std::log2(measured / expected);
    EXPECT_LT(std::fabs(cents), 8.0) << "measured " << measured << " Hz for " << expected << " Hz";
  }
}

TEST(Instruments, SamplesUseTheRangeAndLoopSeamlessly) {
  ASSERT_GE(composed().instruments.size(), 10u);
  for (const XmInstrument& ins : composed().instruments) {
    for (const XmSample& s : ins.samples) {
      SCOPED_TRACE(ins.name + " / " + s.name);
      ASSERT_FALSE(s.data.empty());
      int peak = 0, biggestStep = 0;
      for (size_t i = 0; i < s.data.size(); ++i) {
        peak = std::max(peak, std::abs(int(s.data[i])));
        if (i > 0) biggestStep = std::max(biggestStep, std::abs(s.data[i] - s.data[i - 1]));
      }
      EXPECT_GE(peak, 100) << "quiet samples waste the 8 bits";
      if (s.loop) {
        ASSERT_EQ(s.loopStart + s.loopLength, s.data.size()) << "loops run to the end";
        const int seam = std::abs(s.data[s.loopStart] - s.data[s.data.size() - 1]);
        EXPECT_LE(seam, biggestStep) << "the jump back to the loop start is no bigger than a step inside";
      } else {
        EXPECT_LE(std::abs(int(s.data.back())), 2) << "a one-shot ends near silence";
      }
    }
  }
}

}  // namespace
