// gmplay as a program: the row timeline, WAV output, and one clear error line for bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "module_builder.h"

using namespace soundtest;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Per process: ctest runs the cases of this file as parallel processes.
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "gmplay_test_" + std::to_string(::getpid()) + "_" + name;
}

// env: variable settings for the program ("NAME=value ..."), or empty.
Outcome gmplay(const std::string& args, const std::string& env = "") {
  const std::string out = tempPath("stdout"), err = tempPath("stderr");
  const std::string cmd = env + " " + std::string(TAVIK_BIN_DIR) + "/gmplay " + args + " >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  return Outcome{status, slurp(out), slurp(err)};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One error line starting "gmplay: " and a failing exit status.
void expectOneErrorLine(const Outcome& r, const std::string& contains) {
  EXPECT_NE(r.status, 0);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.rfind("gmplay: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(contains), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

// A wrong command line: one error line starting "gmplay: ", then the usage, exit status 2.
void expectWrongUsage(const Outcome& r, const std::string& contains) {
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  const size_t eol = r.err.find('\n');
  ASSERT_NE(eol, std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("gmplay: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.substr(0, eol).find(contains), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("usage: gmplay", eol), eol + 1) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TestModule twoOrders() {
  TestModule m = simpleModule(2, constantSample(3000, 230, true), 6);
  m.speed = 3;
  m.orders = {0, 1};
  m.patterns.push_back(m.patterns[0]);
  m.patterns[0].entries = {{TestEntry{0, note(4, 0), 0}}, {}, {TestEntry{1, -1, -1, -1, 14, 0x02}}};
  return m;
}

}  // namespace

TEST(Gmplay, TimelineListsEveryRowWithItsStartFrame) {
  const std::string path = tempPath("timeline.gm");
  writeFile(path, twoOrders().build());
  const Outcome r = gmplay("--once --timeline --rate 22050 " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  // 22050 x 5 / 250 = 441 frames a tick, 3 ticks a row; order 0 breaks after row 2 to row 2
  std::string want;
  const int rows[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
  for (int i = 0; i < 7; ++i)
    want += std::to_string(i * 3 * 441) + " " + std::to_string(rows[i][0]) + " " + std::to_string(rows[i][1]) + "\n";
  EXPECT_EQ(r.out, want);
}

TEST(Gmplay, WavHoldsTheWholeSong) {
  const std::string path = tempPath("song.gm"), wav = tempPath("song.wav");
  writeFile(path, twoOrders().build());
  const Outcome r = gmplay("--wav " + wav + " --rate 8000 --interp cubic " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string w = slurp(wav);
  ASSERT_GE(w.size(), 44u);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(w[at])) | uint32_t(uint8_t(w[at + 1])) << 8 | uint32_t(uint8_t(w[at + 2])) << 16 |
           uint32_t(uint8_t(w[at + 3])) << 24;
  };
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 8000u);
  EXPECT_EQ(u32(22) & 0xFFFF, 2u);
  // 7 rows x 3 ticks x 160 frames, 4 bytes a frame
  const uint32_t frames = 7 * 3 * 160;
  EXPECT_EQ(u32(40), frames * 4);
  EXPECT_EQ(w.size(), 44 + size_t(frames) * 4);
  EXPECT_EQ(u32(4), 36 + frames * 4);
  bool sound = false;
  for (size_t i = 44; i < w.size(); ++i) sound = sound || w[i] != 0;
  EXPECT_TRUE(sound);
}

// Real modules (MOD, S3M, XM of Debian game packages, skipped when absent) rendered with the
// mixer's plain loops (TAVIK_SIMD=none) and with each vector level: the WAV files must be equal
// byte for byte, for every interpolation.
TEST(Gmplay, EveryInstructionSetRendersTheSameWav) {
  const char* modules[] = {"/usr/share/games/tecnoballz/musics/tecnoballz.mod",
                           "/usr/share/sounds/gweled/autonom.s3m",
                           "/usr/share/games/pekka-kana-2/data/music/bigboss.xm"};
  int played = 0;
  for (const char* module : modules) {
    if (!std::ifstream(module).good()) continue;
    ++played;
    for (const char* interp : {"linear", "cubic", "sinc"}) {
      std::string plain;
      for (const char* level : {"none", "sse2", "avx2"}) {
        const std::string wav = tempPath(std::string(level) + ".wav");
        const Outcome r = gmplay(std::string("--seconds 25 --interp ") + interp + " --wav " + wav +
                                 " " + module, std::string("TAVIK_SIMD=") + level);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string w = slurp(wav);
        ASSERT_GT(w.size(), 44u + 4u * 44100u) << module;
        if (plain.empty()) plain = w;
        else EXPECT_TRUE(w == plain) << module << ", " << interp << ": " << level << " differs from none";
      }
    }
  }
  if (played == 0) GTEST_SKIP() << "no Debian game modules installed";
}

// On the device (SDL's disk driver, paced in real time) the buffer size reaches the output: the
// counters' latency is one buffer, 8192 frames unless --buffer says otherwise.
TEST(Gmplay, DeviceBufferSetsTheLatency) {
  const std::string song = tempPath("device.gm"), stats = tempPath("device.stats");
  writeFile(song, twoOrders().build());
  const std::string env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null";
  struct Case {
    const char* option;
    const char* latency;
  };
  for (const Case& c : {Case{"", "latency_ms=186"}, Case{"--buffer 512 ", "latency_ms=12"}}) {
    SCOPED_TRACE(c.option);
    std::remove(stats.c_str());
    const Outcome r = gmplay(std::string(c.option) + "--seconds 1 --stats " + stats + " " + song, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = slurp(stats);
    EXPECT_EQ(line.rfind("frames=0 skipped=0 underruns=", 0), 0u) << line;
    EXPECT_NE(line.find(c.latency), std::string::npos) << line;
  }
}

TEST(Gmplay, BadInputGivesOneLine) {
  const std::string good = tempPath("good.gm"), damaged = tempPath("damaged.gm");
  std::vector<uint8_t> bytes = twoOrders().build();
  writeFile(good, bytes);
  bytes.resize(bytes.size() - 100);
  writeFile(damaged, bytes);
  writeFile(tempPath("empty.gm"), {});
  expectWrongUsage(gmplay(""), "no input file");
  expectOneErrorLine(gmplay(tempPath("absent.gm")), "cannot read");
  expectOneErrorLine(gmplay("--once --timeline " + damaged), "runs past the image's end");
  expectOneErrorLine(gmplay("--once --timeline " + tempPath("empty.gm")), "shorter than its header");
  expectWrongUsage(gmplay("--rate 100 " + good), "--rate");
  expectWrongUsage(gmplay("--interp best " + good), "--interp");
  expectWrongUsage(gmplay("--buffer 32 " + good), "--buffer");
  expectWrongUsage(gmplay("--buffer 40000 " + good), "--buffer");
  expectWrongUsage(gmplay(good + " " + good), "more than one input file");
  expectWrongUsage(gmplay("--bogus " + good), "unknown option");
  expectOneErrorLine(gmplay("--timeline --wav " + testing::TempDir() + "no/such/dir/x.wav " + good),
                     "cannot create");
}
