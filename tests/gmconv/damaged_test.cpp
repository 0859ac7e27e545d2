// Damaged and unsupported input: each case must be refused with one line, never read past the
// input (the sanitizer build checks that), and random damage must give either a refusal or an
// image whose every size and count is consistent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "module_builders.h"
#include "test_support.h"

namespace {

// Small valid MOD with two patterns played through a three-entry order, one looped sample and one
// plain sample. The damage cases below cut it or patch its bytes at fixed offsets.
std::vector<uint8_t> goodMod() {
  ModSpec plan;
  plan.orders = {0, 1, 0};
  plan.patternCount = 2;
  plan.samples = {ModSampleSpec{"a", std::vector<int8_t>(64, 3), 0, 64, 4, 8},
                  ModSampleSpec{"b", std::vector<int8_t>(32, -3)}};
  plan.cells = {{0, 0, 0, 428, 1, 0xC, 0x30}, {1, 4, 3, 214, 2, 0xF, 0x05}};
  return buildMod(plan);
}

// Small valid S3M with two patterns, an order list ending in 255 and two identical looped samples
// (loop 8 to 64).
std::vector<uint8_t> goodS3m() {
  S3mSpec plan;
  plan.orders = {0, 1, 255};
  plan.patternCount = 2;
  S3mSampleSpec s;
  s.raw = std::vector<uint8_t>(64, 130);
  s.length = 64;
  s.flags = 1;
  s.loopBegin = 8;
  s.loopEnd = 64;
  plan.samples = {s, s};
  plan.cells = {{0, 0, 0, 0x40, 1, 40, 4, 0x0F}, {1, 10, 1, 0x30, 2, -1, 1, 3}};
  return buildS3m(plan);
}

// Small valid XM with two patterns of 16 and 8 rows and two instruments. Each instrument has two
// looped 16-bit samples and a volume envelope.
std::vector<uint8_t> goodXm() {
  XmSpec plan;
  plan.orders = {0, 1};
  plan.patterns = {XmPatternSpec{16}, XmPatternSpec{8}};
  XmInstrumentSpec ins;
  XmSampleSpec s;
  s.points = std::vector<int16_t>(40, 100);
  s.sixteenBit = true;
  s.loopType = 1;
  s.loopStart = 8;
  s.loopLength = 40;
  ins.samples = {s, s};
  ins.volume = {{{0, 64}, {10, 0}}, 0, 0, 1, 1};
  plan.instruments = {ins, ins};
  plan.cells = {{0, 0, 0, 49, 1, 0x40, 0xF, 3}, {1, 7, 3, 50, 2, 0, 0xA, 0x0F}};
  return buildXm(plan);
}

// Little-endian writers; put16 stores only the low 16 bits of v. Offsets are not range-checked, so
// at + 1 or at + 3 must be inside b.
void put16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, int(v & 0xFFFF));
  put16(b, at + 2, int(v >> 16));
}
// Little-endian readers matching put16 and put32; offsets must be inside b.
size_t get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
size_t get32(const std::vector<uint8_t>& b, size_t at) {
  return get16(b, at) | get16(b, at + 2) << 16;
}

// Offset of the first instrument of goodXm(): header, then the two patterns.
size_t xmFirstInstrument(const std::vector<uint8_t>& b) {
  // Skips the header by the 32-bit length stored at 60. It then skips each of the two patterns by
  // its 32-bit header length plus the 16-bit data size at offset 7 in that header. This holds only
  // for modules laid out like goodXm().
  size_t at = 60 + get32(b, 60);
  for (int p = 0; p < 2; ++p) at += get32(b, at) + get16(b, at + 7);
  return at;
}

// One refusal case: a name for the failure trace, a builder that returns the damaged bytes, and a
// substring that must appear in the error.
struct DamageCase {
  const char* what;
  std::function<std::vector<uint8_t>()> make;
  const char* expect;  // part of the error line
};

