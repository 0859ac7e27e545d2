// XM writer: header, packed patterns, instruments with their sample headers and delta-coded data.
// All numbers little-endian.
#include "musicgen.h"

#include <cstddef>

namespace {

// 276 is everything after the first 60 bytes (17 + 20 + 1 + 20 + 2): the 4-byte size field, eight
// 2-byte fields (16 bytes) and the 256-byte order table.
constexpr size_t kHeaderSize = 276;            // counted from offset 60
// The fields written before the key map, after it and in the sample-free part add up to 167 bytes,
// so this total holds only when the key map writes 96 bytes.
constexpr size_t kInstrumentHeaderSize = 263;  // with samples; includes the size field
// 4 + 4 + 4 (length, loop start, loop length), six single bytes, then a 22-byte name.
constexpr size_t kSampleHeaderSize = 40;
// 4-byte header length, packing type byte, 2-byte row count, 2-byte packed size.
constexpr size_t kPatternHeaderSize = 9;

// Appends to a vector owned by the caller; wider values are split into bytes lowest first, so
// u16(0x0104) appends 04 then 01.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
  void u8(uint32_t v) { out_->push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // Fixed-size text field, cut or padded with `pad`.
  void text(const std::string& s, size_t size, char pad) {
    // A name of `size` characters or more is cut and gets no terminator, even when `pad` is '\0'.
    for (size_t i = 0; i < size; ++i) u8(static_cast<uint8_t>(i < s.size() ? s[i] : pad));
  }
  void zeros(size_t n) { out_->insert(out_->end(), n, 0); }
  size_t size() const { return out_->size(); }

 private:
  std::vector<uint8_t>* out_;
};

// Always returns false, so checks can end with `return fail(...)`; a null `why` just drops the
// reason.
bool fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

bool check_envelope(const XmEnvelope& e, const std::string& where, std::string* why) {
  // An empty envelope passes without looking at its sustain or loop indices; the writer then
  // leaves every envelope flag off.
  if (e.points.empty()) return true;
  const int n = static_cast<int>(e.points.size());
  if (n > 12) return fail(why, where + ": more than 12 envelope points");
  for (int i = 0; i < n; ++i) {
    if (e.points[i].value > 64) return fail(why, where + ": envelope value above 64");
    if (i > 0 && e.points[i].tick <= e.points[i - 1].tick)
      return fail(why, where + ": envelope ticks must rise");
  }
  // Only the upper bound is checked here: a negative sustain means none.
  if (e.sustain >= n) return fail(why, where + ": sustain point out of range");
  // A negative loop end means no loop, and the loop start is then not checked.
  if (e.loopEnd >= 0 && (e.loopStart < 0 || e.loopStart > e.loopEnd || e.loopEnd >= n))
    return fail(why, where + ": envelope loop out of range");
  return true;
}

// Runs before anything is written, so a module that fails leaves the caller's output untouched.
bool check_module(const XmModule& m, std::string* why) {
  if (m.channels < 1 || m.channels > 32) return fail(why, "channel count must be 1..32");
  if (m.speed < 1 || m.speed > 31) return fail(why, "speed must be 1..31");
  if (m.tempo < 32 || m.tempo > 255) return fail(why, "tempo must be 32..255");
  if (m.orders.empty() || m.orders.size() > 256) return fail(why, "song length must be 1..256");
  if (m.restart < 0 || m.restart >= static_cast<int>(m.orders.size()))
    return fail(why, "restart position past the song's end");
  if (m.patterns.empty() || m.patterns.size() > 256) return fail(why, "pattern count must be 1..256");
  if (m.instruments.size() > 128) return fail(why, "more than 128 instruments");
  for (uint8_t o : m.orders)
    if (o >= m.patterns.size()) return fail(why, "order list names a missing pattern");
  for (size_t p = 0; p < m.patterns.size(); ++p) {
    const XmPattern& pat = m.patterns[p];
    const std::string where = "pattern " + std::to_string(p);
    if (pat.rows < 1 || pat.rows > 256) return fail(why, where + ": row count must be 1..256");
    if (pat.channels != m.channels) return fail(why, where + ": channel count differs from the module's");
    if (pat.cells.size() != static_cast<size_t>(pat.rows) * pat.channels)
      return fail(why, where + ": cell count is not rows x channels");
    for (const XmCell& c : pat.cells) {
      if (c.note > kXmKeyOff) return fail(why, where + ": note above 97");
      // Instrument 0 means none, so numbers run 1..size and size itself passes.
      if (c.instrument > m.instruments.size()) return fail(why, where + ": instrument out of range");
      if (c.effect > 35) return fail(why, where + ": effect above 35");
      // Volume byte 0 is empty and 0x10-0x50 sets volume 0-64; bytes from 0x60 up pass without
      // further checks.
      if (c.volume != 0 && c.volume < 0x10) return fail(why, where + ": volume byte 1..15 is not valid");
      if (c.volume > 0x50 && c.volume < 0x60) return fail(why, where + ": volume above 64");
    }
  }
  for (size_t i = 0; i < m.instruments.size(); ++i) {
    const XmInstrument& ins = m.instruments[i];
    const std::string where = "instrument " + std::to_string(i + 1);
    if (ins.samples.size() > 16) return fail(why, where + ": more than 16 samples");
    if (ins.fadeout > 0xFFF) return fail(why, where + ": fadeout above 4095");
    for (uint8_t k : ins.keymap)
      if (!ins.samples.empty() && k >= ins.samples.size()) return fail(why, where + ": key map names a missing sample");
    if (!check_envelope(ins.volumeEnvelope, where, why)) return false;
    for (const XmSample& s : ins.samples) {
      if (s.volume > 64) return fail(why, where + ": sample volume above 64");
      // Keeps the length within the signed 32-bit range, below the u32 the header stores.
      if (s.data.size() > 0x7FFFFFFFu) return fail(why, where + ": sample too long");
      // The start is checked against the size first, so `size - loopStart` cannot wrap around
      // below zero.
      if (s.loop && (s.loopLength == 0 || s.loopStart > s.data.size() ||
                     s.loopLength > s.data.size() - s.loopStart))
        return fail(why, where + ": sample loop outside its data");
    }
  }
  return true;
}

// Packs one row-channel cell. A cell with all five fields present is stored plainly; any other
// gets a flag byte (bit 7 set, bits 0-4: note, instrument, volume, effect, parameter follow).
void write_cell(Writer& w, const XmCell& c) {
  // A zero field counts as absent. An empty cell packs to the single byte 0x80, and a cell with
  // only a note packs to 0x81 followed by the note.
  uint8_t flags = 0x80;
  if (c.note) flags |= 0x01;
  if (c.instrument) flags |= 0x02;
  if (c.volume) flags |= 0x04;
  if (c.effect) flags |= 0x08;
  if (c.param) flags |= 0x10;
  // All five present: the plain form takes five bytes instead of six. Its first byte is a note,
  // which has bit 7 clear, and that tells it apart from a flag byte.
  if (flags == 0x9F) {
    w.u8(c.note);
    w.u8(c.instrument);
    w.u8(c.volume);
    w.u8(c.effect);
    w.u8(c.param);
    return;
  }
  w.u8(flags);
  if (flags & 0x01) w.u8(c.note);
  if (flags & 0x02) w.u8(c.instrument);
  if (flags & 0x04) w.u8(c.volume);
  if (flags & 0x08) w.u8(c.effect);
  if (flags & 0x10) w.u8(c.param);
}

bool write_pattern(Writer& w, const XmPattern& p, size_t index, std::string* why) {
  std::vector<uint8_t> packed;
  Writer pw(&packed);
  // Cells go out in the order they are stored, row by row with channels inside each row, as
  // xm_cell lays them out.
  for (const XmCell& c : p.cells) write_cell(pw, c);
  // The packed size has to fit the 2-byte field written below.
  if (packed.size() > 0xFFFF) return fail(why, "pattern " + std::to_string(index) + ": packed data above 65535 bytes");
  w.u32(kPatternHeaderSize);
  w.u8(0);  // packing type
  w.u16(static_cast<uint32_t>(p.rows));
  w.u16(static_cast<uint32_t>(packed.size()));
  for (uint8_t b : packed) w.u8(b);
  return true;
}

void write_envelope_points(Writer& w, const XmEnvelope& e) {
  // Always 12 points (48 bytes), padding unused slots with zeros, so the instrument header keeps
  // its fixed size.
  for (size_t i = 0; i < 12; ++i) {
    w.u16(i < e.points.size() ? e.points[i].tick : 0);
    w.u16(i < e.points.size() ? e.points[i].value : 0);
  }
}

void write_instrument(Writer& w, const XmInstrument& ins) {
  const XmEnvelope& env = ins.volumeEnvelope;
  w.u32(kInstrumentHeaderSize);
  w.text(ins.name, 22, '\0');
  w.u8(0);  // type
  w.u16(static_cast<uint32_t>(ins.samples.size()));
  w.u32(kSampleHeaderSize);
  for (uint8_t k : ins.keymap) w.u8(k);
  write_envelope_points(w, env);
  write_envelope_points(w, XmEnvelope{});  // panning envelope: unused
  // Volume point count, then 0 for the panning envelope's count.
  w.u8(static_cast<uint32_t>(env.points.size()));
  w.u8(0);
  // Unused indices are written as 0; the type bits below say whether they apply.
  w.u8(env.sustain >= 0 ? env.sustain : 0);
  w.u8(env.loopStart >= 0 ? env.loopStart : 0);
  w.u8(env.loopEnd >= 0 ? env.loopEnd : 0);
  w.u8(0);
  w.u8(0);
  w.u8(0);
  // Bit 1: envelope on, bit 2: sustain, bit 4: loop. These are set only when points exist.
  uint8_t type = 0;
  if (!env.points.empty()) {
    type |= 1;
    if (env.sustain >= 0) type |= 2;
    if (env.loopEnd >= 0) type |= 4;
  }
  w.u8(type);
  w.u8(0);  // panning envelope type: off
  w.u8(ins.vibratoType);
  w.u8(ins.vibratoSweep);
  w.u8(ins.vibratoDepth);
  w.u8(ins.vibratoRate);
  w.u16(ins.fadeout);
  w.zeros(22);  // reserved

  for (const XmSample& s : ins.samples) {
    // Without a loop the loop fields are written as 0, so any leftover loop values are ignored.
    w.u32(static_cast<uint32_t>(s.data.size()));
    w.u32(s.loop ? s.loopStart : 0);
    w.u32(s.loop ? s.loopLength : 0);
    w.u8(s.volume);
    w.u8(static_cast<uint8_t>(s.finetune));
    w.u8(s.loop ? 1 : 0);  // 8-bit, forward loop or none
    w.u8(s.panning);
    w.u8(static_cast<uint8_t>(s.relativeNote));
    w.u8(0);  // reserved
    w.text(s.name, 22, '\0');
  }
  // Sample data: each byte is the difference to the previous sample value (the first to 0),
  // modulo 256.
  for (const XmSample& s : ins.samples) {
    // Restarts at 0 for each sample. For example, data 10, 12, 9 is written as 10, 2, 253, since 9
    // - 12 wraps to 253.
    uint8_t previous = 0;
    for (int8_t v : s.data) {
      const uint8_t value = static_cast<uint8_t>(v);
      w.u8(static_cast<uint8_t>(value - previous));
      previous = value;
    }
  }
}

}  // namespace

