/*
 * Lays out ".gm" module images byte by byte in the order a loader walks them: the header, one
 * int32 panning value per channel, the uint16 order list, then each instrument record followed by
 * its sample records and any key map and envelopes, then each pattern record with its packed rows,
 * and last the delta-coded bytes of every type 1 sample. Every record is appended raw in host byte
 * order by put, so the layout follows the packed record structs exactly. Pointer fields get
 * non-zero placeholders or presence markers, since relocation fills them with real offsets.
 * LoadedModule relocates such an image over bytes it owns and releases the registrations when it
 * is destroyed.
 */
#include "module_builder.h"

#include <cstring>

namespace soundtest {

namespace {

// Appends the object's bytes as they lie in memory, in host byte order. The layout matches the
// file only because the record structs are packed.
template <class T>
void put(std::vector<uint8_t>* out, const T& value) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  out->insert(out->end(), p, p + sizeof(T));
}

}  // namespace

// Each entry becomes a flag byte followed only by the parts it has. The channel sits in the masked
// low bits, and one flag per part marks note, volume and command.
void packRow(const std::vector<TestEntry>& row, std::vector<uint8_t>* out) {
  for (const TestEntry& e : row) {
    uint8_t flag = uint8_t(e.channel & kGmFlagChannelMask);
    // Note and instrument are stored as a pair. If only one is given, the other is written as its
    // "none" byte.
    const bool hasNote = e.note >= 0 || e.instrument >= 0;
    if (hasNote) flag |= kGmFlagNote;
    if (e.volume >= 0) flag |= kGmFlagVolume;
    if (e.command >= 0) flag |= kGmFlagCommand;
    out->push_back(flag);
    if (hasNote) {
      out->push_back(uint8_t(e.note >= 0 ? e.note : kGmNoteNone));
      out->push_back(uint8_t(e.instrument >= 0 ? e.instrument : kGmInstrumentNone));
    }
    if (e.volume >= 0) out->push_back(uint8_t(e.volume));
    if (e.command >= 0) {
      out->push_back(uint8_t(e.command));
      out->push_back(uint8_t(e.arg));
    }
  }
  // The zero byte ends the row, so an empty row is this single byte.
  out->push_back(0);
}

