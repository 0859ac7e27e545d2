// What each effect of the three formats becomes in the image: one module per format holds one
// case per row; the converted rows must carry the expected code and argument, and every effect
// without a counterpart must be counted in the one warning line.
#include <gtest/gtest.h>

#include <map>

#include "module_builders.h"
#include "test_support.h"

namespace {

// One table row: the source effect and parameter, the expected command code and argument, and the
// expected warning wording when the effect is dropped.
struct EffectCase {
  int effect;
  int param;
  int code;           // expected command code (0: none)
  int argument;
  const char* drop;   // expected wording in the warning line, or null
};

// Every drop named in the table must be counted in the warning line exactly as often.
void expectDropsCounted(const std::vector<EffectCase>& cases, const std::string& warnings) {
  // Counts how often each wording occurs in the table; a wording used twice must appear as " x2".
  std::map<std::string, int> expected;
  for (const EffectCase& c : cases)
    if (c.drop) ++expected[c.drop];
  // With no drops expected, the warnings must be exactly empty.
  if (expected.empty()) {
    EXPECT_EQ(warnings, "");
    return;
  }
  EXPECT_EQ(warnings.find('\n'), std::string::npos);
  // Looks for "<wording> x<count>", for example "7xy tremolo x1".
  for (const auto& [what, count] : expected)
    EXPECT_NE(warnings.find(what + std::string(" x") + std::to_string(count)), std::string::npos)
        << what << " x" << count << " missing in: " << warnings;
}

TEST(GmconvEffects, ModEffectsMapToCodes) {
  // For 8xx, the parameter is halved with FF giving 128 (0x80 → 64, 0x40 → 32). Cxx is capped at
  // 64. Dxx keeps values up to 0x63 and turns anything larger into 0. Fxx below 0x20 is code 15,
  // from 0x20 it is code 16, and F00 gives no command. 000 also gives no command. Exy effects map
  // to codes 17 to 26 with y as the argument.
  const std::vector<EffectCase> cases = {
      {0x0, 0x37, 1, 0x37, nullptr},   {0x0, 0x00, 0, 0, nullptr},
      {0x1, 0x12, 2, 0x12, nullptr},   {0x2, 0x34, 3, 0x34, nullptr},
      {0x3, 0x08, 4, 0x08, nullptr},   {0x4, 0x46, 5, 0x46, nullptr},
      {0x5, 0x0F, 6, 0x0F, nullptr},   {0x6, 0xF0, 7, 0xF0, nullptr},
      {0x7, 0x44, 0, 0, "7xy tremolo"}, {0x8, 0x00, 9, 0, nullptr},
      {0x8, 0x80, 9, 64, nullptr},     {0x8, 0xFF, 9, 128, nullptr},
      {0x8, 0x40, 9, 32, nullptr},     {0x9, 0x10, 10, 0x10, nullptr},
      {0xA, 0x0F, 11, 0x0F, nullptr},  {0xB, 0x05, 12, 5, nullptr},
      {0xC, 0x20, 13, 0x20, nullptr},  {0xC, 0x50, 13, 64, nullptr},
      {0xD, 0x25, 14, 0x25, nullptr},  {0xD, 0x63, 14, 0x63, nullptr},
      {0xD, 0x64, 14, 0, nullptr},     {0xD, 0x70, 14, 0, nullptr},
      {0xD, 0x1A, 14, 0x1A, nullptr},  {0xE, 0x01, 0, 0, "E0x filter"},
      {0xE, 0x13, 17, 3, nullptr},     {0xE, 0x24, 18, 4, nullptr},
      {0xE, 0x31, 0, 0, "E3x glissando control"}, {0xE, 0x42, 0, 0, "E4x vibrato waveform"},
      {0xE, 0x55, 0, 0, "E5x set finetune"},      {0xE, 0x60, 19, 0, nullptr},
      {0xE, 0x63, 19, 3, nullptr},     {0xE, 0x72, 0, 0, "E7x tremolo waveform"},
      {0xE, 0x8C, 20, 12, nullptr},    {0xE, 0x93, 21, 3, nullptr},
      {0xE, 0xA2, 22, 2, nullptr},     {0xE, 0xB1, 23, 1, nullptr},
      {0xE, 0xC3, 24, 3, nullptr},     {0xE, 0xD2, 25, 2, nullptr},
      {0xE, 0xE4, 26, 4, nullptr},     {0xE, 0xF1, 0, 0, "EFx invert loop"},
      {0xF, 0x00, 0, 0, nullptr},      {0xF, 0x06, 15, 6, nullptr},
      {0xF, 0x1F, 15, 31, nullptr},    {0xF, 0x20, 16, 32, nullptr},
      {0xF, 0x7D, 16, 125, nullptr},
  };
  ModSpec plan;
  for (size_t i = 0; i < cases.size(); ++i)
    plan.cells.push_back({0, int(i), 1, 0, 0, cases[i].effect, cases[i].param});
  Converted out = convertOk(buildMod(plan));
  // All cases must land in a single pattern for the row indexing to hold.
  ASSERT_EQ(out.image.patterns.size(), 1u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const ImageCell& c = out.image.patterns[0].cells[i][1];
    EXPECT_EQ(c.command, cases[i].code) << "MOD effect " << std::hex << cases[i].effect << " "
                                        << cases[i].param;
    EXPECT_EQ(c.argument, cases[i].argument) << "MOD effect " << std::hex << cases[i].effect
                                             << " " << cases[i].param;
  }
  expectDropsCounted(cases, out.warnings);
}

TEST(GmconvEffects, S3mCommandsMapToCodes) {
  auto L = [](char letter) { return letter - 'A' + 1; };
  // S3M commands are written as letter numbers (A = 1). A00 and T00 give no command and no
  // warning, and so do C64 and C70. Txx below 0x20 is dropped as a tempo slide. Vxx is capped at
  // 64. Xxx keeps values up to 0xA4 but turns FF into 128. Command 27 is outside the letters and
  // must be reported as unknown.
  const std::vector<EffectCase> cases = {
      {L('A'), 0x06, 15, 6, nullptr},    {L('A'), 0x00, 0, 0, nullptr},
      {L('B'), 0x03, 12, 3, nullptr},    {L('C'), 0x25, 14, 0x25, nullptr},
      {L('C'), 0x00, 14, 0, nullptr},    {L('C'), 0x64, 0, 0, nullptr},
      {L('C'), 0x70, 0, 0, nullptr},     {L('D'), 0x0F, 11, 0x0F, nullptr},
      {L('D'), 0xF1, 11, 0xF1, nullptr}, {L('D'), 0x00, 11, 0, nullptr},
      {L('E'), 0x20, 3, 0x20, nullptr},  {L('E'), 0xF2, 3, 0xF2, nullptr},
      {L('F'), 0x10, 2, 0x10, nullptr},  {L('F'), 0xE3, 2, 0xE3, nullptr},
      {L('G'), 0x08, 4, 8, nullptr},     {L('H'), 0x46, 5, 0x46, nullptr},
      {L('I'), 0x23, 0, 0, "Ixy tremor"}, {L('J'), 0x37, 1, 0x37, nullptr},
      {L('K'), 0x04, 7, 4, nullptr},     {L('L'), 0x40, 6, 0x40, nullptr},
      {L('M'), 0x20, 0, 0, "Mxx channel volume"}, {L('N'), 0x11, 0, 0, "Nxy channel volume slide"},
      {L('O'), 0x80, 10, 0x80, nullptr}, {L('P'), 0x10, 0, 0, "Pxy panning slide"},
      {L('Q'), 0x13, 29, 0x13, nullptr}, {L('R'), 0x44, 0, 0, "Rxy tremolo"},
      {L('S'), 0x00, 0, 0, "S00 (repeat of an earlier S command)"},
      {L('S'), 0x12, 0, 0, "S1x glissando control"}, {L('S'), 0x21, 0, 0, "S2x set finetune"},
      {L('S'), 0x31, 0, 0, "S3x vibrato waveform"},  {L('S'), 0x8C, 20, 12, nullptr},
      {L('S'), 0xB0, 19, 0, nullptr},    {L('S'), 0xB2, 19, 2, nullptr},
      {L('S'), 0xC3, 24, 3, nullptr},    {L('S'), 0xD2, 25, 2, nullptr},
      {L('S'), 0xE4, 26, 4, nullptr},    {L('S'), 0xF1, 0, 0, "SFx funk repeat"},
      {L('T'), 0x20, 16, 0x20, nullptr}, {L('T'), 0x96, 16, 0x96, nullptr},
      {L('T'), 0x10, 0, 0, "Txx tempo slide"}, {L('T'), 0x00, 0, 0, nullptr},
      {L('U'), 0x12, 0, 0, "Uxy fine vibrato"}, {L('V'), 0x30, 27, 0x30, nullptr},
      {L('V'), 0x80, 27, 64, nullptr},   {L('W'), 0x10, 0, 0, "Wxy global volume slide"},
      {L('X'), 0x00, 9, 0, nullptr},     {L('X'), 0x40, 9, 64, nullptr},
      {L('X'), 0x80, 9, 128, nullptr},   {L('X'), 0xA4, 9, 164, nullptr},
      {L('X'), 0xFF, 9, 128, nullptr},   {L('Y'), 0x11, 0, 0, "Yxy panbrello"},
      {L('Z'), 0x50, 30, 0x50, nullptr}, {27, 0x10, 0, 0, "unknown S3M command"},
  };
  // Row i is read from pattern 0, so the table must fit in one 64-row pattern.
  ASSERT_LE(cases.size(), 64u);
  S3mSpec plan;
  for (size_t i = 0; i < cases.size(); ++i) {
    S3mCell c;
    c.row = int(i);
    c.channel = 1;
    c.command = cases[i].effect;
    c.info = cases[i].param;
    plan.cells.push_back(c);
  }
  Converted out = convertOk(buildS3m(plan));
  for (size_t i = 0; i < cases.size(); ++i) {
    const ImageCell& c = out.image.patterns[0].cells[i][1];
    // Turns the command number back into its letter for failure messages.
    char letter = char('A' + cases[i].effect - 1);
    EXPECT_EQ(c.command, cases[i].code) << letter << std::hex << cases[i].param;
    EXPECT_EQ(c.argument, cases[i].argument) << letter << std::hex << cases[i].param;
  }
  expectDropsCounted(cases, out.warnings);
}

TEST(GmconvEffects, XmEffectsMapToCodes) {
  // In XM, 8xx passes its parameter through unchanged (FF → 255), unlike MOD. E8x becomes the
  // panning code 9 with x·17, so 0x8C gives 12·17 = 204. Cxx is capped at 64, and Dxx above 0x63
  // becomes 0. Effect 16 is code 27 capped at 64. X1x and X2x split into codes 31 and 32 carrying
  // the low nibble. Effect numbers 22 and 36 are unknown.
  const std::vector<EffectCase> cases = {
      {0, 0x37, 1, 0x37, nullptr},     {1, 0x12, 2, 0x12, nullptr},
      {2, 0x34, 3, 0x34, nullptr},     {3, 0x00, 4, 0, nullptr},
      {4, 0x46, 5, 0x46, nullptr},     {5, 0x0F, 6, 0x0F, nullptr},
      {6, 0xF0, 7, 0xF0, nullptr},     {7, 0x44, 0, 0, "7xy tremolo"},
      {8, 0xFF, 9, 0xFF, nullptr},     {8, 0x80, 9, 0x80, nullptr},
      {9, 0x10, 10, 0x10, nullptr},    {10, 0x0F, 11, 0x0F, nullptr},
      {10, 0x00, 11, 0, nullptr},      {11, 0x05, 12, 5, nullptr},
      {12, 0x20, 13, 0x20, nullptr},   {12, 0x41, 13, 64, nullptr},
      {13, 0x25, 14, 0x25, nullptr},   {13, 0x64, 14, 0, nullptr},
      {13, 0x99, 14, 0, nullptr},      {14, 0x01, 0, 0, "E0x filter"},
      {14, 0x13, 17, 3, nullptr},      {14, 0x10, 17, 0, nullptr},
      {14, 0x24, 18, 4, nullptr},      {14, 0x31, 0, 0, "E3x glissando control"},
      {14, 0x42, 0, 0, "E4x vibrato waveform"}, {14, 0x55, 0, 0, "E5x set finetune"},
      {14, 0x60, 19, 0, nullptr},      {14, 0x63, 19, 3, nullptr},
      {14, 0x72, 0, 0, "E7x tremolo waveform"}, {14, 0x8C, 9, 204, nullptr},
      {14, 0x93, 21, 3, nullptr},      {14, 0xA2, 22, 2, nullptr},
      {14, 0xB1, 23, 1, nullptr},      {14, 0xC3, 24, 3, nullptr},
      {14, 0xD2, 25, 2, nullptr},      {14, 0xE4, 26, 4, nullptr},
      {14, 0xF1, 0, 0, "EFx invert loop"}, {15, 0x00, 0, 0, nullptr},
      {15, 0x06, 15, 6, nullptr},      {15, 0x1F, 15, 31, nullptr},
      {15, 0x20, 16, 32, nullptr},     {15, 0xFF, 16, 255, nullptr},
      {16, 0x30, 27, 0x30, nullptr},   {16, 0x80, 27, 64, nullptr},
      {17, 0x0F, 28, 0x0F, nullptr},   {21, 0x10, 0, 0, "Lxx set envelope position"},
      {25, 0x20, 33, 0x20, nullptr},   {27, 0x38, 29, 0x38, nullptr},
      {29, 0x11, 0, 0, "Txy tremor"},  {32, 0x50, 30, 0x50, nullptr},
      {32, 0x40, 30, 0x40, nullptr},   {33, 0x13, 31, 3, nullptr},
      {33, 0x2F, 32, 15, nullptr},     {33, 0x10, 31, 0, nullptr},
      {33, 0x35, 0, 0, "Xxy other than X1x/X2x"}, {34, 0x11, 0, 0, "Yxy panbrello"},
      {35, 0x01, 0, 0, "Zxx MIDI macro"}, {22, 0x01, 0, 0, "unknown XM effect"},
      {36, 0x01, 0, 0, "unknown XM effect"},
  };
  XmSpec plan;
  // A single pattern sized to the number of cases, so row i holds case i.
  plan.patterns = {XmPatternSpec{int(cases.size())}};
  for (size_t i = 0; i < cases.size(); ++i)
    plan.cells.push_back({0, int(i), 2, 0, 0, 0, cases[i].effect, cases[i].param});
  Converted out = convertOk(buildXm(plan));
  for (size_t i = 0; i < cases.size(); ++i) {
    const ImageCell& c = out.image.patterns[0].cells[i][2];
    EXPECT_EQ(c.command, cases[i].code) << "XM effect " << cases[i].effect << " " << std::hex
                                        << cases[i].param;
    EXPECT_EQ(c.argument, cases[i].argument) << "XM effect " << cases[i].effect << " "
                                             << std::hex << cases[i].param;
  }
  expectDropsCounted(cases, out.warnings);
}

// Kxx depends on the row's note: on its own it becomes a release, delayed by code 25.
TEST(GmconvEffects, XmKeyOffEffectBecomesReleaseNote) {
  struct Case {
    int note, param;
    int expectNote, expectCode, expectArgument;
    bool dropped;
  };
  // An empty note (0) and note 97 both become a release. A nonzero parameter adds code 25 with the
  // parameter as its argument. With note 49 the note is kept (noteByte(4, 0)), and the Kxx is
  // dropped and counted in the warning.
  const std::vector<Case> cases = {
      {0, 0x00, kGmNoteRelease, 0, 0, false},
      {0, 0x05, kGmNoteRelease, 25, 5, false},
      {97, 0x03, kGmNoteRelease, 25, 3, false},
      {49, 0x03, noteByte(4, 0), 0, 0, true},
  };
  XmSpec plan;
  for (size_t i = 0; i < cases.size(); ++i)
    plan.cells.push_back({0, int(i), 0, cases[i].note, 0, 0, 20, cases[i].param});
  Converted out = convertOk(buildXm(plan));
  for (size_t i = 0; i < cases.size(); ++i) {
    const ImageCell& c = out.image.patterns[0].cells[i][0];
    EXPECT_EQ(c.note, cases[i].expectNote) << "case " << i;
    EXPECT_EQ(c.command, cases[i].expectCode) << "case " << i;
    EXPECT_EQ(c.argument, cases[i].expectArgument) << "case " << i;
  }
  EXPECT_NE(out.warnings.find("Kxx key off on a row with a note x1"), std::string::npos)
      << out.warnings;
}

TEST(GmconvEffects, XmVolumeColumn) {
  // Pairs of volume-column byte and expected cell volume. Bytes 0x10–0x50 map to 0–64 (0x40 → 48).
  // Bytes 0x00 and 0x51–0x5F give -1. Bytes from 0x60 up pass through unchanged.
  const std::vector<std::pair<int, int>> cases = {
      {0x00, -1},   {0x10, 0},    {0x40, 48},   {0x50, 64},   {0x51, -1},  {0x5F, -1},
      {0x60, 0x60}, {0x6A, 0x6A}, {0x7F, 0x7F}, {0x85, 0x85}, {0xC8, 0xC8}, {0xFF, 0xFF},
  };
  XmSpec plan;
  for (size_t i = 0; i < cases.size(); ++i)
    plan.cells.push_back({0, int(i), 3, 0, 0, cases[i].first, 0, 0});
  Converted out = convertOk(buildXm(plan));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(out.image.patterns[0].cells[i][3].volume, cases[i].second)
        << "volume column " << std::hex << cases[i].first;
}

}  // namespace
