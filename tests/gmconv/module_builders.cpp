/*
 * Builds MOD, S3M and XM files in memory from the spec structs, each builder appending bytes
 * through one Writer in file order. Space for tables and fields whose values are known only later
 * is reserved first, then overwritten by offset: S3M parapointers, S3M pattern lengths, XM pattern
 * sizes and S3M sample data pointers. Multi-byte values are little-endian except the MOD sample
 * fields, which are big-endian.
 */
#include "module_builders.h"

#include <algorithm>
#include <cstring>

namespace {

// Append-only byte buffer; the put helpers overwrite bytes already written, so their offset plus
// width must be within b.
struct Writer {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(uint8_t(v)); }
  void u16(int v) {
    u8(v);
    u8(v >> 8);
  }
  // Big-endian order: 0x1234 is written as 12 34, where u16 writes 34 12.
  void u16be(int v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(int(v & 0xFFFF));
    u16(int(v >> 16));
  }
  // Writes exactly n bytes: s is cut to n, or padded with zero bytes.
  void text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(i < s.size() ? s[i] : 0);
  }
  // Only grows the buffer, zero-filling; a target at or below the current size does nothing.
  void pad(size_t to) {
    if (b.size() < to) b.resize(to, 0);
  }
  // Rounds up to a 16-byte boundary: size 70 pads to 80, and size 80 stays 80.
  void alignParagraph() { pad((b.size() + 15) & ~size_t(15)); }
  void put16(size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, int(v & 0xFFFF));
    put16(at + 2, int(v >> 16));
  }
};

}  // namespace

std::vector<uint8_t> buildMod(const ModSpec& plan) {
  Writer w;
  // An empty tag selects the 15-instrument layout, which also leaves out the tag bytes below.
  const int instruments = plan.tag.empty() ? 15 : 31;
  w.text(plan.title, 20);
  for (int i = 0; i < instruments; ++i) {
    // Instrument slots past the given samples get a default spec: empty name and no data, so
    // length 0.
    ModSampleSpec s = i < int(plan.samples.size()) ? plan.samples[size_t(i)] : ModSampleSpec{};
    w.text(s.name, 22);
    // MOD lengths count 2-byte words, so odd data loses its last byte from the length.
    w.u16be(int(s.data.size() / 2));
    w.u8(s.finetune);
    w.u8(s.volume);
    w.u16be(s.loopStartWords);
    w.u16be(s.loopLengthWords);
  }
  w.u8(int(plan.orders.size()));
  w.u8(plan.restart);
  // The order table always has 128 slots, zero-filled past the given orders.
  for (int i = 0; i < 128; ++i) w.u8(i < int(plan.orders.size()) ? plan.orders[size_t(i)] : 0);
  if (!plan.tag.empty()) w.text(plan.tag, 4);
  const size_t patternsAt = w.b.size();
  // Four bytes per cell and 64 rows: 4 channels give 1024 bytes per pattern.
  const size_t patternBytes = size_t(plan.channels) * 4 * 64;
  // Zero-fills every pattern first, so cells not listed stay empty; each listed cell must lie
  // inside patternCount, 64 rows and the channel count.
  w.pad(patternsAt + patternBytes * size_t(plan.patternCount));
  for (const ModCell& c : plan.cells) {
    uint8_t* p = &w.b[patternsAt + size_t(c.pattern) * patternBytes +
                      (size_t(c.row) * plan.channels + c.channel) * 4];
    // Sample number 0x13 with period 428 (0x1AC) packs as 11 AC, then 3 followed by the effect
    // nibble.
    p[0] = uint8_t((c.sample & 0xF0) | (c.period >> 8 & 0x0F));
    p[1] = uint8_t(c.period);
    p[2] = uint8_t((c.sample & 0x0F) << 4 | (c.effect & 0x0F));
    p[3] = uint8_t(c.param);
  }
  // Sample data follows the patterns in spec order, with no padding between samples.
  for (const ModSampleSpec& s : plan.samples)
    for (int8_t v : s.data) w.u8(v);
  return w.b;
}

