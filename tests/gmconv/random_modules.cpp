#include "random_modules.h"

#include <algorithm>
#include <string>

#include "module_builders.h"

namespace {

// splitmix64: the same numbers from a seed everywhere.
struct Dice {
  uint64_t state;
  Dice(uint32_t seed, uint64_t salt) : state(uint64_t(seed) * 0x9E3779B97F4A7C15ull ^ salt) {}
  uint32_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
  }
  int below(int n) { return int(next() % uint32_t(n)); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  uint8_t byte() { return uint8_t(next()); }
};

// The turns a module takes, drawn once per row so that songs stay short: how often a row gets a
// break, a jump, a pattern loop command, a pattern delay or a speed/tempo change (percent).
struct FlowRates {
  int breaks = 3, jumps = 2, loops = 3, delays = 2, speeds = 4;
};

enum class Flow { kNone, kBreak, kJump, kLoop, kDelay, kSpeed };

Flow drawFlow(Dice& d) {
  const FlowRates r;
  int x = d.below(100);
  if ((x -= r.breaks) < 0) return Flow::kBreak;
  if ((x -= r.jumps) < 0) return Flow::kJump;
  if ((x -= r.loops) < 0) return Flow::kLoop;
  if ((x -= r.delays) < 0) return Flow::kDelay;
  if ((x -= r.speeds) < 0) return Flow::kSpeed;
  return Flow::kNone;
}

// Break rows: mostly valid two-digit rows, now and then a digit above 9 or a row past the end.
uint8_t breakArgument(Dice& d) {
  if (d.chance(80)) {
    const int row = d.chance(50) ? 0 : d.below(64);
    return uint8_t((row / 10) << 4 | (row % 10));
  }
  return d.byte();
}

// Loop counts stay small and loop starts come as often as loop ends.
uint8_t loopNibble(Dice& d) { return uint8_t(d.chance(45) ? 0 : d.range(1, d.chance(80) ? 3 : 15)); }

// Speeds stay mostly low, tempos cover the whole range.
uint8_t speedArgument(Dice& d) { return uint8_t(d.chance(70) ? d.range(1, 8) : d.range(1, 31)); }
uint8_t tempoArgument(Dice& d) { return uint8_t(d.range(32, 255)); }

std::vector<int8_t> randomWave(Dice& d, size_t length) {
  std::vector<int8_t> w(length);
  int v = 0;
  for (int8_t& x : w) {
    v = std::clamp(v + d.range(-24, 24), -128, 127);
    x = int8_t(v);
  }
  return w;
}

// ---- MOD -------------------------------------------------------------------------------------

// Amiga periods of octaves 1-3, finetune 0.
int modPeriod(Dice& d) {
  static const int kOctave0[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
  return kOctave0[d.below(12)] >> d.range(1, 3);
}

std::vector<uint8_t> randomMod(uint32_t seed) {
  Dice d(seed, 0x4D4F44);
  ModSpec plan;
  static const struct { int channels; const char* tag; } kLayouts[] = {
      {4, "M.K."}, {4, "M.K."}, {4, "M!K!"}, {6, "6CHN"}, {8, "8CHN"}};
  const auto& layout = kLayouts[d.below(5)];
  plan.channels = layout.channels;
  plan.tag = layout.tag;
  plan.patternCount = d.range(1, 4);
  plan.orders.resize(size_t(d.range(1, 6)));
  for (uint8_t& o : plan.orders) o = uint8_t(d.below(plan.patternCount));
  const int samples = d.range(1, 4);
  for (int i = 0; i < samples; ++i) {
    ModSampleSpec s;
    s.name = "s" + std::to_string(i);
    const int words = d.range(1, 120);
    s.data = randomWave(d, size_t(words) * 2);
    s.finetune = d.below(16);
    s.volume = d.range(0, 64);
    if (d.chance(50)) {
      s.loopStartWords = d.below(words);
      s.loopLengthWords = d.range(2, std::max(2, words - s.loopStartWords));
      if (s.loopStartWords + s.loopLengthWords > words) s.loopLengthWords = words - s.loopStartWords;
      if (s.loopLengthWords < 2) s.loopStartWords = 0, s.loopLengthWords = 1;
    }
    plan.samples.push_back(s);
  }
  for (int p = 0; p < plan.patternCount; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < plan.channels; ++ch) {
        ModCell c{p, row, ch};
        if (d.chance(25)) c.period = modPeriod(d);
        if (d.chance(30)) c.sample = d.range(1, samples + (d.chance(10) ? 2 : 0));
        if (d.chance(30)) {
          // Every effect but the turns, which come below at their own rate.
          static const int kPlain[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA, 0xC, 0xE};
          c.effect = kPlain[d.below(13)];
          c.param = d.byte();
          if (c.effect == 0xE) {
            static const int kExtended[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 0xA, 0xB, 0xC, 0xD, 0xF};
            c.param = kExtended[d.below(14)] << 4 | d.below(16);
          }
        }
        plan.cells.push_back(c);
      }
      ModCell f{p, row, d.below(plan.channels)};
      switch (drawFlow(d)) {
        case Flow::kNone: continue;
        case Flow::kBreak: f.effect = 0xD, f.param = breakArgument(d); break;
        case Flow::kJump: f.effect = 0xB, f.param = d.below(int(plan.orders.size()) + 2); break;
        case Flow::kLoop: f.effect = 0xE, f.param = 0x60 | loopNibble(d); break;
        case Flow::kDelay: f.effect = 0xE, f.param = 0xE0 | d.range(0, 4); break;
        case Flow::kSpeed: f.effect = 0xF, f.param = d.chance(50) ? speedArgument(d) : tempoArgument(d); break;
      }
      plan.cells.push_back(f);  // a later cell of the same place wins
    }
  }
  return buildMod(plan);
}

