/*
 * Parses an XM module into ReadModule in file order: the header, then each pattern's packed cells,
 * then each instrument with its sample headers followed by their delta-coded data. Every read goes
 * through Cursor, which returns zero past the end and latches ok to false, so one check after a
 * run of reads catches a cut-short file. The size fields in the header, pattern headers and
 * instrument and sample headers decide where the next part starts, rather than the bytes actually
 * consumed. *out is written only after the whole file parses with no bytes left over.
 */
#include "xm_reader.h"

#include <cstring>

namespace {

struct Cursor {
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
  bool ok = true;

  bool need(size_t n) {
    // Checks pos against the size first, because a jump by a size field can move pos past the end
    // and the subtraction would then wrap.
    if (!ok || pos > bytes.size() || bytes.size() - pos < n) ok = false;
    return ok;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return bytes[pos++];
  }
  uint16_t u16() {
    // Little-endian. The low byte is read in its own statement so that it is read before the high
    // byte.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(u8()));
    // Always consumes n bytes, then cuts at the first NUL and strips trailing spaces. That is why
    // the signature with its trailing space compares equal to "Extended Module:".
    const size_t end = s.find('\0');
    if (end != std::string::npos) s.resize(end);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

bool fail(std::string* why, const std::string& reason) {
  *why = reason;
  return false;
}

}  // namespace

bool read_xm(const std::vector<uint8_t>& bytes, ReadModule* out, std::string* why) {
  Cursor c{bytes};
  ReadModule m;
  if (c.text(17) != "Extended Module:") return fail(why, "no XM signature");
  m.name = c.text(20);
  if (c.u8() != 0x1A) return fail(why, "no 0x1A after the name");
  m.tracker = c.text(20);
  m.version = c.u16();
  const size_t headerStart = c.pos;
  // The header size counts from the size field itself, hence the jump from headerStart below.
  const uint32_t headerSize = c.u32();
  m.songLength = c.u16();
  m.restart = c.u16();
  m.channels = c.u16();
  const uint16_t patternCount = c.u16();
  const uint16_t instrumentCount = c.u16();
  m.flags = c.u16();
  m.speed = c.u16();
  m.tempo = c.u16();
  // Always reads all 256 order bytes and keeps only the first songLength of them.
  for (int i = 0; i < 256; ++i) {
    const uint8_t o = c.u8();
    if (i < m.songLength) m.orders.push_back(o);
  }
  c.pos = headerStart + headerSize;
  if (!c.ok) return fail(why, "header cut short");

  for (int p = 0; p < patternCount; ++p) {
    const size_t start = c.pos;
    const uint32_t length = c.u32();
    if (c.u8() != 0) return fail(why, "unknown packing type");
    ReadPattern pat;
    pat.rows = c.u16();
    const uint16_t packedSize = c.u16();
    // The pattern header length also runs from its own length field; packed data follows wherever
    // it says.
    c.pos = start + length;
    if (!c.need(packedSize)) return fail(why, "pattern data cut short");
    const size_t end = c.pos + packedSize;
    pat.cells.resize(static_cast<size_t>(pat.rows) * m.channels);
    for (ReadCell& cell : pat.cells) {
      if (c.pos >= end) return fail(why, "pattern data ends before its last cell");
      const uint8_t first = c.u8();
      // The high bit marks a mask byte, whose low five bits say which of the five fields follow.
      // Otherwise the byte itself is the note, and all four remaining fields follow.
      if (first & 0x80) {
        if (first & 0x01) cell.note = c.u8();
        if (first & 0x02) cell.instrument = c.u8();
        if (first & 0x04) cell.volume = c.u8();
        if (first & 0x08) cell.effect = c.u8();
        if (first & 0x10) cell.param = c.u8();
      } else {
        cell.note = first;
        cell.instrument = c.u8();
        cell.volume = c.u8();
        cell.effect = c.u8();
        cell.param = c.u8();
      }
    }
    // The packed data must be used up exactly, not just cover every cell.
    if (c.pos != end) return fail(why, "pattern data longer than its cells");
    m.patterns.push_back(std::move(pat));
  }

  for (int i = 0; i < instrumentCount; ++i) {
    const size_t start = c.pos;
    const uint32_t size = c.u32();
    ReadInstrument ins;
    ins.name = c.text(22);
    c.u8();  // type
    const uint16_t sampleCount = c.u16();
    // 40 is used only when the instrument has no samples, because the field is absent then.
    uint32_t sampleHeaderSize = 40;
    if (sampleCount > 0) {
      sampleHeaderSize = c.u32();
      for (uint8_t& k : ins.keymap) k = c.u8();
      // The 12 volume envelope points are read in full before their count is known, which comes
      // after the panning points.
      std::array<std::array<uint16_t, 2>, 12> points{};
      for (auto& pt : points) {
        pt[0] = c.u16();
        pt[1] = c.u16();
      }
      for (int k = 0; k < 48; ++k) c.u8();  // panning envelope
      const uint8_t volumeCount = c.u8();
      c.u8();
      ins.volumeSustain = c.u8();
      ins.volumeLoopStart = c.u8();
      ins.volumeLoopEnd = c.u8();
      c.u8();
      c.u8();
      c.u8();
      ins.volumeType = c.u8();
      c.u8();
      ins.vibratoType = c.u8();
      ins.vibratoSweep = c.u8();
      ins.vibratoDepth = c.u8();
      ins.vibratoRate = c.u8();
      ins.fadeout = c.u16();
      if (volumeCount > 12) return fail(why, "more than 12 envelope points");
      ins.volumePoints.assign(points.begin(), points.begin() + volumeCount);
    }
    // Sample headers start where the instrument header size says, skipping any bytes not read
    // above.
    c.pos = start + size;
    for (int s = 0; s < sampleCount; ++s) {
      const size_t at = c.pos;
      ReadSample smp;
      const uint32_t length = c.u32();
      smp.loopStart = c.u32();
      smp.loopLength = c.u32();
      smp.volume = c.u8();
      smp.finetune = static_cast<int8_t>(c.u8());
      smp.type = c.u8();
      smp.panning = c.u8();
      smp.relativeNote = static_cast<int8_t>(c.u8());
      c.u8();
      smp.name = c.text(22);
      smp.stored.resize(length);
      // Moves by the stored sample header size, so a longer header still lines up with the next
      // one.
      c.pos = at + sampleHeaderSize;
      ins.samples.push_back(std::move(smp));
    }
    // Each instrument's sample data follows all of its sample headers, in the same order.
    for (ReadSample& smp : ins.samples) {
      if (smp.type & 0x10) return fail(why, "16-bit sample");
      if (!c.need(smp.stored.size())) return fail(why, "sample data cut short");
      if (!smp.stored.empty()) std::memcpy(smp.stored.data(), bytes.data() + c.pos, smp.stored.size());
      c.pos += smp.stored.size();
      // A running sum with wraparound: stored {0x80, 0x00, 0xFF} gives sums 0x80, 0x80, 0x7F, that
      // is −128, −128, 127.
      uint8_t sum = 0;
      for (uint8_t b : smp.stored) {
        sum = static_cast<uint8_t>(sum + b);
        smp.data.push_back(static_cast<int8_t>(sum));
      }
    }
    if (!c.ok) return fail(why, "instrument cut short");
    m.instruments.push_back(std::move(ins));
  }
  // Trailing bytes are rejected, not ignored.
  if (c.pos != bytes.size()) return fail(why, "bytes left after the last instrument");
  *out = std::move(m);
  return true;
}
