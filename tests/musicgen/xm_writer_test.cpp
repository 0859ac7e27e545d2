// The XM writer against the tests' own reader and against libopenmpt, on small modules built
// here.
#include <gtest/gtest.h>

#include <functional>
#include <libopenmpt/libopenmpt.hpp>

#include "musicgen.h"
#include "xm_reader.h"

namespace {

// 60 bytes of signature, name, 0x1A, tracker and version, plus a 276-byte header from its size
// field, make 336. Then the 9-byte pattern header (length 4, packing 1, rows 2, packed size 2)
// puts the packed size at 343..344 and the data at 345.
constexpr size_t kFirstPatternData = 336 + 9;  // file header, then the first pattern's header

// Cells that cover every combination the packing distinguishes.
const std::vector<XmCell> kCellKinds = {
    {},                          // empty
    {49, 0, 0, 0, 0},            // note only
    {0, 1, 0, 0, 0},             // instrument only
    {0, 0, 0x30, 0, 0},          // volume only
    {0, 0, 0, 10, 0},            // effect only (A00)
    {0, 0, 0, 0, 0x37},          // parameter only (arpeggio 037)
    {kXmKeyOff, 0, 0, 0, 0},     // key off
    {61, 2, 0x40, 32, 80},       // all five: stored plainly
    {1, 1, 0x10, 0, 0},          // lowest note at volume 0
    {96, 2, 0, 14, 0xC3},        // highest note with a note cut
    {0, 0, 0, kXmEffectSync, 96},
};

std::vector<int8_t> every_value() {
  std::vector<int8_t> d;
  // Steps of 37 visit every residue mod 256, so all differences wrap somewhere.
  for (int i = 0; i < 256; ++i) d.push_back(static_cast<int8_t>((i * 37) & 0xFF));
  return d;
}

XmModule small_module() {
  XmModule m;
  m.name = "writer fixture";
  m.channels = 4;
  m.speed = 5;
  m.tempo = 140;
  m.restart = 1;
  // Pattern 1 plays first and twice, so order numbers and pattern numbers differ; restart 1 points
  // into the middle.
  m.orders = {1, 0, 1};
  XmPattern p0;
  p0.rows = 64;
  p0.channels = 4;
  p0.cells.resize(64 * 4);
  xm_cell(p0, 0, 0) = {49, 1, 0x50, 0, 0};
  xm_cell(p0, 63, 3) = {kXmKeyOff, 0, 0, 13, 0};
  XmPattern p1;
  p1.rows = 5;
  p1.channels = 4;
  p1.cells.resize(5 * 4);
  // 7 is coprime to 20, so the 11 kinds land in distinct cells 0, 7, 14, 1, 8, 15, 2, 9, 16, 3, 10
  // and none overwrites another.
  for (size_t i = 0; i < kCellKinds.size(); ++i) p1.cells[i * 7 % p1.cells.size()] = kCellKinds[i];
  m.patterns = {p0, p1};

  XmInstrument a;
  a.name = "two samples";
  XmSample low;
  low.name = "every value";
  low.data = every_value();
  low.volume = 40;
  low.finetune = 100;
  low.relativeNote = 12;
  low.panning = 200;
  XmSample high;
  high.name = "looped";
  high.data = {0, 50, 100, 50, 0, -50, -100, -50};
  high.loop = true;
  high.loopStart = 2;
  high.loopLength = 6;
  a.samples = {low, high};
  // Notes 60..95 play the second sample ("looped"); all lower notes keep sample 0.
  for (int n = 60; n < 96; ++n) a.keymap[n] = 1;
  // Four points with sustain and loop on indexes 1..2, which the refusal cases below then push out
  // of range.
  a.volumeEnvelope.points = {{0, 0}, {5, 64}, {20, 32}, {40, 10}};
  a.volumeEnvelope.sustain = 1;
  a.volumeEnvelope.loopStart = 1;
  a.volumeEnvelope.loopEnd = 2;
  a.fadeout = 1234;
  a.vibratoType = 1;
  a.vibratoSweep = 2;
  a.vibratoDepth = 3;
  a.vibratoRate = 4;
  XmInstrument b;
  b.name = "plain";
  XmSample s;
  s.name = "plain sample";
  s.data = {1, 2, 3, -4};
  s.volume = 50;
  s.finetune = -70;
  s.relativeNote = -12;
  s.panning = 33;
  b.samples = {s};
  m.instruments = {a, b};
  return m;
}

std::vector<uint8_t> encode(const XmModule& m) {
  std::vector<uint8_t> bytes;
  std::string why;
  // EXPECT rather than ASSERT, so a failure still returns whatever bytes there are and the calling
  // test goes on.
  EXPECT_TRUE(musicgen_encode(m, &bytes, &why)) << why;
  return bytes;
}

TEST(XmWriter, EveryFieldReadsBack) {
  const XmModule m = small_module();
  ReadModule r;
  std::string why;
  ASSERT_TRUE(read_xm(encode(m), &r, &why)) << why;

  EXPECT_EQ(r.name, "writer fixture");
  EXPECT_EQ(r.version, 0x0104);
  EXPECT_EQ(r.songLength, 3);
  EXPECT_EQ(r.restart, 1);
  EXPECT_EQ(r.channels, 4);
  EXPECT_EQ(r.flags & 1, 1) << "linear frequencies";
  EXPECT_EQ(r.speed, 5);
  EXPECT_EQ(r.tempo, 140);
  EXPECT_EQ(r.orders, m.orders);
  ASSERT_EQ(r.patterns.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    ASSERT_EQ(r.patterns[p].rows, m.patterns[p].rows);
    for (size_t i = 0; i < m.patterns[p].cells.size(); ++i) {
      const XmCell& w = m.patterns[p].cells[i];
      // Compares all five fields at once through ReadCell's defaulted equality.
      EXPECT_EQ(r.patterns[p].cells[i], (ReadCell{w.note, w.instrument, w.volume, w.effect, w.param}))
          << "pattern " << p << " cell " << i;
    }
  }
  ASSERT_EQ(r.instruments.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const XmInstrument& w = m.instruments[i];
    const ReadInstrument& ri = r.instruments[i];
    EXPECT_EQ(ri.name, w.name);
    EXPECT_EQ(ri.keymap, w.keymap);
    EXPECT_EQ(ri.fadeout, w.fadeout);
    EXPECT_EQ(ri.vibratoType, w.vibratoType);
    EXPECT_EQ(ri.vibratoSweep, w.vibratoSweep);
    EXPECT_EQ(ri.vibratoDepth, w.vibratoDepth);
    EXPECT_EQ(ri.vibratoRate, w.vibratoRate);
    ASSERT_EQ(ri.volumePoints.size(), w.volumeEnvelope.points.size());
    for (size_t k = 0; k < ri.volumePoints.size(); ++k) {
      EXPECT_EQ(ri.volumePoints[k][0], w.volumeEnvelope.points[k].tick);
      EXPECT_EQ(ri.volumePoints[k][1], w.volumeEnvelope.points[k].value);
    }
    ASSERT_EQ(ri.samples.size(), w.samples.size());
    for (size_t s = 0; s < ri.samples.size(); ++s) {
      const XmSample& ws = w.samples[s];
      const ReadSample& rs = ri.samples[s];
      EXPECT_EQ(rs.name, ws.name);
      EXPECT_EQ(rs.data, ws.data);
      EXPECT_EQ(rs.volume, ws.volume);
      EXPECT_EQ(rs.finetune, ws.finetune);
      EXPECT_EQ(rs.relativeNote, ws.relativeNote);
      EXPECT_EQ(rs.panning, ws.panning);
      // The low two type bits are the loop type, where 1 is a forward loop. An unlooped sample
      // must read back with a zero loop start and length.
      EXPECT_EQ(rs.type & 3, ws.loop ? 1 : 0);
      EXPECT_EQ(rs.loopStart, ws.loop ? ws.loopStart : 0);
      EXPECT_EQ(rs.loopLength, ws.loop ? ws.loopLength : 0);
    }
  }
  // On, sustain and loop for the first instrument's envelope; nothing for the second.
  EXPECT_EQ(r.instruments[0].volumeType, 7);
  EXPECT_EQ(r.instruments[0].volumeSustain, 1);
  EXPECT_EQ(r.instruments[0].volumeLoopStart, 1);
  EXPECT_EQ(r.instruments[0].volumeLoopEnd, 2);
  // The second instrument has no envelope points, so its type byte must be 0.
  EXPECT_EQ(r.instruments[1].volumeType, 0);
}

// The letter a tracker shows for an XM effect number.
char effect_letter(int effect) { return static_cast<char>(effect < 10 ? '0' + effect : 'A' + effect - 10); }

TEST(XmWriter, LibopenmptReadsTheSameModule) {
  const XmModule m = small_module();
  const std::vector<uint8_t> bytes = encode(m);
  openmpt::module mod(bytes);
  EXPECT_EQ(mod.get_metadata("type"), "xm");
  EXPECT_EQ(mod.get_num_channels(), 4);
  ASSERT_EQ(mod.get_num_orders(), 3);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(mod.get_order_pattern(o), m.orders[o]);
  EXPECT_EQ(mod.get_pattern_num_rows(0), 64);
  EXPECT_EQ(mod.get_pattern_num_rows(1), 5);
  EXPECT_EQ(mod.get_num_instruments(), 2);
  // Counts samples across both instruments: two plus one.
  EXPECT_EQ(mod.get_num_samples(), 3);
  EXPECT_EQ(mod.get_current_speed(), 5);
  EXPECT_EQ(mod.get_current_tempo(), 140);
  EXPECT_EQ(mod.get_instrument_names()[0], "two samples");

  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < m.patterns[p].rows; ++row) {
      for (int ch = 0; ch < 4; ++ch) {
        const XmCell& c = xm_cell(m.patterns[p], row, ch);
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " + std::to_string(ch));
        const int note = mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_note);
        // The library keeps XM notes one octave up in its own numbering; key off is its own code.
        if (c.note == 0) {
          EXPECT_EQ(note, 0);
        } else if (c.note == kXmKeyOff) {
          EXPECT_EQ(mod.format_pattern_row_channel_command(p, row, ch, openmpt::module::command_note), "===");
        } else {
          EXPECT_EQ(note, c.note + 12);
        }
        EXPECT_EQ(mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_instrument), c.instrument);
        // The volume column bytes 0x10..0x50 set volume 0..64, and the library reports the volume
        // itself. Other volume bytes are not checked.
        if (c.volume >= 0x10 && c.volume <= 0x50) {
          EXPECT_EQ(mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_volume), c.volume - 0x10);
        }
        if (c.effect != 0) {
          const std::string shown = mod.format_pattern_row_channel_command(p, row, ch, openmpt::module::command_effect);
          // For example, effect 13 shows as 'D' and effect 14 as 'E'.
          EXPECT_EQ(shown, std::string(1, effect_letter(c.effect)));
          EXPECT_EQ(mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_parameter), c.param);
        }
      }
    }
  }
}

