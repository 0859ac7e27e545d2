// gmplay against libopenmpt on real modules shipped by Debian game packages: each module is
// converted by gmplay's built-in converter; its row timeline must equal libopenmpt's (same order
// and row sequence, each row starting within one tick), and its rendering must sound like
// libopenmpt's (loudness over time and pitch content, see audio_compare.h).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "audio_compare.h"
#include "gm_image.h"
#include "gmconv_lib.h"
#include "reference_player.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

struct RealModule {
  const char* path;
  const char* package;  // the Debian package that ships it
};
void PrintTo(const RealModule& m, std::ostream* os) { *os << m.path; }

// MODs (4 channels, 31 instruments), an S3M with 14 channels and sample panning, XMs with
// envelopes, 16-bit samples and tempos other than 125 (intro.xm 133, song12.xm 128).
// in-game-music-1_reg.mod keeps to the older tracker's effects, so its "D32" continues at row 0.
const RealModule kModules[] = {
    {"/usr/share/games/tecnoballz/musics/high-score.mod", "tecnoballz-data"},
    {"/usr/share/games/tecnoballz/musics/in-game-music-1_reg.mod", "tecnoballz-data"},
    {"/usr/share/games/tecnoballz/musics/termigator_reg-zbb.mod", "tecnoballz-data"},
    {"/usr/share/games/tecnoballz/musics/tecnoballz.mod", "tecnoballz-data"},
    {"/usr/share/sounds/gweled/autonom.s3m", "gweled"},
    {"/usr/share/games/pekka-kana-2/data/music/intro.xm", "pekka-kana-2-data"},
    {"/usr/share/games/pekka-kana-2/data/music/song05.xm", "pekka-kana-2-data"},
    {"/usr/share/games/pekka-kana-2/data/music/song12.xm", "pekka-kana-2-data"},
};

// Runs a command and returns its standard output; *status gets the exit status.
std::string capture(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int s = pclose(p);
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string gmplay() { return std::string(TAVIK_BIN_DIR) + "/gmplay"; }

class ReferenceCompare : public ::testing::TestWithParam<RealModule> {
 protected:
  void SetUp() override {
    if (!fs::exists(GetParam().path))
      GTEST_SKIP() << GetParam().path << " missing: install the Debian package "
                   << GetParam().package;
  }
};

TEST_P(ReferenceCompare, RowTimelineMatchesLibopenmpt) {
  const std::string path = GetParam().path;
  std::string error;
  std::vector<TimelineRow> ref = openmptTimeline(readWholeFile(path), kRate, &error);
  ASSERT_FALSE(ref.empty()) << error;

  int status = 0;
  std::string text = capture(gmplay() + " --once --timeline --rate " + std::to_string(kRate) +
                                 " '" + path + "' 2>/dev/null",
                             &status);
  ASSERT_EQ(status, 0) << "gmplay failed on " << path;
  std::vector<TimelineRow> got;
  ASSERT_TRUE(parseTimeline(text, got)) << "malformed timeline line from gmplay";

  const size_t n = std::min(ref.size(), got.size());
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(got[i].order == ref[i].order && got[i].row == ref[i].row)
        << "row " << i << ": gmplay plays order " << got[i].order << " row " << got[i].row
        << ", libopenmpt order " << ref[i].order << " row " << ref[i].row;
    const int64_t tick = int64_t(kRate) * 5 / (2 * ref[i].tempo);
    ASSERT_LE(std::llabs(got[i].sample - ref[i].sample), tick)
        << "order " << ref[i].order << " row " << ref[i].row << " starts at frame "
        << got[i].sample << " in gmplay, " << ref[i].sample << " in libopenmpt (one tick is "
        << tick << " frames)";
  }
  EXPECT_EQ(got.size(), ref.size()) << "gmplay played " << got.size() << " rows, libopenmpt "
                                    << ref.size() << " before the song loops";
}

TEST_P(ReferenceCompare, RenderingSoundsLikeLibopenmpt) {
  const std::string path = GetParam().path;
  std::string error;
  std::vector<float> ref = openmptRenderMono(readWholeFile(path), kRate, &error);
  ASSERT_FALSE(ref.empty()) << error;

  const fs::path wav = fs::temp_directory_path() /
                       ("gmconv-compare-" + fs::path(path).filename().string() + "-" +
                        std::to_string(::getpid()) + ".wav");
  fs::remove(wav);
  int status = 0;
  capture(gmplay() + " --once --wav '" + wav.string() + "' --rate " + std::to_string(kRate) +
              " --interp linear '" + path + "' 2>/dev/null",
          &status);
  std::vector<float> got;
  int rate = 0;
  const bool read = readWavMono(wav.string(), got, &rate);
  fs::remove(wav);
  ASSERT_EQ(status, 0) << "gmplay failed on " << path;
  ASSERT_TRUE(read) << "gmplay wrote no readable WAV";
  EXPECT_EQ(rate, kRate);
  // One playthrough each: the lengths agree within a tick or two.
  EXPECT_NEAR(double(got.size()), double(ref.size()), 0.01 * double(ref.size()));

  // Thresholds: gmplay reaches 0.87-1.0 and 0.99-1.0 on these modules, libxmp 0.84-1.0 and
  // 0.99-1.0 (termigator is the low one for both: libopenmpt plays it somewhat differently);
  // the same music transposed by a semitone falls to 0.5-0.91 spectral similarity, and a
  // one-second offset to about 0 loudness correlation.
  const double loudness = envelopeCorrelation(ref, got, kRate / 20);
  const double spectrum = spectralSimilarity(ref, got, kRate);
  EXPECT_GE(loudness, 0.85) << "loudness over time differs from libopenmpt's";
  EXPECT_GE(spectrum, 0.98) << "pitch content differs from libopenmpt's";
  RecordProperty("loudness_correlation", std::to_string(loudness));
  RecordProperty("spectral_similarity", std::to_string(spectrum));
}