// The row and channel must lie inside the pattern, because the index goes straight into the cell
// vector.
XmCell& xm_cell(XmPattern& pattern, int row, int channel) {
  return pattern.cells[static_cast<size_t>(row) * pattern.channels + channel];
}

const XmCell& xm_cell(const XmPattern& pattern, int row, int channel) {
  return pattern.cells[static_cast<size_t>(row) * pattern.channels + channel];
}

// Writes the header, then every pattern in index order, then every instrument. The result goes
// into a local buffer and reaches `out` only after all steps succeed, including a packed pattern
// overflowing its size field.
bool musicgen_encode(const XmModule& m, std::vector<uint8_t>* out, std::string* why) {
  if (!check_module(m, why)) return false;
  std::vector<uint8_t> bytes;
  Writer w(&bytes);
  w.text("Extended Module: ", 17, ' ');
  w.text(m.name, 20, ' ');
  w.u8(0x1A);
  // The usual tracker field; players read it to pick the FT2 playing conventions.
  w.text("FastTracker v2.00", 20, ' ');
  // Format version 1.04, stored low byte first.
  w.u16(0x0104);
  w.u32(kHeaderSize);
  w.u16(static_cast<uint32_t>(m.orders.size()));
  w.u16(static_cast<uint32_t>(m.restart));
  w.u16(static_cast<uint32_t>(m.channels));
  w.u16(static_cast<uint32_t>(m.patterns.size()));
  w.u16(static_cast<uint32_t>(m.instruments.size()));
  // 1 selects linear frequencies, 0 the Amiga period table.
  w.u16(m.linearFrequencies ? 1 : 0);
  w.u16(static_cast<uint32_t>(m.speed));
  w.u16(static_cast<uint32_t>(m.tempo));
  // Always 256 entries, with unused positions set to 0, as counted in kHeaderSize.
  for (size_t i = 0; i < 256; ++i) w.u8(i < m.orders.size() ? m.orders[i] : 0);
  for (size_t p = 0; p < m.patterns.size(); ++p)
    if (!write_pattern(w, m.patterns[p], p, why)) return false;
  for (const XmInstrument& ins : m.instruments) write_instrument(w, ins);
  *out = std::move(bytes);
  return true;
}