std::vector<uint8_t> buildS3m(const S3mSpec& plan) {
  Writer w;
  w.text(plan.title, 28);
  w.u8(0x1A);
  w.u8(16);
  w.u16(0);
  w.u16(int(plan.orders.size()));
  w.u16(int(plan.samples.size()));
  w.u16(plan.patternCount);
  w.u16(plan.flags);
  w.u16(plan.version);
  w.u16(plan.sampleFormat);
  w.text("SCRM", 4);
  w.u8(plan.globalVolume);
  w.u8(plan.speed);
  w.u8(plan.tempo);
  w.u8(plan.masterVolume);
  w.u8(0);
  w.u8(plan.panTable ? 252 : 0);
  // Channel settings start at byte 64; the order list and both parapointer tables follow
  // unaligned.
  w.pad(64);
  for (uint8_t c : plan.channelSettings) w.u8(c);
  for (uint8_t o : plan.orders) w.u8(o);
  const size_t instrumentParas = w.b.size();
  // Zeroed slots for parapointers, patched as each sample header and pattern is placed.
  w.pad(instrumentParas + 2 * plan.samples.size());
  const size_t patternParas = w.b.size();
  w.pad(patternParas + 2 * size_t(plan.patternCount));
  if (plan.panTable)
    for (uint8_t p : *plan.panTable) w.u8(p);

  std::vector<size_t> sampleHeaders;
  for (size_t i = 0; i < plan.samples.size(); ++i) {
    const S3mSampleSpec& s = plan.samples[i];
    w.alignParagraph();
    sampleHeaders.push_back(w.b.size());
    // A parapointer is the offset divided by 16, exact because of the alignment just made.
    w.put16(instrumentParas + 2 * i, int(w.b.size() / 16));
    w.u8(s.type);
    w.text(s.name, 12);
    w.u8(0);
    w.u16(0);  // data paragraph, filled below
    w.u32(s.length);
    w.u32(s.loopBegin);
    w.u32(s.loopEnd);
    w.u8(s.volume);
    w.u8(0);
    w.u8(s.pack);
    w.u8(s.flags);
    w.u32(s.c2spd);
    // Skips 12 zero bytes before the second name field and the type signature.
    w.pad(w.b.size() + 12);
    w.text(s.name, 28);
    w.text(s.type == 1 ? "SCRS" : "SCRI", 4);
  }
  for (int p = 0; p < plan.patternCount; ++p) {
    // A skipped pattern keeps the zero its parapointer slot was given above.
    if (std::find(plan.emptyPatterns.begin(), plan.emptyPatterns.end(), p) !=
        plan.emptyPatterns.end())
      continue;
    w.alignParagraph();
    const size_t start = w.b.size();
    w.put16(patternParas + 2 * size_t(p), int(start / 16));
    w.u16(0);  // length, filled below
    size_t counted = w.b.size();
    for (int row = 0; row < 64; ++row) {
      // Snapshot before row lengthRows is written; lengthRows 64 or more takes the snapshot after
      // all rows.
      if (row == plan.lengthRows) counted = w.b.size();
      for (const S3mCell& c : plan.cells) {
        if (c.pattern != p || c.row != row) continue;
        int what = c.channel & 31;
        if (c.note >= 0) what |= 32;
        if (c.volume >= 0) what |= 64;
        // Channel 2 with a note and a command gives 2|32|128 = 162.
        if (c.command > 0) what |= 128;
        w.u8(what);
        if (c.note >= 0) {
          w.u8(c.note);
          w.u8(c.instrument);
        }
        if (c.volume >= 0) w.u8(c.volume);
        if (c.command > 0) {
          w.u8(c.command);
          w.u8(c.info);
        }
      }
      // Each row ends with a zero byte, even when empty.
      w.u8(0);
    }
    if (plan.lengthRows >= 64) counted = w.b.size();
    // Counts from the length word itself, so with lengthAdjust -2 it covers only the rows.
    w.put16(start, int(counted - start) + plan.lengthAdjust);
  }
  for (size_t i = 0; i < plan.samples.size(); ++i) {
    // A sample without raw bytes keeps data pointer 0 in its header.
    if (plan.samples[i].raw.empty()) continue;
    w.alignParagraph();
    size_t para = w.b.size() / 16;
    // The data paragraph is split: its high byte at header offset 13, its low word at 14.
    w.b[sampleHeaders[i] + 13] = uint8_t(para >> 16);
    w.put16(sampleHeaders[i] + 14, int(para & 0xFFFF));
    w.b.insert(w.b.end(), plan.samples[i].raw.begin(), plan.samples[i].raw.end());
  }
  return w.b;
}

