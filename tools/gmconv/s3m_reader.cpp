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

// What reading the patterns had to repair, for the one warning line.
struct PatternRepairs {
  int pastLength = 0;  // patterns whose rows run on past their length word
  int cutShort = 0;    // patterns that the end of the file cuts off
  int firstCut = -1;   // index of the first of those
};

// One pattern's packed rows into cells of the kept channels (`map`: S3M channel -> image
// channel, -1 dropped). Instruments beyond the count go to `emptyIndex`.
//
// A channel switched off in the settings (bit 7, `off`) is not heard, and its commands are
// skipped when the song plays, all but the pattern delay, which holds the whole row (as
// libopenmpt plays it): a break, jump, loop or speed there changes nothing, so only SEx is kept.
//
// The length word before the rows is not trusted: some trackers left the word itself out of it,
// so that the last row lies 2 bytes past it, and some stopped counting a row or three early. As
// the format's players do, the 64 rows are read from the file wherever they end, never past the
// end of the file; rows (and a last cell) that the file does not hold stay empty.
Pattern readPattern(const Bytes& in, size_t at, int index, const std::vector<int>& map,
                    const std::vector<bool>& off, int channels, int instrumentCount,
                    int emptyIndex, Drops& drops, PatternRepairs& repairs) {
  Pattern pat(kRows, channels);
  if (at == 0) return pat;  // no data: an empty pattern
  const std::string where = "pattern " + std::to_string(index);
  const size_t stated = in.u16(at, where.c_str());  // counts the word itself when written right
  size_t i = at + 2;
  bool cut = false;
  for (int row = 0; row < kRows && !cut; ++row) {
    for (;;) {
      if (!in.has(i, 1)) {
        cut = true;
        break;
      }
      const uint8_t what = in.u8(i++, "");
      if (what == 0) break;
      const size_t cellBytes = (what & 32 ? 2 : 0) + (what & 64 ? 1 : 0) + (what & 128 ? 2 : 0);
      if (!in.has(i, cellBytes)) {
        cut = true;
        break;
      }
      const uint8_t* p = in.span(i, cellBytes, "");
      i += cellBytes;
      const int ch = map[what & 31];
      // A row may name a channel more than once (a short pattern read on into the next one's
      // bytes). Each event sets only the fields its flag bits carry (note and instrument,
      // volume, command) and keeps the rest of what the earlier events set, as the format's
      // players do: a later volume does not undo an earlier speed command.
      Cell scratch;
      Cell& cell = ch >= 0 ? pat.at(row, ch) : scratch;
      // a switched-off channel is silent: its notes, instruments and volumes go
      const bool heard = ch >= 0 && !off[what & 31];
      if (what & 32) {
        const uint8_t note = *p++, instrument = *p++;
        if (heard) {
          cell.note = kGmNoteNone;
          if (note == 254) cell.note = kGmNoteRelease;
          else if (note < 254 && (note & 15) < 12) cell.note = note;
          cell.instrument = kGmInstrumentNone;
          if (instrument > 0)
            cell.instrument =
                uint8_t(instrument <= instrumentCount ? instrument - 1 : emptyIndex);
        }
      }
      if (what & 64) {
        const uint8_t v = *p++;
        if (heard) cell.volume = v <= 64 ? v : v != 255 ? 64 : -1;
      }
      if (what & 128) {
        const uint8_t command = *p++, info = *p++;
        Mapped m = s3mEffect(command, info);
        if (m.dropped) drops.add(m.dropped);
        if (off[what & 31] && m.code != kGmCmdPatternDelay) m.code = 0;
        cell.command = m.code;
        cell.argument = m.code ? m.argument : 0;
      }
    }
  }
  if (i - at > stated) ++repairs.pastLength;
  if (cut && repairs.cutShort++ == 0) repairs.firstCut = index;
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

  // Channels 0-15 of the 32 settings carry samples (bit 7 switches one off); the rest are unused
  // or FM channels, which the image cannot play.
  std::vector<int> map(32, -1);
  std::vector<bool> off(32, false);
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
    off[size_t(c)] = (setting & 0x80) != 0;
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

  // Orders: 254 is a marker to skip, 255 the end. A number past the pattern count names nothing
  // to play and is passed over like a marker, as the format's players do.
  for (int i = 0; i < orderCount; ++i) {
    uint8_t o = in.u8(ordersAt + size_t(i), "order list");
    if (o == 255) m.orders.push_back(kGmOrderEnd);
    else if (o == 254 || o >= patternCount) m.orders.push_back(kGmOrderSkip);
    else m.orders.push_back(o);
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

  PatternRepairs repairs;
  for (int p = 0; p < patternCount; ++p) {
    size_t para = in.u16(patternsAt + 2 * size_t(p), "pattern offsets");
    m.patterns.push_back(readPattern(in, para * 16, p, map, off, channels, instrumentCount,
                                     emptyIndex, drops, repairs));
  }
  if (repairs.pastLength)
    notes.push_back(repairs.pastLength == 1
                        ? std::string("1 pattern runs past its stated length (read to row 64)")
                        : std::to_string(repairs.pastLength) +
                              " patterns run past their stated length (read to row 64)");
  if (repairs.cutShort)
    notes.push_back("the file ends inside pattern " + std::to_string(repairs.firstCut) +
                    (repairs.cutShort > 1 ? " and " + std::to_string(repairs.cutShort - 1) + " more" : "") +
                    " (the missing rows are empty)");
  return m;
}

}  // namespace gmconv
