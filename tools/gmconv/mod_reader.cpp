// MOD (31 instruments with a channel tag at 1080, or the older 15-instrument layout without one)
// into play mode 1.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert_common.h"
#include "effect_map.h"

namespace gmconv {
namespace {

constexpr size_t kTagOffset = 1080;
constexpr int kRows = 64;

struct Layout {
  int instruments = 31;
  int channels = 4;
  size_t lengthOffset = 950;   // song length byte; the restart byte follows, then 128 orders
  size_t patternOffset = 1084;
};

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Channel count named by the tag at 1080, or 0 when the bytes are no known tag.
int channelsFromTag(const uint8_t* t) {
  static const char* const four[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "4CHN"};
  for (const char* tag : four)
    if (std::memcmp(t, tag, 4) == 0) return 4;
  if (std::memcmp(t, "CD81", 4) == 0 || std::memcmp(t, "OKTA", 4) == 0 ||
      std::memcmp(t, "OCTA", 4) == 0)
    return 8;
  if (std::memcmp(t, "FLT8", 4) == 0) return -1;  // pattern pairs: not supported
  if (isDigit(t[0]) && std::memcmp(t + 1, "CHN", 3) == 0) return t[0] - '0';
  if (isDigit(t[0]) && isDigit(t[1]) && (std::memcmp(t + 2, "CH", 2) == 0 ||
                                         std::memcmp(t + 2, "CN", 2) == 0))
    return (t[0] - '0') * 10 + (t[1] - '0');
  if (std::memcmp(t, "TDZ", 3) == 0 && isDigit(t[3])) return t[3] - '0';
  return 0;
}

// The untagged layout has nothing to recognise it by but plausible numbers.
bool plausibleFifteen(const Bytes& in) {
  if (!in.has(0, 600)) return false;
  for (int i = 0; i < 15; ++i) {
    size_t h = 20 + 30 * size_t(i);
    for (size_t c = 0; c < 22; ++c) {
      uint8_t ch = in.u8(h + c, "sample name");
      if (ch != 0 && (ch < 32 || ch > 126)) return false;
    }
    if (in.u8(h + 24, "finetune") > 15 || in.u8(h + 25, "volume") > 64) return false;
  }
  uint8_t length = in.u8(470, "song length");
  if (length == 0 || length > 128) return false;
  for (size_t i = 0; i < 128; ++i)
    if (in.u8(472 + i, "order list") > 63) return false;
  return true;
}

// In the 15-instrument layout the byte after the song length sets the tick rate: the Amiga
// timer counts (240 - x) * 122 cycles of 709379 Hz per tick; 0 and 120 mean the usual 50 Hz.
// The image's tempo is ticks per second * 5 / 2, rounded and limited to 32-255.
uint8_t fifteenInstrumentTempo(uint8_t x) {
  if (x == 0 || x == 120 || x >= 240) return 125;
  const double ticksPerSecond = 709379.0 / ((240.0 - x) * 122.0);
  return uint8_t(std::clamp(std::lround(ticksPerSecond * 2.5), 32L, 255L));
}

// Play mode 1 pans the channels hard left and right in the Amiga's L R R L pattern.
int32_t amigaPanning(int channel) { return (channel & 3) == 1 || (channel & 3) == 2 ? 128 : 0; }

Sample readSampleHeader(const Bytes& in, size_t h) {
  Sample s;
  s.name = in.text(h, 22);
  s.finetune = in.u8(h + 24, "sample header") & 15;
  s.volume = std::min<int>(in.u8(h + 25, "sample header"), 64);
  return s;
}

// True for the effects that the older tracker of the "M.K." files did not have: 7, 8, 9, the
// extended E1x-EFx and tempos (F20-FFF). A file that uses none of them is played as that
// tracker's music, whose pattern break always continues at row 0.
bool laterTrackerEffect(const uint8_t* b) {
  const int effect = b[2] & 0x0F, param = b[3];
  return effect == 7 || effect == 8 || effect == 9 || (effect == 0xE && param >= 0x10) ||
         (effect == 0xF && param >= 0x20);
}

// Cell from the four bytes of one channel entry. Sample numbers past the instrument count name
// the count, where gmconvConvert adds an instrument that plays nothing.
Cell readCell(const uint8_t* b, int instruments, Drops& drops, bool& outsideThreeOctaves) {
  Cell cell;
  int period = (b[0] & 0x0F) << 8 | b[1];
  int instrument = (b[0] & 0xF0) | b[2] >> 4;
  int note = noteFromAmigaPeriod(period);
  if (note >= 0) {
    note = std::min(note, 12 * 15 + 11);
    if (note < 12 || note >= 48) outsideThreeOctaves = true;
    cell.note = uint8_t((note / 12) << 4 | note % 12);
  }
  if (instrument > 0) cell.instrument = uint8_t(std::min(instrument, instruments + 1) - 1);
  Mapped m = modEffect(b[2] & 0x0F, b[3]);
  if (m.dropped) drops.add(m.dropped);
  cell.command = m.code;
  cell.argument = m.code ? m.argument : 0;
  return cell;
}

}  // namespace

bool modDetect(const Bytes& in) {
  if (in.has(kTagOffset, 4) && channelsFromTag(in.span(kTagOffset, 4, "tag")) != 0) return true;
  return plausibleFifteen(in);
}

Model modRead(const Bytes& in, Drops& drops, std::vector<std::string>& notes) {
  Layout lay;
  int tagChannels = in.has(kTagOffset, 4) ? channelsFromTag(in.span(kTagOffset, 4, "tag")) : 0;
  if (tagChannels < 0) throw Refusal("MOD with the FLT8 pattern layout is not supported");
  if (tagChannels == 0) {
    if (!plausibleFifteen(in)) throw Refusal("not a MOD, S3M or XM module");
    lay.instruments = 15;
    lay.lengthOffset = 470;
    lay.patternOffset = 600;
  } else {
    lay.channels = tagChannels;
  }
  if (lay.channels < 1 || lay.channels > 32)
    throw Refusal("MOD with " + std::to_string(lay.channels) + " channels (1-32 supported)");

  Model m;
  m.playMode = kGmProtracker;
  m.name = in.text(0, 20);
  m.channelCount = lay.channels;
  for (int ch = 0; ch < lay.channels; ++ch) m.panning.push_back(amigaPanning(ch));

  int songLength = in.u8(lay.lengthOffset, "song length");
  if (songLength == 0 || songLength > 128) throw Refusal("MOD song length is not 1-128");
  uint8_t restart = in.u8(lay.lengthOffset + 1, "restart position");
  m.restartPosition = (tagChannels != 0 && restart < songLength) ? restart : 0;
  if (tagChannels == 0) m.initialTempo = fifteenInstrumentTempo(restart);
  // The pattern count is one more than the highest number in the whole order table.
  int patternCount = 0;
  for (int i = 0; i < 128; ++i) {
    uint8_t p = in.u8(lay.lengthOffset + 2 + size_t(i), "order list");
    if (p > 127 && i < songLength) throw Refusal("MOD order list names pattern " + std::to_string(p));
    if (p <= 127) patternCount = std::max(patternCount, p + 1);
    if (i < songLength) m.orders.push_back(p);
  }

  const size_t patternBytes = size_t(lay.channels) * 4 * kRows;
  bool outsideThreeOctaves = false;
  bool laterEffects = false;
  for (int p = 0; p < patternCount; ++p) {
    size_t at = lay.patternOffset + size_t(p) * patternBytes;
    const uint8_t* raw = in.span(at, patternBytes, ("pattern " + std::to_string(p)).c_str());
    Pattern pat(kRows, lay.channels);
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < lay.channels; ++ch) {
        const uint8_t* cell = raw + (size_t(row) * lay.channels + ch) * 4;
        pat.at(row, ch) = readCell(cell, lay.instruments, drops, outsideThreeOctaves);
        laterEffects |= laterTrackerEffect(cell);
      }
    }
    m.patterns.push_back(std::move(pat));
  }
  // The 15-instrument trackers' pattern break had no row, and "M.K." music that keeps to the
  // older tracker's effects is played the same way: its breaks continue at row 0.
  const bool olderTracker =
      tagChannels == 0 ||
      (!laterEffects && std::memcmp(in.span(kTagOffset, 4, "tag"), "M.K.", 4) == 0);
  if (olderTracker)
    for (Pattern& pat : m.patterns)
      for (Cell& c : pat.cells)
        if (c.command == kGmCmdPatternBreak) c.argument = 0;
  // Notes beyond the three Amiga octaves play as written only with the extended limits.
  if (outsideThreeOctaves) m.flags |= kGmExtendedOctaves;

  size_t data = lay.patternOffset + size_t(patternCount) * patternBytes;
  for (int i = 0; i < lay.instruments; ++i) {
    size_t h = 20 + 30 * size_t(i);
    Sample s = readSampleHeader(in, h);
    size_t length = size_t(in.u16be(h + 22, "sample header")) * 2;
    size_t loopStart = size_t(in.u16be(h + 26, "sample header")) * 2;
    size_t loopLength = size_t(in.u16be(h + 28, "sample header")) * 2;
    const uint8_t* raw = in.span(data, length, ("sample data of instrument " +
                                                std::to_string(i + 1)).c_str());
    s.pcm = convertSamplePoints(raw, length, SampleFormat{false, true, false, false});
    data += length;
    // Early 15-instrument files give the loop start in bytes rather than words.
    if (lay.instruments == 15 && loopStart + loopLength > length &&
        loopStart / 2 + loopLength <= length)
      loopStart /= 2;
    if (loopLength > 2 && loopStart < length) {
      s.loop1Type = 1;
      s.loop1Start = uint32_t(loopStart);
      s.loop1End = uint32_t(std::min(length, loopStart + loopLength));
      // the Amiga's way: a sample set on a silent channel starts in its loop
      s.loopMode = kGmLoopRestartInLoop;
    }
    Instrument ins;
    ins.name = s.name;
    ins.samples.push_back(std::move(s));
    m.instruments.push_back(std::move(ins));
  }
  (void)notes;
  return m;
}

}  // namespace gmconv
