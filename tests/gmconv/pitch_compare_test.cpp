// Pitch against libopenmpt on modules built in code: one sine-wave voice plays a melody through
// instruments that differ in finetune, C4 rate, relative note and sample width, then slides. The
// strongest frequency of every block of gmplay's rendering must agree with libopenmpt's within
// 8 cents (a finetune step is 12.5), which checks how gmconv carries notes, finetunes, rates and
// relative notes into the three play modes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "audio_compare.h"
#include "gm_image.h"
#include "module_builders.h"
#include "reference_player.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 16;  // points per sine cycle; 4 cycles per looped sample

std::vector<int16_t> sine(int amplitude) {
  std::vector<int16_t> s(4 * kPeriod);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * double(i) / kPeriod)));
  return s;
}

// MOD: instruments with finetune 0, +3 and -3; the melody, then a slide up and one down.
std::vector<uint8_t> modMelody(int finetuneShift) {
  ModSpec plan;
  for (int ft : {0, 3, 13}) {
    ModSampleSpec s;
    for (int16_t v : sine(100)) s.data.push_back(int8_t(v));
    s.finetune = (ft + finetuneShift) & 15;
    s.loopStartWords = 0;
    s.loopLengthWords = int(s.data.size() / 2);
    plan.samples.push_back(s);
  }
  const int periods[] = {428, 339, 285, 214, 240, 320, 254, 381, 302, 226};
  for (int i = 0; i < 10; ++i) plan.cells.push_back({0, 4 * i, 0, periods[i], 1 + i % 3});
  plan.cells.push_back({0, 40, 0, 0, 0, 0x1, 0x02});
  for (int row = 41; row < 48; ++row) plan.cells.push_back({0, row, 0, 0, 0, 0x1, 0x02});
  plan.cells.push_back({0, 48, 0, 404, 2});
  for (int row = 49; row < 56; ++row) plan.cells.push_back({0, row, 0, 0, 0, 0x2, 0x03});
  plan.cells.push_back({0, 1, 3, 0, 0, 0xE, 0x10});  // a later-tracker effect, nothing else
  return buildMod(plan);
}

// S3M: instruments with C4 rates 8363, 10000 and 6000 Hz over several octaves.
std::vector<uint8_t> s3mMelody(int rateShift) {
  S3mSpec plan;
  for (uint32_t rate : {8363u, 10000u, 6000u}) {
    S3mSampleSpec s;
    for (int16_t v : sine(100)) s.raw.push_back(uint8_t(v + 128));
    s.length = uint32_t(s.raw.size());
    s.flags = 1;
    s.loopBegin = 0;
    s.loopEnd = s.length;
    s.c2spd = uint32_t(std::lround(rate * std::pow(2.0, rateShift / 1200.0)));
    plan.samples.push_back(s);
  }
  const int notes[] = {0x40, 0x44, 0x47, 0x50, 0x49, 0x45, 0x3B, 0x52, 0x4A, 0x34};
  for (int i = 0; i < 10; ++i) plan.cells.push_back({0, 4 * i, 0, notes[i], 1 + i % 3, -1, 0, 0});
  for (int row = 40; row < 48; ++row) plan.cells.push_back({0, row, 0, -1, 0, -1, 'F' - 'A' + 1, 0x03});
  plan.cells.push_back({0, 48, 0, 0x47, 1, -1, 0, 0});
  for (int row = 49; row < 56; ++row) plan.cells.push_back({0, row, 0, -1, 0, -1, 'E' - 'A' + 1, 0x02});
  return buildS3m(plan);
}

// XM: relative notes and finetunes of both signs, one 16-bit instrument; linear or Amiga
// frequencies.
std::vector<uint8_t> xmMelody(bool linear, int finetuneShift) {
  XmSpec plan;
  plan.flags = linear ? 1 : 0;
  struct Voice {
    int relative, finetune;
    bool sixteenBit;
  };
  for (Voice v : {Voice{0, 0, false}, Voice{7, -64, false}, Voice{-12, 50, true}, Voice{3, 100, false}}) {
    XmInstrumentSpec ins;
    XmSampleSpec s;
    s.sixteenBit = v.sixteenBit;
    s.points = sine(v.sixteenBit ? 25000 : 100);
    s.loopType = 1;
    s.loopStart = 0;
    s.loopLength = uint32_t(s.points.size() * (v.sixteenBit ? 2 : 1));
    s.relativeNote = v.relative;
    s.finetune = std::clamp(v.finetune + finetuneShift, -128, 127);
    ins.samples = {s};
    plan.instruments.push_back(ins);
  }
  const int notes[] = {49, 53, 56, 61, 58, 51, 44, 63, 47, 54};
  for (int i = 0; i < 10; ++i) plan.cells.push_back({0, 4 * i, 0, notes[i], 1 + i % 4, 0, 0, 0});
  for (int row = 40; row < 48; ++row) plan.cells.push_back({0, row, 0, 0, 0, 0, 0x1, 0x03});
  plan.cells.push_back({0, 48, 0, 56, 2, 0, 0, 0});
  for (int row = 49; row < 56; ++row) plan.cells.push_back({0, row, 0, 0, 0, 0, 0x2, 0x02});
  return buildXm(plan);
}

struct PitchCase {
  const char* name;
  std::function<std::vector<uint8_t>(int)> build;  // argument: a detuning, for the control
  int detune;  // finetune steps (MOD: 1/8 semitone, XM: 1/128 semitone) or cents (S3M)
};

const std::vector<PitchCase>& cases() {
  static const std::vector<PitchCase> all = {
      {"mod", modMelody, 1},
      {"s3m", s3mMelody, 15},
      {"xm_linear", [](int d) { return xmMelody(true, d); }, 16},
      {"xm_amiga", [](int d) { return xmMelody(false, d); }, 16},
  };
  return all;
}

std::vector<float> gmplayRender(const std::vector<uint8_t>& bytes, const std::string& name) {
  const fs::path in = fs::temp_directory_path() / ("gmconv-pitch-" + name + "-" + std::to_string(getpid()));
  const fs::path wav = in.string() + ".wav";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::string command = std::string(TAVIK_BIN_DIR) + "/gmplay --once --interp linear --rate " +
                              std::to_string(kRate) + " --wav '" + wav.string() + "' '" +
                              in.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::vector<float> out;
  int rate = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) readWavMono(wav.string(), out, &rate);
  fs::remove(in);
  fs::remove(wav);
  return out;
}

class PitchCompare : public ::testing::TestWithParam<size_t> {};

TEST_P(PitchCompare, FollowsLibopenmpt) {
  const PitchCase& c = cases()[GetParam()];
  const std::vector<uint8_t> bytes = c.build(0);
  std::string error;
  const std::vector<float> ref = openmptRenderMono(bytes, kRate, &error);
  ASSERT_FALSE(ref.empty()) << error;
  const std::vector<float> got = gmplayRender(bytes, c.name);
  ASSERT_FALSE(got.empty()) << "gmplay did not render " << c.name;

  int blocks = 0;
  const double agreement = pitchAgreement(ref, got, kRate, 8.0, &blocks);
  EXPECT_GE(blocks, 30);
  EXPECT_GE(agreement, 0.9) << c.name << ": " << blocks << " blocks compared";

  // The measure notices a detuning by one finetune step (or 15 cents).
  const std::vector<float> detuned = openmptRenderMono(c.build(c.detune), kRate, &error);
  EXPECT_LT(pitchAgreement(ref, detuned, kRate, 8.0, &blocks), 0.5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Built, PitchCompare, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(cases()[info.param].name);
                         });

}  // namespace