// ---- S3M -------------------------------------------------------------------------------------

// A random S3M command (1-26, A-Z) other than the turns, with a random argument. Left out: the
// commands the image has no counterpart for that change the timing (S6x fine pattern delay, tempo
// slides T01-T1F, S00 which repeats an earlier S command); gmconv drops those with a warning.
void s3mPlainCommand(Dice& d, S3mCell& c) {
  static const char kPlain[] = "DEFGHIJKLMNOPQRSUVWXYZ";
  c.command = kPlain[d.below(int(sizeof kPlain) - 1)] - 'A' + 1;
  c.info = d.byte();
  // S with any argument, as drawn here, may also be a loop, a pattern delay or a note cut or
  // delay; only the two left out above are drawn again
  while (c.command == 'S' - 'A' + 1 && (c.info >> 4 == 6 || c.info == 0)) c.info = d.byte();
  if (d.chance(15)) {
    c.command = 'S' - 'A' + 1;
    static const int kSpecial[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 0xA, 0xC, 0xD, 0xF};
    c.info = kSpecial[d.below(13)] << 4 | d.below(16);
    if (c.info == 0) c.info = 0x81;
  }
}

std::vector<uint8_t> randomS3m(uint32_t seed) {
  Dice d(seed, 0x53334D);
  S3mSpec plan;
  plan.channelSettings.fill(255);
  const int channels = d.range(1, 8);
  for (int c = 0; c < channels; ++c) {
    // Spread over the 32 settings with gaps; left (0-7) or right (8-15), now and then muted.
    const int slot = std::min(31, c * 2 + d.below(2));
    plan.channelSettings[size_t(slot)] = uint8_t(d.below(16) | (d.chance(5) ? 0x80 : 0));
  }
  plan.patternCount = d.range(1, 4);
  for (int p = 0; p < plan.patternCount; ++p)
    if (d.chance(5)) plan.emptyPatterns.push_back(p);
  const int orders = d.range(1, 7);
  plan.orders.clear();
  // The first order plays a pattern; later ones may be markers or name a pattern that does not
  // exist (both players pass over it).
  plan.orders.push_back(uint8_t(d.below(plan.patternCount)));
  for (int i = 1; i < orders; ++i) {
    const int x = d.below(100);
    plan.orders.push_back(uint8_t(x < 8 ? 254 : x < 12 ? plan.patternCount + d.below(3) : d.below(plan.patternCount)));
  }
  if (d.chance(70)) plan.orders.push_back(255);
  plan.flags = (d.chance(20) ? 16 : 0) | (d.chance(20) ? 64 : 0);
  plan.version = d.chance(20) ? 0x1300 : 0x1320;
  plan.sampleFormat = d.chance(50) ? 1 : 2;
  plan.speed = d.chance(90) ? d.range(1, 8) : d.byte();
  plan.tempo = d.chance(90) ? d.range(33, 255) : d.byte();
  plan.globalVolume = d.range(0, 64);
  plan.masterVolume = d.range(16, 127) | (d.chance(80) ? 0x80 : 0);
  if (d.chance(30)) {
    std::array<uint8_t, 32> pans{};
    for (uint8_t& p : pans) p = uint8_t((d.chance(70) ? 0x20 : 0) | d.below(16));
    plan.panTable = pans;
  }
  const int samples = d.range(1, 4);
  for (int i = 0; i < samples; ++i) {
    S3mSampleSpec s;
    s.type = d.chance(5) ? 2 : 1;
    s.length = uint32_t(d.range(1, 300));
    const bool sixteen = d.chance(25);
    s.flags = (d.chance(50) ? 1 : 0) | (sixteen ? 4 : 0);
    for (int8_t v : randomWave(d, s.length * (sixteen ? 2 : 1)))
      s.raw.push_back(uint8_t(plan.sampleFormat == 2 ? v + 128 : v));
    s.loopBegin = uint32_t(d.below(int(s.length)));
    s.loopEnd = uint32_t(d.range(int(s.loopBegin) + 1, int(s.length) + 10));
    s.volume = d.range(0, 70);
    s.c2spd = uint32_t(d.chance(50) ? 8363 : d.range(2000, 44100));
    plan.samples.push_back(s);
  }
  std::vector<int> used;
  for (int c = 0; c < 32; ++c)
    if (plan.channelSettings[size_t(c)] != 255) used.push_back(c);
  for (int p = 0; p < plan.patternCount; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int ch : used) {
        S3mCell c;
        c.pattern = p;
        c.row = row;
        c.channel = ch;
        if (d.chance(25)) {
          c.note = d.chance(90) ? (d.range(1, 7) << 4 | d.below(12)) : d.chance(50) ? 254 : 255;
          c.instrument = d.chance(80) ? d.range(1, samples + (d.chance(10) ? 2 : 0)) : 0;
        }
        if (d.chance(15)) c.volume = d.chance(90) ? d.range(0, 64) : d.range(65, 255);
        if (d.chance(30)) s3mPlainCommand(d, c);
        if (c.note >= 0 || c.volume >= 0 || c.command > 0) plan.cells.push_back(c);
      }
      S3mCell f;
      f.pattern = p;
      f.row = row;
      f.channel = used[size_t(d.below(int(used.size())))];
      switch (drawFlow(d)) {
        case Flow::kNone: continue;
        case Flow::kBreak: f.command = 'C' - 'A' + 1, f.info = breakArgument(d); break;
        case Flow::kJump: f.command = 'B' - 'A' + 1, f.info = d.below(int(plan.orders.size()) + 2); break;
        case Flow::kLoop: f.command = 'S' - 'A' + 1, f.info = 0xB0 | loopNibble(d); break;
        case Flow::kDelay: f.command = 'S' - 'A' + 1, f.info = 0xE0 | d.range(0, 4); break;
        case Flow::kSpeed:
          if (d.chance(50)) f.command = 'A' - 'A' + 1, f.info = speedArgument(d);
          else f.command = 'T' - 'A' + 1, f.info = tempoArgument(d);
          break;
      }
      // One cell per channel and row: the turn replaces what the channel had there.
      plan.cells.erase(std::remove_if(plan.cells.begin(), plan.cells.end(),
                                      [&](const S3mCell& c) {
                                        return c.pattern == p && c.row == row && c.channel == f.channel;
                                      }),
                       plan.cells.end());
      plan.cells.push_back(f);
    }
  }
  return buildS3m(plan);
}