TEST(GmconvDamaged, RefusedWithOneLine) {
  // Each case starts from a good module and changes one thing. The expected text checks that the
  // refusal names the part that is wrong, not merely that conversion fails.
  const std::vector<DamageCase> cases = {
      {"empty input", [] { return std::vector<uint8_t>{}; }, "not a MOD, S3M or XM"},
      {"text", [] { std::string s(2000, 'x'); return std::vector<uint8_t>(s.begin(), s.end()); },
       "not a MOD, S3M or XM"},
      {"MOD cut in the patterns", [] { auto b = goodMod(); b.resize(1084 + 1500); return b; },
       "pattern 1"},
      {"MOD sample past the end", [] { auto b = goodMod(); b.resize(b.size() - 1); return b; },
       "sample data of instrument 2"},
      {"MOD sample length beyond the file",
       [] { auto b = goodMod(); b[20 + 30 * 1 + 22] = 0x7F; return b; }, "sample data"},
      {"MOD song length 0", [] { auto b = goodMod(); b[950] = 0; return b; }, "song length"},
      {"MOD order past 127", [] { auto b = goodMod(); b[953] = 200; return b; }, "order list"},
      {"MOD FLT8", [] { auto b = goodMod(); std::memcpy(&b[1080], "FLT8", 4); return b; }, "FLT8"},
      {"MOD 40 channels", [] { auto b = goodMod(); std::memcpy(&b[1080], "40CH", 4); return b; },
       "40 channels"},
      {"S3M cut in the header", [] { auto b = goodS3m(); b.resize(60); return b; }, "S3M header"},
      {"S3M instrument offset past the end",
       [] { auto b = goodS3m(); put16(b, 96 + 3, 0xFFFF); return b; }, "instrument 1"},
      {"S3M sample length beyond the file",
       [] { auto b = goodS3m(); size_t h = get16(b, 96 + 3) * 16; put32(b, h + 16, 1u << 20); return b; },
       "sample data of instrument 1"},
      {"S3M pattern offset past the end",
       [] { auto b = goodS3m(); put16(b, 96 + 3 + 4, 0xFFF0); return b; }, "pattern 0"},
      {"S3M without orders", [] { auto b = goodS3m(); put16(b, 32, 0); return b; }, "order list"},
      {"S3M only FM channels",
       [] { auto b = goodS3m(); for (int c = 0; c < 32; ++c) b[64 + size_t(c)] = c < 4 ? 20 : 255; return b; },
       "without sample channels"},
      {"S3M packed samples",
       [] { auto b = goodS3m(); size_t h = get16(b, 96 + 3) * 16; b[h + 30] = 1; return b; },
       "packed"},
      {"S3M order list of markers only",
       [] { auto b = goodS3m(); b[96] = 254; b[97] = 255; return b; }, "no pattern to play"},
      {"XM cut in the header", [] { auto b = goodXm(); b.resize(70); return b; }, "XM header"},
      {"XM version 1.02", [] { auto b = goodXm(); put16(b, 58, 0x0102); return b; }, "1.02"},
      {"XM song length 0", [] { auto b = goodXm(); put16(b, 64, 0); return b; }, "song length"},
      {"XM 0 channels", [] { auto b = goodXm(); put16(b, 68, 0); return b; }, "0 channels"},
      {"XM 64 channels", [] { auto b = goodXm(); put16(b, 68, 64); return b; }, "64 channels"},
      {"XM more patterns than the file holds",
       [] { auto b = goodXm(); put16(b, 70, 200); return b; }, "pattern"},
      {"XM pattern size beyond the file",
       [] { auto b = goodXm(); put16(b, 60 + get32(b, 60) + 7, 0xFFFF); return b; }, "pattern 0"},
      {"XM pattern data ending inside a row",
       [] { auto b = goodXm(); put16(b, 60 + get32(b, 60) + 7, 3); return b; }, "inside a row"},
      {"XM instrument count beyond the file",
       [] { auto b = goodXm(); put16(b, 72, 9); return b; }, "instrument 3"},
      {"XM sample length beyond the file",
       [] { auto b = goodXm(); put32(b, xmFirstInstrument(b) + 263, 1u << 24); return b; },
       "sample data of instrument 1"},
      {"XM cut in the sample data", [] { auto b = goodXm(); b.resize(b.size() - 2); return b; },
       "sample data of instrument 2"},
      {"XM ADPCM samples",
       [] { auto b = goodXm(); size_t s = xmFirstInstrument(b) + 263; b[s + 14] = 1; b[s + 17] = 0xAD; return b; },
       "ADPCM"},
      {"XM instrument header too short",
       [] { auto b = goodXm(); put32(b, xmFirstInstrument(b), 10); return b; }, "shorter"},
  };
  // SCOPED_TRACE labels every failure with the case name. The error returned by convertRefused
  // must contain c.expect.
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error = convertRefused(c.make());
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
  }
}

