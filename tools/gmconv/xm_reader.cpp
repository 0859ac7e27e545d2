// XM (version 1.04) into play mode 3.
#include <algorithm>
#include <cstring>

#include "convert_common.h"
#include "effect_map.h"

namespace gmconv {
namespace {

// Seventeen characters are compared, without the string's terminating zero, so the magic must
// stand at the very start of the file.
constexpr char kMagic[] = "Extended Module: ";
// In the note byte 1-96 are pitches and 97 is a key off; every other value leaves the cell without
// a note.
constexpr uint8_t kXmKeyOff = 97;
constexpr uint8_t kXmEffectKeyOff = 20;  // Kxx
// Only these first 40 bytes of each sample header are read; a stated header size of 0 is taken as
// this, and a smaller one is refused.
constexpr size_t kStandardSampleHeader = 40;

// The header's counts, which every pattern and cell needs: `instruments` is also the index just
// past the last instrument, where out-of-range instrument numbers are sent.
struct Counts {
  int instruments = 0;
  int patterns = 0;
  int channels = 0;
};

// Converts the volume column: 0x10-0x50 set 0-64, 0x60-0xFF keep their meaning in play mode 3.
int volumeColumn(uint8_t v) {
  // Set-volume range: 0x30 becomes 32, 0x50 becomes 64.
  if (v >= 0x10 && v <= 0x50) return v - 0x10;
  if (v >= 0x60) return v;
  // 0x00-0x0F and 0x51-0x5F carry nothing, so the cell keeps no volume.
  return -1;
}

Cell convertCell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param,
                 const Counts& counts, Drops& drops) {
  Cell cell;
  // The octave goes in the high nibble and the semitone in the low one: note 49 gives (48 / 12) <<
  // 4 | 48 % 12 = 0x40, and note 96 gives 7 << 4 | 11 = 0x7B.
  if (note >= 1 && note <= 96) cell.note = uint8_t(((note - 1) / 12) << 4 | (note - 1) % 12);
  else if (note == kXmKeyOff) cell.note = kGmNoteRelease;
  // Instrument numbers are 1-based; 0 leaves the cell without an instrument, and a number past the
  // count names the index just past the last instrument.
  if (instrument > 0)
    cell.instrument = uint8_t(instrument <= counts.instruments ? instrument - 1 : counts.instruments);
  cell.volume = volumeColumn(volume);
  // Kxx: a key off on tick xx. Without a note of its own the row gets a release note, delayed to
  // tick xx by code 25 when xx is not 0.
  if (effect == kXmEffectKeyOff && (cell.note == kGmNoteNone || cell.note == kGmNoteRelease)) {
    cell.note = kGmNoteRelease;
    if (param != 0) {
      cell.command = kGmCmdNoteDelay;
      cell.argument = param;
    }
    return cell;
  }
  // Effect 0 with parameter 0 is an empty effect column, so no mapping is looked up and nothing is
  // counted as dropped.
  if (effect == 0 && param == 0) return cell;
  Mapped m = xmEffect(effect, param);
  if (m.dropped) drops.add(m.dropped);
  // A code of 0 means the effect has no counterpart in play mode 3; the argument is then cleared
  // as well.
  cell.command = m.code;
  cell.argument = m.code ? m.argument : 0;
  return cell;
}

// One pattern at `at`; returns the offset just past it.
size_t readPattern(const Bytes& in, size_t at, int index, const Counts& counts, Drops& drops,
                   Model& m) {
  const std::string where = "pattern " + std::to_string(index);
  // Pattern header: the length word at 0, rows at 5 and the packed size at 7; byte 4 is not read.
  // The rows start at `at + headerLength`, so any bytes past the ninth in a longer header are
  // skipped.
  uint32_t headerLength = in.u32(at, where.c_str());
  int rows = in.u16(at + 5, where.c_str());
  size_t packedSize = in.u16(at + 7, where.c_str());
  if (headerLength < 9) throw Refusal(where + " has a header shorter than 9 bytes");
  // A row count of 0 or above 256 is taken as 64 rows.
  if (rows == 0 || rows > 256) rows = 64;
  const uint8_t* p = in.span(at + headerLength, packedSize, where.c_str());
  Pattern pat(rows, counts.channels);
  size_t i = 0;
  // Every byte is checked against the packed size, so running out in the middle of a row refuses
  // the file instead of reading on into the next pattern.
  auto next = [&]() -> uint8_t {
    if (i >= packedSize) throw Refusal(where + " ends inside a row");
    return p[i++];
  };
  // A packed size of 0 stores no data: all rows of the pattern stay empty.
  for (int row = 0; row < rows && packedSize > 0; ++row) {
    for (int ch = 0; ch < counts.channels; ++ch) {
      uint8_t b = next();
      uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
      // With bit 7 set, bits 0-4 say which of the five fields follow (0x83: note and instrument
      // only). Otherwise the byte is the note itself, and all four other fields follow.
      if (b & 0x80) {
        if (b & 1) note = next();
        if (b & 2) instrument = next();
        if (b & 4) volume = next();
        if (b & 8) effect = next();
        if (b & 16) param = next();
      } else {
        note = b;
        instrument = next();
        volume = next();
        effect = next();
        param = next();
      }
      pat.at(row, ch) = convertCell(note, instrument, volume, effect, param, counts, drops);
    }
  }
  m.patterns.push_back(std::move(pat));
  return at + headerLength + packedSize;
}

std::optional<Envelope> readEnvelope(const Bytes& in, size_t pointsAt, uint8_t count,
                                     uint8_t sustain, uint8_t loopStart, uint8_t loopEnd,
                                     uint8_t type, bool& repaired) {
  // Bit 0 of the type switches the envelope on; with it off, or with no points, the instrument has
  // no envelope.
  if (!(type & 1) || count == 0) return std::nullopt;
  if (count > 12) {
    count = 12;
    repaired = true;
  }
  Envelope env;
  int16_t last = 0;
  for (int i = 0; i < count; ++i) {
    // Each point takes 4 bytes: a position word, then a value word. The position is capped at
    // 0x7FFF to fit int16_t, and the value at 64.
    int16_t x = int16_t(std::min<uint16_t>(in.u16(pointsAt + 4 * size_t(i), ""), 0x7FFF));
    int16_t y = int16_t(std::min<uint16_t>(in.u16(pointsAt + 4 * size_t(i) + 2, ""), 64));
    if (i > 0 && x < last) {  // positions must rise
      x = last;
      repaired = true;
    }
    env.points.emplace_back(x, y);
    last = x;
  }
  // The sustain point counts only with bit 1 set and an index among the kept points; otherwise it
  // is -1.
  env.sustain = (type & 2) && sustain < count ? sustain : -1;
  // The loop needs bit 2 and 0 <= start <= end < count; otherwise the envelope keeps its default
  // loop fields.
  if ((type & 4) && loopStart <= loopEnd && loopEnd < count) {
    env.loopStart = loopStart;
    env.loopEnd = loopEnd;
  }
  return env;
}

// Holds a sample's header until its data can be read, because an instrument's data follows all of
// its headers.
struct SampleHeader {
  Sample sample;
  uint32_t byteLength = 0;
  SampleFormat format;
};

SampleHeader readSampleHeader(const Bytes& in, size_t at, const std::string& where) {
  in.need(at, kStandardSampleHeader, where.c_str());
  SampleHeader h;
  Sample& s = h.sample;
  h.byteLength = in.u32(at, "");
  uint32_t loopStart = in.u32(at + 4, "");
  uint32_t loopLength = in.u32(at + 8, "");
  s.volume = std::min<int>(in.u8(at + 12, ""), 64);
  s.finetune = int8_t(in.u8(at + 13, ""));
  uint8_t type = in.u8(at + 14, "");
  s.panning = in.u8(at + 15, "");
  s.rateOrRelNote = int8_t(in.u8(at + 16, ""));
  // Byte 17 set to 0xAD marks ADPCM packing; it is refused only for 8-bit samples (bit 4 of the
  // type clear).
  if (in.u8(at + 17, "") == 0xAD && !(type & 16))
    throw Refusal(where + ": ADPCM-packed sample data is not supported");
  s.name = in.text(at + 18, 22);
  h.format = SampleFormat{(type & 16) != 0, true, (type & 32) != 0, true};
  // Lengths in the header are in bytes and become frames here, dropping any partial frame. For a
  // 16-bit stereo sample, 1001 bytes give 250 frames (1000 bytes), and a loop start of 400 bytes
  // gives frame 100.
  const uint32_t pointBytes = (h.format.sixteenBit ? 2 : 1) * (h.format.stereo ? 2 : 1);
  const uint32_t frames = h.byteLength / pointBytes;
  h.byteLength = frames * pointBytes;
  loopStart /= pointBytes;
  loopLength /= pointBytes;
  // A release must not end an XM sample: the second loop goes on as the first (or plays to the
  // end), and the player's key off works through the envelopes and the fadeout alone.
  s.loopMode = kGmLoopReleaseToSecond;
  int loopType = type & 3;
  // A loop needs a type, a nonzero length and a start inside the sample. Type 2 becomes loop type
  // 2 and types 1 and 3 become 1; the end is clamped to the frame count. The second loop repeats
  // the first.
  if (loopType != 0 && loopLength > 0 && loopStart < frames) {
    s.loop1Type = s.loop2Type = loopType == 2 ? 2 : 1;
    s.loop1Start = s.loop2Start = loopStart;
    s.loop1End = s.loop2End = std::min<uint32_t>(frames, loopStart + loopLength);
  }
  return h;
}

// One instrument at `at` with its sample headers and data; returns the offset just past it.
size_t readInstrument(const Bytes& in, size_t at, int index, Model& m, bool& repaired) {
  const std::string where = "instrument " + std::to_string(index + 1);
  uint32_t size = in.u32(at, where.c_str());
  // The size counts from `at`, and the first sample header starts at `at + size`.
  if (size < 29) throw Refusal(where + " has a header shorter than 29 bytes");
  in.need(at, 29, where.c_str());
  Instrument ins;
  ins.name = in.text(at + 4, 22);
  int sampleCount = in.u16(at + 27, "");
  // Without samples only the header is read; the instrument is empty but keeps its name.
  if (sampleCount == 0) {
    m.instruments.push_back(emptyInstrument());
    m.instruments.back().name = ins.name;
    return at + size;
  }
  if (sampleCount > 255) throw Refusal(where + " claims " + std::to_string(sampleCount) + " samples");
  // The fields read below reach offset 240, so 241 bytes must be in the file.
  in.need(at, 241, where.c_str());
  size_t sampleHeaderSize = in.u32(at + 29, "");
  if (sampleHeaderSize == 0) sampleHeaderSize = kStandardSampleHeader;
  if (sampleHeaderSize < kStandardSampleHeader || sampleHeaderSize > (1u << 16))
    throw Refusal(where + " has a sample header size of " + std::to_string(sampleHeaderSize));

  std::array<uint8_t, kGmKeyMapSize> keyMap{};
  bool anyKey = false;
  // One sample number per key at offset 33; numbers past the sample count become 255. A map of all
  // zeros, with every key on the first sample, is left unset.
  for (int k = 0; k < kGmKeyMapSize; ++k) {
    uint8_t s = in.u8(at + 33 + size_t(k), "");
    keyMap[size_t(k)] = s < sampleCount ? s : 255;
    anyKey |= s != 0;
  }
  if (anyKey) ins.keyMap = keyMap;
  // Envelope points lie at 129 (volume) and 177 (panning), 48 bytes each. Point counts are at 225
  // and 226, sustain and loop at 227-229 and 230-232, and types at 233 and 234.
  ins.volumeEnvelope = readEnvelope(in, at + 129, in.u8(at + 225, ""), in.u8(at + 227, ""),
                                    in.u8(at + 228, ""), in.u8(at + 229, ""), in.u8(at + 233, ""),
                                    repaired);
  ins.panningEnvelope = readEnvelope(in, at + 177, in.u8(at + 226, ""), in.u8(at + 230, ""),
                                     in.u8(at + 231, ""), in.u8(at + 232, ""), in.u8(at + 234, ""),
                                     repaired);
  ins.vibratoType = in.u8(at + 235, "") & 3;
  ins.vibratoSweep = in.u8(at + 236, "");
  ins.vibratoDepth = in.u8(at + 237, "");
  ins.vibratoRate = in.u8(at + 238, "");
  ins.fadeout = uint32_t(in.u16(at + 239, "")) * 2;  // the image's fade level is twice as fine

  std::vector<SampleHeader> headers;
  // The sample headers follow the instrument header, `sampleHeaderSize` bytes apart, and only the
  // first 40 bytes of each are read.
  size_t cursor = at + size;
  for (int s = 0; s < sampleCount; ++s) {
    headers.push_back(readSampleHeader(in, cursor, where + " sample " + std::to_string(s + 1)));
    cursor += sampleHeaderSize;
  }
  // The sample data follows the last header in the same order as the headers; the cursor moves on
  // by each sample's byte length.
  for (int s = 0; s < sampleCount; ++s) {
    SampleHeader& h = headers[size_t(s)];
    const std::string what = "sample data of " + where;
    const uint8_t* raw = in.span(cursor, h.byteLength, what.c_str());
    const size_t pointBytes = (h.format.sixteenBit ? 2 : 1) * (h.format.stereo ? 2 : 1);
    h.sample.pcm = convertSamplePoints(raw, h.byteLength / pointBytes, h.format);
    cursor += h.byteLength;
    ins.samples.push_back(std::move(h.sample));
  }
  m.instruments.push_back(std::move(ins));
  // This is just past the last sample's data, where the next instrument begins.
  return cursor;
}

}  // namespace