// ---- XM --------------------------------------------------------------------------------------

XmEnvelopeSpec randomEnvelope(Dice& d) {
  XmEnvelopeSpec e;
  if (d.chance(40)) return e;
  const int points = d.range(2, 8);
  int x = 0;
  for (int i = 0; i < points; ++i) {
    e.points.push_back({x, d.range(0, 64)});
    x += d.range(1, 40);
  }
  e.sustain = d.below(points);
  e.loopStart = d.below(points);
  e.loopEnd = d.range(e.loopStart, points - 1);
  e.type = 1 | (d.chance(50) ? 2 : 0) | (d.chance(40) ? 4 : 0);
  return e;
}

XmInstrumentSpec randomInstrument(Dice& d) {
  XmInstrumentSpec ins;
  const int samples = d.chance(10) ? 0 : d.range(1, 3);
  for (int i = 0; i < samples; ++i) {
    XmSampleSpec s;
    s.sixteenBit = d.chance(30);
    const int points = d.range(1, 300);
    for (int8_t v : randomWave(d, size_t(points))) s.points.push_back(int16_t(s.sixteenBit ? v * 200 : v));
    s.loopType = d.below(3);
    const int unit = s.sixteenBit ? 2 : 1;
    s.loopStart = uint32_t(d.below(points) * unit);
    s.loopLength = uint32_t(d.range(0, points) * unit);
    s.volume = d.range(0, 64);
    s.finetune = d.byte();
    s.panning = d.byte();
    s.relativeNote = uint8_t(int8_t(d.range(-24, 24)));
    ins.samples.push_back(s);
  }
  for (uint8_t& k : ins.keyMap) k = uint8_t(samples ? d.below(samples) : 0);
  ins.volume = randomEnvelope(d);
  ins.panning = randomEnvelope(d);
  ins.vibratoType = d.below(4);
  ins.vibratoSweep = d.byte();
  ins.vibratoDepth = d.below(16);
  ins.vibratoRate = d.below(64);
  ins.fadeout = d.chance(50) ? 0 : d.range(1, 4095);
  return ins;
}