struct PackCase {
  const char* what;
  XmCell cell;
  std::vector<uint8_t> bytes;
};

TEST(XmWriter, CellsArePackedAsTheFormatDefines) {
  // The mask is 0x80 plus 1 note, 2 instrument, 4 volume, 8 effect, 0x10 parameter, so instrument
  // and volume give 0x86 and effect with parameter gives 0x98. All five fields take 5 plain bytes,
  // one fewer than with a mask.
  const std::vector<PackCase> cases = {
      {"empty", {}, {0x80}},
      {"note", {49, 0, 0, 0, 0}, {0x81, 49}},
      {"instrument and volume", {0, 3, 0x20, 0, 0}, {0x86, 3, 0x20}},
      {"effect with parameter", {0, 0, 0, kXmEffectSync, 80}, {0x98, 32, 80}},
      {"parameter alone", {0, 0, 0, 0, 0x37}, {0x90, 0x37}},
      {"key off", {kXmKeyOff, 0, 0, 0, 0}, {0x81, 97}},
      {"all five, stored plainly", {61, 2, 0x40, 14, 0xC3}, {61, 2, 0x40, 14, 0xC3}},
  };
  for (const PackCase& k : cases) {
    SCOPED_TRACE(k.what);
    XmModule m;
    m.channels = 1;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 1;
    m.patterns[0].channels = 1;
    m.patterns[0].cells = {k.cell};
    // Three instruments so that the instrument numbers 2 and 3 in the cases are in range.
    m.instruments.resize(3);
    const std::vector<uint8_t> out = encode(m);
    ASSERT_GE(out.size(), kFirstPatternData + k.bytes.size());
    // The packed size is the little-endian field just before the data.
    EXPECT_EQ(out[kFirstPatternData - 2] | (out[kFirstPatternData - 1] << 8), static_cast<int>(k.bytes.size()))
        << "packed size field";
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + kFirstPatternData, out.begin() + kFirstPatternData + k.bytes.size()), k.bytes);
  }
}