std::string moduleName(const ::testing::TestParamInfo<RealModule>& info) {
  std::string name = fs::path(info.param.path).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealModules, ReferenceCompare, ::testing::ValuesIn(kModules), moduleName);

// The show's own music, as the generator writes it: it converts without a warning, keeps its light
// cues (XM Wxx) as sync commands with the same values, and plays like libopenmpt plays the XM.
TEST(ShowMusic, ConvertsAndPlaysLikeLibopenmpt) {
#ifndef GMCONV_HAVE_MUSICGEN
  GTEST_SKIP() << "the music generator (tools/musicgen) is not part of this build";
#endif
  const fs::path xm = fs::temp_directory_path() / ("gmconv-show-" + std::to_string(::getpid()) + ".xm");
  int status = 0;
  capture(std::string(TAVIK_BIN_DIR) + "/musicgen '" + xm.string() + "' 2>&1", &status);
  const std::vector<uint8_t> bytes = readWholeFile(xm.string());
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(bytes.empty());

  std::string warnings, error;
  const std::vector<uint8_t> image = gmconvConvert(bytes.data(), bytes.size(), &warnings, &error);
  ASSERT_FALSE(image.empty()) << error;
  EXPECT_EQ(warnings, "");
  Image parsed;
  ASSERT_TRUE(parseImage(image, parsed, &error)) << error;
  EXPECT_EQ(parsed.header.playMode, 3u);
  std::map<int, int> syncs;
  for (const ImagePattern& p : parsed.patterns)
    for (const auto& row : p.cells)
      for (const ImageCell& c : row)
        if (c.command == 30) ++syncs[c.argument];
  for (int cue : {80, 64, 96}) EXPECT_GT(syncs[cue], 0) << "no sync command with value " << cue;

  std::vector<TimelineRow> ref = openmptTimeline(bytes, kRate, &error);
  std::string text = capture(gmplay() + " --once --timeline --rate " + std::to_string(kRate) +
                                 " '" + xm.string() + "' 2>/dev/null",
                             &status);
  std::vector<TimelineRow> got;
  ASSERT_TRUE(parseTimeline(text, got));
  ASSERT_EQ(got.size(), ref.size());
  for (size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(got[i].order, ref[i].order) << i;
    ASSERT_EQ(got[i].row, ref[i].row) << i;
    ASSERT_LE(std::llabs(got[i].sample - ref[i].sample), int64_t(kRate) * 5 / (2 * ref[i].tempo)) << i;
  }

  const fs::path wav = xm.string() + ".wav";
  capture(gmplay() + " --once --wav '" + wav.string() + "' --rate " + std::to_string(kRate) +
              " --interp linear '" + xm.string() + "' 2>/dev/null",
          &status);
  std::vector<float> rendered;
  int rate = 0;
  const bool read = readWavMono(wav.string(), rendered, &rate);
  fs::remove(wav);
  fs::remove(xm);
  ASSERT_TRUE(read);
  std::vector<float> reference = openmptRenderMono(bytes, kRate, &error);
  EXPECT_GE(envelopeCorrelation(reference, rendered, kRate / 20), 0.85);
  EXPECT_GE(spectralSimilarity(reference, rendered, kRate), 0.98);
}

// The measures themselves: libxmp's rendering must pass them, and the reference against itself
// shifted by a second or transposed by a semitone must not.
TEST(ReferenceMeasures, SeparateRightFromWrong) {
  const RealModule m = kModules[0];
  if (!fs::exists(m.path)) GTEST_SKIP() << m.path << " missing: install " << m.package;
  std::vector<uint8_t> bytes = readWholeFile(m.path);
  std::string error;
  std::vector<float> ref = openmptRenderMono(bytes, kRate, &error);
  std::vector<float> xmp = xmpRenderMono(bytes, kRate, &error);
  ASSERT_FALSE(ref.empty());
  ASSERT_FALSE(xmp.empty());
  EXPECT_GE(envelopeCorrelation(ref, xmp, kRate / 20), 0.85);
  EXPECT_GE(spectralSimilarity(ref, xmp, kRate), 0.98);
  std::vector<float> late(ref.begin() + kRate, ref.end());
  EXPECT_LT(envelopeCorrelation(ref, late, kRate / 20), 0.5);
  std::vector<float> up;
  for (double p = 0; p + 1 < double(ref.size()); p += 1.0594630943592953) up.push_back(ref[size_t(p)]);
  EXPECT_LT(spectralSimilarity(ref, up, kRate), 0.9);
}

}  // namespace