// Every cut of a good module loses sample data, so every prefix must be refused.
TEST(GmconvDamaged, EveryTruncationIsRefused) {
  // For each format, the complete module must first convert with at least one pattern, so the
  // refusals below cannot come from an input that is bad anyway.
  for (const auto& [name, bytes] : {std::pair{"MOD", goodMod()}, std::pair{"S3M", goodS3m()},
                                    std::pair{"XM", goodXm()}}) {
    ASSERT_FALSE(convertOk(bytes).image.patterns.empty()) << name;
    // Tries every strict prefix, from 0 bytes up to size − 1.
    for (size_t n = 0; n < bytes.size(); ++n) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
      std::string warnings, error;
      // Both conditions must hold together: the image is empty and the error text is not.
      EXPECT_TRUE(gmconvConvert(cut.data(), cut.size(), &warnings, &error).empty())
          << name << " cut to " << n << " bytes was accepted";
      EXPECT_FALSE(error.empty()) << name << " " << n;
    }
  }
}

// Random byte damage: whatever comes out must be a consistent image.
TEST(GmconvDamaged, RandomDamageGivesRefusalOrConsistentImage) {
  // The fixed seed makes every trial, and any failing one, reproducible.
  std::mt19937 rng(12345);
  for (const auto& [name, good] : {std::pair{"MOD", goodMod()}, std::pair{"S3M", goodS3m()},
                                   std::pair{"XM", goodXm()}}) {
    int accepted = 0, refused = 0;
    // 1500 trials per format, each applying 1 to 4 byte overwrites to a fresh copy of the good
    // module.
    for (int trial = 0; trial < 1500; ++trial) {
      std::vector<uint8_t> bytes = good;
      int changes = 1 + int(rng() % 4);
      for (int k = 0; k < changes; ++k) {
        // Damage the headers and tables more often than the sample data.
        size_t span = std::min<size_t>(bytes.size(), rng() % 2 ? 400 : bytes.size());
        bytes[rng() % span] = uint8_t(rng());
      }
      std::string warnings, error;
      std::vector<uint8_t> image = gmconvConvert(bytes.data(), bytes.size(), &warnings, &error);
      // A refusal must come with a non-empty error that contains no newline.
      if (image.empty()) {
        ++refused;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        continue;
      }
      ++accepted;
      Image parsed;
      std::string parseError;
      // Every accepted image must parse back. Its cells and orders are then checked against the
      // parsed counts.
      ASSERT_TRUE(parseImage(image, parsed, &parseError)) << name << " trial " << trial << ": "
                                                          << parseError;
      for (const ImagePattern& p : parsed.patterns)
        for (const auto& row : p.cells)
          for (const ImageCell& c : row) {
            // Any instrument other than kGmInstrumentNone must index an existing instrument.
            if (c.instrument != kGmInstrumentNone) {
              ASSERT_LT(size_t(c.instrument), parsed.instruments.size()) << name;
            }
          }
      for (uint16_t o : parsed.orders) {
        // Any order other than the skip and end markers must index an existing pattern.
        if (o != kGmOrderSkip && o != kGmOrderEnd) {
          ASSERT_LT(o, parsed.patterns.size()) << name;
        }
      }
      // Warnings must also stay on one line.
      EXPECT_EQ(warnings.find('\n'), std::string::npos);
    }
    // Both outcomes must occur for each format. This shows that the damage reaches the checks and
    // that some damaged modules are still accepted.
    EXPECT_GT(accepted, 0) << name;
    EXPECT_GT(refused, 0) << name;
  }
}

}  // namespace
