// Lays a gmconv::Model out as a ".gm" module image (all numbers little-endian, no padding).
#include <cstring>

#include "gm_model.h"

namespace gmconv {
namespace {

// Collects the image in memory. Every wider writer goes through u8, so numbers come out least
// significant byte first; for example, u32(0x12345678) appends 78 56 34 12.
class Out {
 public:
  void u8(uint32_t v) { bytes_.push_back(uint8_t(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void i16(int16_t v) { u16(uint16_t(v)); }
  // Each name field is exactly 32 bytes. Longer names are cut, and characters outside 32-126
  // become 0; for example, "Bass" gives four letters and 28 zero bytes.
  void name(const std::string& s) {  // 32 bytes, printable ASCII, zero padded
    for (size_t i = 0; i < 32; ++i) {
      char c = i < s.size() ? s[i] : 0;
      u8((c >= 32 && c < 127) ? uint8_t(c) : 0);
    }
  }
  void append(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
  size_t size() const { return bytes_.size(); }
  // Moves the buffer out and leaves this Out without its bytes, so call it once, at the end.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The record is four single bytes and then 12 fixed four-byte point slots, 52 bytes whatever the
// point count; unused slots are zeros.
void writeEnvelope(Out& out, const Envelope& env) {
  out.u8(uint8_t(env.points.size()));
  // Going through int8_t stores the -1 for "none" as 0xFF.
  out.u8(uint8_t(int8_t(env.sustain)));
  out.u8(uint8_t(int8_t(env.loopStart)));
  out.u8(uint8_t(int8_t(env.loopEnd)));
  for (size_t i = 0; i < 12; ++i) {
    if (i < env.points.size()) {
      out.i16(env.points[i].first);
      out.i16(env.points[i].second);
    } else {
      out.u32(0);
    }
  }
}

bool hasData(const Sample& s) { return !s.pcm.empty(); }

}  // namespace

// For example, pcm 128, 130, 127 is stored as 128, 2, 253, since 127 - 130 wraps to 253.
std::vector<uint8_t> gmDeltaEncode(const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> out(pcm.size());
  uint8_t previous = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    out[i] = uint8_t(pcm[i] - previous);  // modulo 256
    previous = pcm[i];
  }
  return out;
}

std::vector<uint8_t> gmPackRows(const Pattern& pattern) {
  std::vector<uint8_t> out;
  for (int row = 0; row < pattern.rows; ++row) {
    for (int ch = 0; ch < pattern.channels; ++ch) {
      const Cell& c = pattern.at(row, ch);
      // The channel number sits in the low bits; the other bits say which of the fields below
      // follow, in the order they are pushed.
      uint8_t flag = uint8_t(ch) & kGmFlagChannelMask;
      bool noteInstrument = c.note != kGmNoteNone || c.instrument != kGmInstrumentNone;
      if (noteInstrument) flag |= kGmFlagNote;
      if (c.volume >= 0) flag |= kGmFlagVolume;
      if (c.command != 0) flag |= kGmFlagCommand;
      // A channel with nothing to say writes no bytes, so an empty row is just its 0 terminator.
      // An argument without a command is not written.
      if ((flag & ~kGmFlagChannelMask) == 0) continue;  // nothing to say for this channel
      out.push_back(flag);
      // Note and instrument always travel as a pair; the absent one carries its "none" value.
      if (noteInstrument) {
        out.push_back(c.note);
        out.push_back(c.instrument);
      }
      if (c.volume >= 0) out.push_back(uint8_t(c.volume));
      if (c.command != 0) {
        out.push_back(c.command);
        out.push_back(c.argument);
      }
    }
    out.push_back(0);  // end of row
  }
  return out;
}

std::vector<uint8_t> gmWrite(const Model& m) {
  Out out;
  // Header, 76 bytes. The four pointer fields are left 0: the loader computes them.
  out.name(m.name);
  out.u32(m.playMode);
  out.u32(uint32_t(m.orders.size()));
  out.u32(m.restartPosition);
  out.u32(uint32_t(m.instruments.size()));
  out.u32(uint32_t(m.patterns.size()));
  out.u8(uint8_t(m.channelCount));
  out.u8(m.masterVolume);
  out.u8(m.initialSpeed);
  out.u8(m.initialTempo);
  for (int i = 0; i < 4; ++i) out.u32(0);
  out.u32(m.flags);

  for (int ch = 0; ch < m.channelCount; ++ch) out.i32(m.panning[size_t(ch)]);
  for (uint16_t order : m.orders) out.u16(order);

  for (const Instrument& ins : m.instruments) {
    out.name(ins.name);
    out.u32(uint32_t(ins.samples.size()));
    out.u32(ins.keyMap ? 1 : 0);  // presence markers; the loader replaces them
    out.u32(ins.volumeEnvelope ? 1 : 0);
    out.u32(ins.panningEnvelope ? 1 : 0);
    out.u32(ins.fadeout);
    out.u8(ins.vibratoType);
    out.u8(ins.vibratoSweep);
    out.u8(ins.vibratoDepth);
    out.u8(ins.vibratoRate);
    out.u32(1);  // register the samples with the sound device
    for (const Sample& s : ins.samples) {
      out.name(s.name);
      out.u32(0);  // handle
      out.u32(0);  // data pointer
      out.u32(uint32_t(s.pcm.size()));
      // An empty pcm gives type 0, and such a sample adds no bytes to the sample data at the end.
      out.u8(hasData(s) ? 1 : 0);
      out.u8(s.loopMode);
      out.u8(s.loop1Type);
      out.u8(s.loop2Type);
      out.u32(s.loop1Start);
      out.u32(s.loop1End);
      out.u32(s.loop2Start);
      out.u32(s.loop2End);
      out.i32(s.volume);
      out.i32(s.panning);
      out.i32(s.rateOrRelNote);
      out.i32(s.finetune);
      out.u32(0);
    }
    // These follow the sample records only when present, matching the 1/0 markers written earlier
    // for the same instrument.
    if (ins.keyMap)
      for (uint8_t k : *ins.keyMap) out.u8(k);
    if (ins.volumeEnvelope) writeEnvelope(out, *ins.volumeEnvelope);
    if (ins.panningEnvelope) writeEnvelope(out, *ins.panningEnvelope);
  }

  for (const Pattern& p : m.patterns) {
    std::vector<uint8_t> rows = gmPackRows(p);
    // The record length counts the packed rows plus the record header, which is the two u32 fields
    // written here.
    out.u32(uint32_t(rows.size() + sizeof(GmPatternHeader)));
    out.u32(uint32_t(p.rows));
    out.append(rows);
  }

  // The data follows the same instrument-then-sample order as the sample records, which carry
  // lengths but a zero data pointer.
  for (const Instrument& ins : m.instruments)
    for (const Sample& s : ins.samples)
      if (hasData(s)) out.append(gmDeltaEncode(s.pcm));
  return out.take();
}

}  // namespace gmconv