std::vector<uint8_t> buildXm(const XmSpec& plan) {
  Writer w;
  w.text("Extended Module: ", 17);
  w.text(plan.title, 20);
  w.u8(0x1A);
  w.text("builder", 20);
  w.u16(plan.version);
  w.u32(276);
  w.u16(int(plan.orders.size()));
  w.u16(plan.restart);
  w.u16(plan.channels);
  w.u16(int(plan.patterns.size()));
  w.u16(int(plan.instruments.size()));
  w.u16(plan.flags);
  w.u16(plan.speed);
  w.u16(plan.bpm);
  // The order table always has 256 slots.
  for (int i = 0; i < 256; ++i) w.u8(i < int(plan.orders.size()) ? plan.orders[size_t(i)] : 0);

  for (size_t p = 0; p < plan.patterns.size(); ++p) {
    const int rows = plan.patterns[p].rows;
    w.u32(9);
    w.u8(0);
    w.u16(rows);
    const size_t sizeAt = w.b.size();
    w.u16(0);
    const size_t start = w.b.size();
    for (int row = 0; row < rows; ++row) {
      for (int ch = 0; ch < plan.channels; ++ch) {
        // Unlisted cells are all zeros; if several cells match, the last listed one wins.
        XmCell c{};
        for (const XmCell& x : plan.cells)
          if (x.pattern == int(p) && x.row == row && x.channel == ch) c = x;
        if (!plan.packed) {
          w.u8(c.note);
          w.u8(c.instrument);
          w.u8(c.volume);
          w.u8(c.effect);
          w.u8(c.param);
          continue;
        }
        // A cell with only a note and a parameter gives mask 0x91, followed by those two bytes.
        int mask = 0x80 | (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) |
                   (c.effect ? 8 : 0) | (c.param ? 16 : 0);
        w.u8(mask);
        if (c.note) w.u8(c.note);
        if (c.instrument) w.u8(c.instrument);
        if (c.volume) w.u8(c.volume);
        if (c.effect) w.u8(c.effect);
        if (c.param) w.u8(c.param);
      }
    }
    // Patches the packed data size, which excludes the header.
    w.put16(sizeAt, int(w.b.size() - start));
  }

  for (const XmInstrumentSpec& ins : plan.instruments) {
    const size_t start = w.b.size();
    // With samples, the fields written come to 241 bytes, so the pad below adds 22 zero bytes up
    // to 263.
    const uint32_t size = ins.samples.empty() ? 29 : 263;
    w.u32(size);
    w.text(ins.name, 22);
    w.u8(0);
    w.u16(int(ins.samples.size()));
    if (!ins.samples.empty()) {
      w.u32(40);
      for (uint8_t k : ins.keyMap) w.u8(k);
      for (const XmEnvelopeSpec* env : {&ins.volume, &ins.panning}) {
        for (size_t i = 0; i < 12; ++i) {
          w.u16(i < env->points.size() ? env->points[i].first : 0);
          w.u16(i < env->points.size() ? env->points[i].second : 0);
        }
      }
      w.u8(int(ins.volume.points.size()));
      w.u8(int(ins.panning.points.size()));
      w.u8(ins.volume.sustain);
      w.u8(ins.volume.loopStart);
      w.u8(ins.volume.loopEnd);
      w.u8(ins.panning.sustain);
      w.u8(ins.panning.loopStart);
      w.u8(ins.panning.loopEnd);
      w.u8(ins.volume.type);
      w.u8(ins.panning.type);
      w.u8(ins.vibratoType);
      w.u8(ins.vibratoSweep);
      w.u8(ins.vibratoDepth);
      w.u8(ins.vibratoRate);
      w.u16(ins.fadeout);
    }
    w.pad(start + size);
    for (const XmSampleSpec& s : ins.samples) {
      // The length is in bytes, so 16-bit samples count two per point.
      w.u32(uint32_t(s.points.size() * (s.sixteenBit ? 2 : 1)));
      w.u32(s.loopStart);
      w.u32(s.loopLength);
      w.u8(s.volume);
      w.u8(s.finetune);
      w.u8(s.loopType | (s.sixteenBit ? 16 : 0));
      w.u8(s.panning);
      w.u8(s.relativeNote);
      w.u8(s.reserved);
      w.text(s.name, 22);
    }
    // An instrument's sample data follows all of its sample headers, in the same order.
    for (const XmSampleSpec& s : ins.samples) {
      // Delta coding restarts at 0 for each sample: points 0, 5, 3 are stored as 0, 5, -2 (0xFE).
      int previous = 0;
      for (int16_t v : s.points) {
        int d = v - previous;
        previous = v;
        if (s.sixteenBit) w.u16(d & 0xFFFF);
        else w.u8(d & 0xFF);
      }
    }
  }
  return w.b;
}
