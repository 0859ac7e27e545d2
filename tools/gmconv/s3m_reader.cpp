// S3M into play mode 2. Offsets inside the file are "paragraphs" of 16 bytes.
#include <algorithm>
#include <cstring>

#include "convert_common.h"
#include "effect_map.h"

namespace gmconv {
namespace {

constexpr int kRows = 64;
constexpr uint8_t kPanTableMarker = 252;  // default-pan byte: a channel pan table follows
constexpr int32_t kDefaultRate = 8363;

// Pan nibble 0-15 onto play mode 2's 0-128 scale: the middle of each sixteenth.
int32_t panFromNibble(int nibble) { return nibble * 8 + 4; }

Sample readSample(const Bytes& in, size_t at, int index, bool signedData, int& adlib) {
  const std::string where = "instrument " + std::to_string(index + 1);
  Sample s;
  s.name = in.text(at + 48, 28);
  uint8_t type = in.u8(at, where.c_str());
  if (type >= 2) ++adlib;
  if (type != 1) {
    s.volume = 0;
    return s;
  }
  in.need(at, 80, where.c_str());
  size_t dataAt = (size_t(in.u8(at + 13, "")) << 16 | in.u16(at + 14, "")) * 16;
  uint32_t length = in.u32(at + 16, "");
  uint32_t loopBegin = in.u32(at + 20, "");
  uint32_t loopEnd = in.u32(at + 24, "");
  s.volume = std::min<int>(in.u8(at + 28, ""), 64);
  uint8_t pack = in.u8(at + 30, "");
  uint8_t flags = in.u8(at + 31, "");
  uint32_t rate = in.u32(at + 32, "");
  s.rateOrRelNote = rate ? int32_t(std::min<uint32_t>(rate, 0x7FFFFFFF)) : kDefaultRate;
  if (pack != 0) throw Refusal(where + ": packed sample data is not supported");

  SampleFormat format{(flags & 4) != 0, signedData, (flags & 2) != 0, false};
  if (length > (1u << 28)) throw Refusal(where + ": sample length " + std::to_string(length) + " is not plausible");
  size_t bytes = sampleBytes(format, length);
  const uint8_t* raw = in.span(dataAt, bytes, ("sample data of " + where).c_str());
  s.pcm = convertSamplePoints(raw, length, format);
  loopEnd = std::min(loopEnd, length);
  if ((flags & 1) && loopBegin < loopEnd) {
    s.loop1Type = 1;
    s.loop1Start = loopBegin;
    s.loop1End = loopEnd;
    s.loopMode = kGmLoopPlain;
  }
  return s;
}

// One pattern's packed rows into cells of the kept channels (`map`: S3M channel -> image
// channel, -1 dropped). Instruments beyond the count go to `emptyIndex`.
Pattern readPattern(const Bytes& in, size_t at, int index, const std::vector<int>& map,
                    int channels, int instrumentCount, int emptyIndex, Drops& drops) {
  Pattern pat(kRows, channels);
  if (at == 0) return pat;  // no data: an empty pattern
  const std::string where = "pattern " + std::to_string(index);
  size_t length = in.u16(at, where.c_str());
  if (length < 2) return pat;
  const uint8_t* p = in.span(at + 2, length - 2, where.c_str());
  size_t n = length - 2, i = 0;
  auto next = [&]() -> uint8_t {
    if (i >= n) throw Refusal(where + " ends inside a row");
    return p[i++];
  };
  for (int row = 0; row < kRows && i < n; ++row) {
    for (;;) {
      uint8_t what = next();
      if (what == 0) break;
      Cell cell;
      if (what & 32) {
        uint8_t note = next(), instrument = next();
        if (note == 254) cell.note = kGmNoteRelease;
        else if (note < 254 && (note & 15) < 12) cell.note = note;
        if (instrument > 0)
          cell.instrument = uint8_t(instrument <= instrumentCount ? instrument - 1 : emptyIndex);
      }
      if (what & 64) {
        uint8_t v = next();
        if (v <= 64) cell.volume = v;
        else if (v != 255) cell.volume = 64;
      }
      if (what & 128) {
        uint8_t command = next(), info = next();
        Mapped m = s3mEffect(command, info);
        if (m.dropped) drops.add(m.dropped);
        cell.command = m.code;
        cell.argument = m.code ? m.argument : 0;
      }
      int ch = map[what & 31];
      if (ch >= 0) pat.at(row, ch) = cell;
    }
  }
  return pat;
}

}  // namespace

bool s3mDetect(const Bytes& in) {
  return in.has(44, 4) && std::memcmp(in.span(44, 4, "tag"), "SCRM", 4) == 0;
}

Model s3mRead(const Bytes& in, Drops& drops, std::vector<std::string>& notes) {
  in.need(0, 96, "S3M header");
  const int orderCount = in.u16(32, "");
  const int instrumentCount = in.u16(34, "");
  const int patternCount = in.u16(36, "");
  const uint16_t flags = in.u16(38, "");
  const uint16_t version = in.u16(40, "");
  const uint16_t sampleFormat = in.u16(42, "");
  if (orderCount == 0) throw Refusal("S3M with an empty order list");
  if (instrumentCount > 255 || patternCount > 255)
    throw Refusal("S3M with more than 255 instruments or patterns");

  Model m;
  m.playMode = kGmScreamTracker;
  m.name = in.text(0, 28);
  m.masterVolume = std::min<uint8_t>(in.u8(48, ""), 64);
  uint8_t speed = in.u8(49, ""), tempo = in.u8(50, "");
  m.initialSpeed = (speed == 0 || speed == 255) ? 6 : speed;
  m.initialTempo = tempo >= 33 ? tempo : 125;
  const bool stereo = (in.u8(51, "") & 0x80) != 0;
  const bool panTable = in.u8(53, "") == kPanTableMarker;
  if (flags & 16) m.flags |= kGmNarrowLimits;  // Amiga period limits
  // volume slides on the first tick too
  if ((flags & 64) || version == 0x1300) m.flags |= kGmFirstTickSlides;

  const size_t ordersAt = 96;
  const size_t instrumentsAt = ordersAt + size_t(orderCount);
  const size_t patternsAt = instrumentsAt + 2 * size_t(instrumentCount);
  const size_t pansAt = patternsAt + 2 * size_t(patternCount);

  // Channels 0-15 of the 32 settings carry samples (bit 7 only mutes); the rest are unused or
  // FM channels, which the image cannot play.
  std::vector<int> map(32, -1);
  int channels = 0;
  bool fmChannels = false;
  for (int c = 0; c < 32; ++c) {
    uint8_t setting = in.u8(64 + size_t(c), "");
    int kind = setting & 0x7F;
    if (kind >= 16) {
      fmChannels |= setting != 255 && kind < 32;
      continue;
    }
    map[size_t(c)] = channels++;
    int32_t pan = !stereo ? 64 : kind < 8 ? panFromNibble(3) : panFromNibble(12);
    if (panTable) {
      uint8_t p = in.u8(pansAt + size_t(c), "channel pan table");
      if (p & 0x20) pan = panFromNibble(p & 15);
      if (!stereo) pan = 64;
    }
    m.panning.push_back(pan);
  }
  if (channels == 0) throw Refusal("S3M without sample channels");
  if (fmChannels) notes.push_back("FM channels left out");
  m.channelCount = channels;

  // Orders: 254 is a marker to skip, 255 the end; numbers past the pattern count all name the
  // pattern count, where gmconvConvert adds one empty pattern.
  for (int i = 0; i < orderCount; ++i) {
    uint8_t o = in.u8(ordersAt + size_t(i), "order list");
    if (o == 254) m.orders.push_back(kGmOrderSkip);
    else if (o == 255) m.orders.push_back(kGmOrderEnd);
    else m.orders.push_back(o < patternCount ? o : uint16_t(patternCount));
  }

  const bool signedData = sampleFormat == 1;
  int adlib = 0;
  for (int i = 0; i < instrumentCount; ++i) {
    size_t para = in.u16(instrumentsAt + 2 * size_t(i), "instrument offsets");
    Instrument ins;
    if (para != 0) {
      ins.samples.push_back(readSample(in, para * 16, i, signedData, adlib));
      ins.name = ins.samples[0].name;
    } else {
      ins = emptyInstrument();
    }
    m.instruments.push_back(std::move(ins));
  }
  if (adlib) notes.push_back(std::to_string(adlib) + " FM instruments left silent");
  const int emptyIndex = instrumentCount;  // past the count: gmconvConvert adds an empty one

  for (int p = 0; p < patternCount; ++p) {
    size_t para = in.u16(patternsAt + 2 * size_t(p), "pattern offsets");
    m.patterns.push_back(readPattern(in, para * 16, p, map, channels, instrumentCount,
                                     emptyIndex, drops));
  }
  return m;
}

}  // namespace gmconv