std::vector<uint8_t> TestModule::build() const {
  std::vector<uint8_t> out;
  // Value-initialised, so the name padding and any field not set below are zero.
  GmHeader h{};
  // strncpy pads the rest of the name with zeros.
  std::strncpy(h.name, "test", sizeof h.name);
  h.playMode = playMode;
  h.songLength = uint32_t(orders.size());
  h.restartPosition = restart;
  h.instrumentCount = uint32_t(instruments.size());
  h.patternCount = uint32_t(patterns.size());
  h.channelCount = channels;
  h.masterVolume = masterVolume;
  h.initialSpeed = speed;
  h.initialTempo = tempo;
  h.panningPtr = 0x11111111;  // pointer fields hold junk in a resource
  h.orderPtr = 0x22222222;
  h.instrumentsPtr = 0x33333333;
  h.patternsPtr = 0x44444444;
  h.flags = flags;
  put(&out, h);
  // Channels past the panning vector get the mode's centre: 128 in play mode 3, 64 in the other
  // modes.
  for (int ch = 0; ch < channels; ++ch) {
    const int32_t centre = playMode == 3 ? 128 : 64;
    put(&out, ch < int(panning.size()) ? panning[ch] : centre);
  }
  for (uint16_t o : orders) put(&out, o);
  for (const TestInstrument& in : instruments) {
    GmInstrument gi{};
    std::strncpy(gi.name, "instrument", sizeof gi.name);
    gi.sampleCount = uint32_t(in.samples.size());
    // These fields only mark presence with non-zero values. Relocation replaces them with the
    // offsets of the parts that follow the sample records.
    gi.keyMapPtr = in.keyMap ? 1 : 0;
    gi.volumeEnvelopePtr = in.volumeEnvelope ? 0xDEAD : 0;
    gi.panningEnvelopePtr = in.panningEnvelope ? 7 : 0;
    gi.fadeout = in.fadeout;
    gi.vibratoType = in.vibratoType;
    gi.vibratoSweep = in.vibratoSweep;
    gi.vibratoDepth = in.vibratoDepth;
    gi.vibratoRate = in.vibratoRate;
    gi.registerSamples = in.registerSamples;
    put(&out, gi);
    for (const TestSample& s : in.samples) {
      GmSample gs{};
      gs.handle = 0xABCD;
      gs.dataPtr = 0x1234;
      // A non-zero length is stored as given, even when it differs from the data size;
      // damaged-image tests use this.
      gs.length = s.length ? s.length : uint32_t(s.data.size());
      gs.type = s.type;
      gs.loopMode = s.loopMode;
      gs.loop1Type = s.loop1Type;
      gs.loop2Type = s.loop2Type;
      gs.loop1Start = s.loop1Start;
      gs.loop1End = s.loop1End;
      gs.loop2Start = s.loop2Start;
      gs.loop2End = s.loop2End;
      gs.volume = s.volume;
      gs.panning = s.panning;
      gs.rateOrRelNote = s.rateOrRelNote;
      gs.finetune = s.finetune;
      put(&out, gs);
    }
    if (in.keyMap) {
      std::vector<uint8_t> map = *in.keyMap;
      // The key map is padded with zeros, or cut, to the fixed size the layout reserves for it.
      map.resize(kGmKeyMapSize, 0);
      out.insert(out.end(), map.begin(), map.end());
    }
    // The envelopes follow the key map, volume first and then panning; the layout walk expects
    // this order.
    if (in.volumeEnvelope) put(&out, *in.volumeEnvelope);
    if (in.panningEnvelope) put(&out, *in.panningEnvelope);
  }
  for (const TestPattern& p : patterns) {
    std::vector<uint8_t> rows;
    if (p.rawRows) {
      rows = *p.rawRows;
    } else {
      for (uint32_t r = 0; r < p.entries.size(); ++r) packRow(p.entries[r], &rows);
    }
    GmPatternHeader ph{};
    // The size counts the 8-byte pattern record as well as the rows. An empty pattern gives 8, and
    // a single empty row gives 9.
    ph.size = p.sizeOverride ? *p.sizeOverride : uint32_t(8 + rows.size());
    ph.rowCount = p.rows;
    put(&out, ph);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  // Sample data comes last, in instrument and sample order. Only type 1 samples contribute bytes.
  for (const TestInstrument& in : instruments) {
    for (const TestSample& s : in.samples) {
      if (s.type != 1) continue;
      // Each sample's running difference starts again at 0. The values {128, 129, 128, 128} become
      // 128, 1, 255, 0, with uint8_t wrap for the falls.
      uint8_t previous = 0;
      for (uint8_t v : s.data) {
        out.push_back(uint8_t(v - previous));
        previous = v;
      }
    }
  }
  return out;
}

GmEnvelope envelope(std::vector<std::pair<int, int>> points, int sustain, int loopStart,
                    int loopEnd) {
  // Zero-initialised, so unused points stay zero. At most 12 points are copied into the fixed
  // array.
  GmEnvelope e{};
  e.pointCount = uint8_t(points.size());
  e.sustainPoint = int8_t(sustain);
  e.loopStart = int8_t(loopStart);
  e.loopEnd = int8_t(loopEnd);
  for (size_t i = 0; i < points.size() && i < 12; ++i) {
    e.points[i].position = int16_t(points[i].first);
    e.points[i].value = int16_t(points[i].second);
  }
  return e;
}

TestSample constantSample(uint32_t n, uint8_t value, bool looped) {
  TestSample s;
  s.data.assign(n, value);
  if (looped) {
    s.loop1Type = 1;
    s.loop1Start = 0;
    // The loop spans the whole sample, because loop1End is the first index after the loop.
    s.loop1End = n;
  }
  return s;
}

TestModule simpleModule(uint32_t playMode, const TestSample& sample, uint32_t rows) {
  TestModule m;
  m.playMode = playMode;
  // Play mode 3 gets flags 8; the other modes get 0.
  m.flags = playMode == 3 ? 8 : 0;
  TestInstrument in;
  in.samples.push_back(sample);
  // In play mode 2 a sample whose rate field is 0 is given 8363. A rate set by the caller is kept.
  if (playMode == 2 && in.samples[0].rateOrRelNote == 0) in.samples[0].rateOrRelNote = 8363;
  m.instruments.push_back(in);
  TestPattern p;
  p.rows = rows;
  m.patterns.push_back(p);
  return m;
}

// bytes_ is declared before image_, so the buffer is in place when relocation runs over it. The
// buffer is never resized afterwards, and copying is deleted, so the image keeps pointing into
// memory this object owns.
LoadedModule::LoadedModule(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  code_ = moduleRelocate(&image_, bytes_.data(), bytes_.size(), &why_);
}

LoadedModule::~LoadedModule() {
  // Only a successful relocation (code 0) is released. A refused one has registered nothing, as
  // the damaged-image tests check.
  if (code_ == 0) moduleRelease(&image_);
}

}  // namespace soundtest