bool xmDetect(const Bytes& in) {
  return in.has(0, 17) && std::memcmp(in.span(0, 17, "magic"), kMagic, 17) == 0;
}

Model xmRead(const Bytes& in, Drops& drops, std::vector<std::string>& notes) {
  in.need(0, 80, "XM header");
  uint16_t version = in.u16(58, "");
  // The version word is major and minor bytes: 0x0103 prints as "1.03".
  if (version < 0x0104)
    throw Refusal("XM version " + std::to_string(version >> 8) + "." +
                  std::to_string((version & 0xFF) / 10) + std::to_string((version & 0xFF) % 10) +
                  " is not supported (1.04 is)");
  // The header size counts from offset 60, so the patterns begin at `60 + headerSize`.
  const size_t headerSize = in.u32(60, "");
  const int songLength = in.u16(64, "");
  const int restart = in.u16(66, "");
  Counts counts;
  counts.channels = in.u16(68, "");
  counts.patterns = in.u16(70, "");
  counts.instruments = in.u16(72, "");
  const uint16_t flags = in.u16(74, "");
  const int speed = in.u16(76, "");
  const int bpm = in.u16(78, "");
  if (songLength == 0 || songLength > 256) throw Refusal("XM song length is not 1-256");
  if (counts.channels == 0 || counts.channels > 32)
    throw Refusal("XM with " + std::to_string(counts.channels) + " channels (1-32 supported)");
  if (counts.patterns > 256) throw Refusal("XM with more than 256 patterns");
  if (counts.instruments > 254) throw Refusal("XM with more than 254 instruments");
  // The order list starts at 80, which is 60 + 20, so the header must cover `songLength` bytes
  // past its 20th byte.
  if (headerSize < 20 + size_t(songLength))
    throw Refusal("XM header too short for its order list");

  Model m;
  m.playMode = kGmFastTracker;
  m.name = in.text(17, 20);
  m.channelCount = counts.channels;
  // Every channel starts at the centre, 128.
  m.panning.assign(size_t(counts.channels), 128);
  // A restart position past the end of the song falls back to the first order.
  m.restartPosition = restart < songLength ? uint32_t(restart) : 0;
  m.initialSpeed = uint8_t(speed >= 1 && speed <= 255 ? speed : 6);
  // The BPM is forced into 32-255, so a stored 0 becomes 32.
  m.initialTempo = uint8_t(std::clamp(bpm, 32, 255));
  // Bit 0 of the flags selects linear frequencies.
  if (flags & 1) m.flags |= kGmLinearFrequencies;
  for (int i = 0; i < songLength; ++i) {
    uint8_t o = in.u8(80 + size_t(i), "order list");
    // Numbers past the pattern count name the count, where gmconvConvert adds an empty pattern.
    m.orders.push_back(o < counts.patterns ? o : uint16_t(counts.patterns));
  }

  // Patterns and then instruments follow one another; each reader returns the offset where the
  // next one starts.
  size_t cursor = 60 + headerSize;
  for (int p = 0; p < counts.patterns; ++p) cursor = readPattern(in, cursor, p, counts, drops, m);
  bool repaired = false;
  // One `repaired` flag is shared by all envelopes, so any number of repairs gives a single note.
  for (int i = 0; i < counts.instruments; ++i) cursor = readInstrument(in, cursor, i, m, repaired);
  if (repaired) notes.push_back("envelopes with points out of order or more than 12 points repaired");
  return m;
}

}  // namespace gmconv