std::vector<uint8_t> randomXm(uint32_t seed) {
  Dice d(seed, 0x584D);
  XmSpec plan;
  plan.channels = d.range(1, 8);
  plan.flags = d.chance(70) ? 1 : 0;
  plan.speed = d.chance(90) ? d.range(1, 8) : d.range(1, 31);
  plan.bpm = d.range(32, 255);
  plan.patterns.clear();
  const int patterns = d.range(1, 4);
  for (int p = 0; p < patterns; ++p)
    plan.patterns.push_back(XmPatternSpec{d.chance(80) ? d.range(16, 64) : d.range(1, 96)});
  plan.orders.resize(size_t(d.range(1, 6)));
  // Every order names a pattern that exists: where one does not, FT2 and libxmp play an empty
  // 64-row pattern (as gmconv does) while libopenmpt passes over the order.
  for (uint8_t& o : plan.orders) o = uint8_t(d.below(patterns));
  plan.restart = d.chance(70) ? 0 : d.below(int(plan.orders.size()));
  plan.packed = d.chance(90);
  const int instruments = d.range(1, 3);
  for (int i = 0; i < instruments; ++i) plan.instruments.push_back(randomInstrument(d));
  for (int p = 0; p < patterns; ++p) {
    for (int row = 0; row < plan.patterns[size_t(p)].rows; ++row) {
      std::vector<XmCell> cells;
      for (int ch = 0; ch < plan.channels; ++ch) {
        XmCell c{p, row, ch};
        if (d.chance(25)) c.note = d.chance(92) ? d.range(1, 96) : 97;
        if (d.chance(30)) c.instrument = d.range(1, instruments + (d.chance(10) ? 2 : 0));
        if (d.chance(20)) c.volume = d.chance(50) ? d.range(0x10, 0x50) : d.range(0x60, 0xFF);
        if (d.chance(30)) {
          // Every effect 0-Z but the turns (B, D, E6x, EEx, F), which come below.
          do c.effect = d.below(36);
          while (c.effect == 0xB || c.effect == 0xD || c.effect == 0xF);
          c.param = d.byte();
          if (c.effect == 0xE) {
            static const int kExtended[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 0xA, 0xB, 0xC, 0xD, 0xF};
            c.param = kExtended[d.below(14)] << 4 | d.below(16);
          }
        }
        cells.push_back(c);
      }
      XmCell& f = cells[size_t(d.below(plan.channels))];
      switch (drawFlow(d)) {
        case Flow::kNone: break;
        case Flow::kBreak: f.effect = 0xD, f.param = breakArgument(d); break;
        case Flow::kJump: f.effect = 0xB, f.param = d.below(int(plan.orders.size()) + 2); break;
        case Flow::kLoop: f.effect = 0xE, f.param = 0x60 | loopNibble(d); break;
        case Flow::kDelay: f.effect = 0xE, f.param = 0xE0 | d.range(0, 4); break;
        case Flow::kSpeed: f.effect = 0xF, f.param = d.chance(50) ? speedArgument(d) : tempoArgument(d); break;
      }
      for (const XmCell& c : cells)
        if (c.note || c.instrument || c.volume || c.effect || c.param) plan.cells.push_back(c);
    }
  }
  return buildXm(plan);
}

}  // namespace

const char* moduleFormatName(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kMod: return "mod";
    case ModuleFormat::kS3m: return "s3m";
    case ModuleFormat::kXm: return "xm";
  }
  return "?";
}

std::vector<uint8_t> randomModuleBuild(ModuleFormat format, uint32_t seed) {
  switch (format) {
    case ModuleFormat::kMod: return randomMod(seed);
    case ModuleFormat::kS3m: return randomS3m(seed);
    case ModuleFormat::kXm: return randomXm(seed);
  }
  return {};
}