TEST(XmWriter, SampleDataIsStoredAsDifferences) {
  struct DeltaCase {
    std::vector<int8_t> data;
    std::vector<uint8_t> stored;
  };
  // Each stored byte is the value minus the one before, mod 256: −1 − 1 = −2 gives 0xFE, 127 −
  // (−1) = 128 gives 0x80, −128 − 127 = −255 gives 0x01, and 5 − (−128) = 133 gives 0x85. The
  // first byte is taken from 0.
  const std::vector<DeltaCase> cases = {
      {{0, 1, -1, 127, -128, 5}, {0x00, 0x01, 0xFE, 0x80, 0x01, 0x85}},
      {{-128, -128, 127}, {0x80, 0x00, 0xFF}},
      {{}, {}},
  };
  for (const DeltaCase& k : cases) {
    XmModule m = small_module();
    m.instruments[1].samples[0].data = k.data;
    ReadModule r;
    std::string why;
    ASSERT_TRUE(read_xm(encode(m), &r, &why)) << why;
    EXPECT_EQ(r.instruments[1].samples[0].stored, k.stored);
    EXPECT_EQ(r.instruments[1].samples[0].data, k.data);
  }
}

TEST(XmWriter, RefusesWhatTheFormatCannotHold) {
  // Each mutation breaks one rule of an otherwise valid small_module. Equal ticks count as falling
  // (5 after 5), and a loop of 2 + 7 runs past 8 samples.
  const std::vector<std::pair<const char*, std::function<void(XmModule&)>>> cases = {
      {"no channels", [](XmModule& m) { m.channels = 0; }},
      {"33 channels", [](XmModule& m) { m.channels = 33; }},
      {"empty order list", [](XmModule& m) { m.orders.clear(); }},
      {"order names a missing pattern", [](XmModule& m) { m.orders[2] = 2; }},
      {"restart past the end", [](XmModule& m) { m.restart = 3; }},
      {"tempo below 32", [](XmModule& m) { m.tempo = 31; }},
      {"speed 0", [](XmModule& m) { m.speed = 0; }},
      {"pattern of 0 rows", [](XmModule& m) { m.patterns[1].rows = 0; m.patterns[1].cells.clear(); }},
      {"cells do not fill the pattern", [](XmModule& m) { m.patterns[1].cells.pop_back(); }},
      {"note 98", [](XmModule& m) { m.patterns[0].cells[5].note = 98; }},
      {"instrument 3 of 2", [](XmModule& m) { m.patterns[0].cells[5].instrument = 3; }},
      {"volume byte 5", [](XmModule& m) { m.patterns[0].cells[5].volume = 5; }},
      {"volume 65", [](XmModule& m) { m.patterns[0].cells[5].volume = 0x51; }},
      {"effect 36", [](XmModule& m) { m.patterns[0].cells[5].effect = 36; }},
      {"envelope ticks fall", [](XmModule& m) { m.instruments[0].volumeEnvelope.points[2].tick = 5; }},
      {"13 envelope points",
       [](XmModule& m) {
         auto& pts = m.instruments[0].volumeEnvelope.points;
         pts.clear();
         for (uint16_t t = 0; t < 13; ++t) pts.push_back({t, 10});
       }},
      {"envelope value 65", [](XmModule& m) { m.instruments[0].volumeEnvelope.points[1].value = 65; }},
      {"sustain past the points", [](XmModule& m) { m.instruments[0].volumeEnvelope.sustain = 4; }},
      {"loop end past the points", [](XmModule& m) { m.instruments[0].volumeEnvelope.loopEnd = 4; }},
      {"key map names a missing sample", [](XmModule& m) { m.instruments[0].keymap[10] = 2; }},
      {"loop runs past the data", [](XmModule& m) { m.instruments[0].samples[1].loopLength = 7; }},
      {"empty loop", [](XmModule& m) { m.instruments[0].samples[1].loopLength = 0; }},
      {"sample volume 65", [](XmModule& m) { m.instruments[1].samples[0].volume = 65; }},
      {"fadeout 4096", [](XmModule& m) { m.instruments[1].fadeout = 4096; }},
  };
  for (const auto& [what, breakIt] : cases) {
    SCOPED_TRACE(what);
    XmModule m = small_module();
    breakIt(m);
    // Filled with known bytes so that any write by a failing encode shows up.
    std::vector<uint8_t> out = {1, 2, 3};
    std::string why;
    EXPECT_FALSE(musicgen_encode(m, &out, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "output untouched on failure";
  }
}

}  // namespace
