// The whole show as a program: on the virtual clock and offscreen through showMain (the runner
// writes a frame log), it prints the start-up and shutdown lines, reaches every phase in order at
// its positions with one frame per retrace, gives the same frames on every run, and ends on a key
// where the key arrives. Damaged or missing data ends `demo` with one "Error: " line and 255.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "res/res.h"

namespace {

using test_support::lines;
using test_support::readFile;
using test_support::RunResult;
using test_support::runIn;
using test_support::TempDir;

const std::string kBinDir = TAVIK_BIN_DIR;
const std::string kRunner = CORE_SHOW_RUNNER;

bool contentBuilt() {
  return test_support::fs::exists(kBinDir + "/tavik1.dat") && test_support::fs::exists(kBinDir + "/tavik2.dat");
}

struct Frame {
  uint32_t retrace = 0;
  uint32_t position = 0;
  std::string crc;
  int level = 0;
  bool operator==(const Frame&) const = default;
};

struct ShowLog {
  RunResult result;
  std::vector<Frame> frames;
  bool hasAudio = false;
  uint64_t audioFrames = 0, audioSum = 0;
};

// Runs the show from the folder of the archives; args go to the runner (--stop N, --key-at N).
ShowLog runShow(const std::string& args) {
  TempDir dir;
  ShowLog log;
  const std::string logPath = dir / "frames.log";
  log.result = runIn(kBinDir, "'" + kRunner + "' '" + logPath + "' " + args);
  for (const std::string& l : lines(readFile(logPath))) {
    char crc[16] = {};
    Frame f;
    unsigned long long a = 0, b = 0;
    if (std::sscanf(l.c_str(), "audio %llu %llu", &a, &b) == 2) {
      log.hasAudio = true;
      log.audioFrames = a;
      log.audioSum = b;
    } else if (std::sscanf(l.c_str(), "%u %u %15s %d", &f.retrace, &f.position, crc, &f.level) == 4) {
      f.crc = crc;
      log.frames.push_back(f);
    }
  }
  return log;
}

// The phase a music position belongs to (0-based), from the thresholds of the timeline.
int phaseOf(uint32_t position) {
  const uint32_t thresholds[] = {1024, 1536, 2048, 2560, 3328, 3840, 4352, 4864, 5376, 5888};
  for (int p = 0; p < 10; ++p)
    if (position < thresholds[p]) return p;
  return 10;
}

// The standard output of a run that got to its end: the five start-up lines, then the closing
// notice and an empty line.
void expectShowOutput(const std::string& out) {
  const std::vector<std::string> l = lines(out);
  ASSERT_EQ(l.size(), 7u) << out;
  EXPECT_EQ(l[0], "Initializing...");
  // "Using %s,\nPort %X, IRQ %i and DMA %i\n": a card name, then the port in upper-case hex.
  EXPECT_EQ(l[1].rfind("Using ", 0), 0u) << l[1];
  EXPECT_GT(l[1].size(), 7u) << l[1];
  EXPECT_EQ(l[1].back(), ',') << l[1];
  unsigned port = 0;
  int irq = 0, dma = 0;
  ASSERT_EQ(std::sscanf(l[2].c_str(), "Port %X, IRQ %d and DMA %d", &port, &irq, &dma), 3) << l[2];
  char again[80];
  std::snprintf(again, sizeof again, "Port %X, IRQ %i and DMA %i", port, irq, dma);
  EXPECT_EQ(l[2], again);
  EXPECT_EQ(l[3], "Sound...");
  EXPECT_EQ(l[4], "Light...");
  EXPECT_FALSE(l[5].empty());
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

class WholeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (contentBuilt()) full = new ShowLog(runShow(""));
  }
  static void TearDownTestSuite() {
    delete full;
    full = nullptr;
  }
  void SetUp() override {
    if (!contentBuilt()) GTEST_SKIP() << "the content archives are not built in " << kBinDir;
  }
  static ShowLog* full;
};
ShowLog* WholeShow::full = nullptr;

TEST_F(WholeShow, PrintsTheStartAndEndLinesAndExitsZero) {
  EXPECT_EQ(full->result.status, 0) << full->result.err;
  EXPECT_EQ(full->result.err, "");
  expectShowOutput(full->result.out);
}

TEST_F(WholeShow, ReachesEveryPhaseInOrderWithOneFramePerRetrace) {
  const std::vector<Frame>& frames = full->frames;
  ASSERT_GT(frames.size(), 1000u);
  std::vector<int> framesInPhase(11, 0);
  int phase = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // On the virtual clock every retrace gets its frame, from retrace 1 on.
    ASSERT_EQ(frames[i].retrace, uint32_t(i + 1));
    const int p = phaseOf(frames[i].position);
    ASSERT_GE(p, phase) << "position went back at retrace " << frames[i].retrace;
    phase = p;
    ++framesInPhase[size_t(p)];
  }
  for (int p = 0; p < 10; ++p) EXPECT_GT(framesInPhase[size_t(p)], 100) << "phase " << p + 1;
  EXPECT_EQ(framesInPhase[10], 0) << "frames at or past the last threshold";
  // The show ends at the last threshold: the retrace after the last frame reached it.
  EXPECT_EQ(phaseOf(frames.back().position), 9);
}

TEST_F(WholeShow, FramesAreLitAndTheMusicPlaysThroughout) {
  // Flashes to black last a few retraces; nearly every frame of every phase shows something.
  std::vector<int> dark(10, 0), all(10, 0);
  for (const Frame& f : full->frames) {
    const int p = phaseOf(f.position);
    ++all[size_t(p)];
    dark[size_t(p)] += f.level == 0;
  }
  for (int p = 0; p < 10; ++p) EXPECT_LT(dark[size_t(p)] * 10, all[size_t(p)]) << "phase " << p + 1;
  // Consecutive frames differ: the scenes move.
  size_t same = 0;
  for (size_t i = 1; i < full->frames.size(); ++i) same += full->frames[i].crc == full->frames[i - 1].crc;
  EXPECT_LT(same * 100, full->frames.size());
  // 630 frames of audio at 44100 Hz for each retrace, the last one included (its position ended
  // the show), and not silence.
  ASSERT_TRUE(full->hasAudio);
  EXPECT_EQ(full->audioFrames, uint64_t(full->frames.back().retrace + 1) * 630u);
  EXPECT_GT(full->audioSum, full->audioFrames * 100);
}

TEST_F(WholeShow, RunsAreIdenticalAndAStopKeepsTheFramesBeforeIt) {
  const ShowLog a = runShow("--stop 1500");
  const ShowLog b = runShow("--stop 1500");
  ASSERT_EQ(a.result.status, 0) << a.result.err;
  ASSERT_EQ(a.frames.size(), 1500u);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.audioSum, b.audioSum);
  const std::vector<Frame> prefix(full->frames.begin(), full->frames.begin() + 1500);
  EXPECT_EQ(a.frames, prefix);
  expectShowOutput(a.result.out);
}

TEST_F(WholeShow, AKeyEndsTheShowBeforeTheFrameOfItsRetrace) {
  // A key in phase 1, in phase 2 (the parade stays loaded) and in phase 9 (the credits are loaded
  // and freed without a frame): the show ends at once, exit 0, the same output lines.
  for (uint32_t phase : {1u, 2u, 9u}) {
    uint32_t keyAt = 0;
    for (const Frame& f : full->frames)
      if (phaseOf(f.position) == int(phase - 1)) keyAt = f.retrace;  // last retrace of the phase
    ASSERT_GT(keyAt, 50u);
    keyAt -= 50;
    const ShowLog k = runShow("--key-at " + std::to_string(keyAt));
    EXPECT_EQ(k.result.status, 0) << k.result.err;
    expectShowOutput(k.result.out);
    ASSERT_EQ(k.frames.size(), size_t(keyAt - 1)) << "phase " << phase;
    const std::vector<Frame> prefix(full->frames.begin(), full->frames.begin() + (keyAt - 1));
    EXPECT_EQ(k.frames, prefix) << "phase " << phase;
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged and missing data, through the demo program itself (the errors come before any window).

#ifdef DEMO_BIN
const std::string kDemo = DEMO_BIN;

struct Entry {
  std::string name;
  std::vector<uint8_t> data;
  bool compressed;
};

std::vector<Entry> readArchive(const std::string& path) {
  Archive archive;
  std::vector<Entry> out;
  if (!archive.open(path.c_str())) return out;
  for (uint32_t i = 0; i < archive.count(); ++i) {
    const ArchiveEntry* e = archive.entry(i);
    Entry entry{archive_entry_name(*e), {}, (e->flags & 1) != 0};
    if (entry.compressed) {
      EntryBuffer b = archive.readEntry(entry.name.c_str());
      entry.data.assign(b.data(), b.data() + b.size());
    } else {
      entry.data.resize(archive.openStream(entry.name.c_str()));
      archive.readStream(entry.data.data(), int32_t(entry.data.size()));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void writeArchive(const std::vector<Entry>& entries, const std::string& path) {
  ArchiveWriter writer;
  std::string why;
  for (const Entry& e : entries)
    ASSERT_TRUE(writer.add(e.name, e.data.data(), e.data.size(), e.compressed, &why)) << why;
  ASSERT_TRUE(writer.write(path.c_str(), &why)) << why;
}

class DamagedData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!contentBuilt()) GTEST_SKIP() << "the content archives are not built in " << kBinDir;
    // The program alone in a folder of its own, so that nothing is found beside it.
    test_support::fs::create_directory(dir.path() / "bin");
    test_support::fs::create_directory(dir.path() / "run");
    test_support::fs::copy_file(kDemo, dir / "bin/demo");
    test_support::fs::permissions(dir / "bin/demo", test_support::fs::perms::owner_all);
    pictures = readArchive(kBinDir + "/tavik1.dat");
    strips = readArchive(kBinDir + "/tavik2.dat");
    ASSERT_FALSE(pictures.empty());
    ASSERT_FALSE(strips.empty());
  }

  RunResult runDemo() {
    return runIn(dir / "run", "env SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy '" + dir / "bin/demo" + "'");
  }

  static Entry* find(std::vector<Entry>& entries, const std::string& name) {
    for (Entry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }

  TempDir dir;
  std::vector<Entry> pictures, strips;
};

// One line "Error: ..." naming what failed, exit 255, and standard output up to where it failed
// (the timeline's "Light..." only when the failure came from a scene).
void expectFatal(const RunResult& r, const std::string& names, const std::string& outSoFar,
                 bool light = false) {
  EXPECT_EQ(r.status, 255);
  const std::vector<std::string> errLines = lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_EQ(errLines[0].rfind("Error: ", 0), 0u) << errLines[0];
  EXPECT_NE(errLines[0].find(names), std::string::npos) << errLines[0];
  EXPECT_EQ(r.out.rfind(outSoFar, 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("Light...\n") != std::string::npos, light) << r.out;
}

TEST_F(DamagedData, MissingArchives) {
  expectFatal(runDemo(), "tavik1.dat", "Initializing...\n");
  writeArchive(pictures, dir / "run/tavik1.dat");
  expectFatal(runDemo(), "tavik2.dat", "Initializing...\n");
}

TEST_F(DamagedData, AnArchiveThatIsNotOne) {
  test_support::writeFile(dir / "run/tavik1.dat", std::string(100, 'x'));
  expectFatal(runDemo(), "tavik1.dat", "Initializing...\n");
  test_support::writeFile(dir / "run/tavik1.dat", "");
  expectFatal(runDemo(), "tavik1.dat", "Initializing...\n");
}

TEST_F(DamagedData, DamagedEntries) {
  struct Case {
    const char* archive;  // which archive is damaged
    const char* entry;
    enum { kRemove, kTruncate, kGarbage } how;
    const char* outSoFar;
    bool light;
  };
  const Case cases[] = {
      {"tavik1.dat", "txt1.raw", Case::kRemove, "Initializing...\n", false},
      {"tavik1.dat", "txt7.raw", Case::kTruncate, "Initializing...\n", false},
      {"tavik1.dat", "cred1.raw", Case::kTruncate, "Initializing...\n", false},
      {"tavik1.dat", "2b.gm", Case::kGarbage, "Initializing...\nUsing ", false},
      {"tavik1.dat", "2b.gm", Case::kRemove, "Initializing...\nUsing ", false},
      {"tavik2.dat", "cage.dat", Case::kTruncate, "Initializing...\nUsing ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " in " + c.archive);
    std::vector<Entry> p = pictures, s = strips;
    std::vector<Entry>& target = std::string(c.archive) == "tavik1.dat" ? p : s;
    Entry* e = find(target, c.entry);
    ASSERT_NE(e, nullptr);
    if (c.how == Case::kRemove) target.erase(target.begin() + (e - target.data()));
    if (c.how == Case::kTruncate) e->data.resize(e->data.size() / 2);
    if (c.how == Case::kGarbage)
      for (size_t i = 0; i < e->data.size(); ++i) e->data[i] = uint8_t(i * 37 + 11);
    writeArchive(p, dir / "run/tavik1.dat");
    writeArchive(s, dir / "run/tavik2.dat");
    const RunResult r = runDemo();
    expectFatal(r, c.entry, c.outSoFar, c.light);
    // The pictures are read before the sound set-up, the module after the sound line.
    if (c.outSoFar == std::string("Initializing...\n")) {
      EXPECT_EQ(r.out, c.outSoFar);
    }
    if (std::string(c.entry) == "2b.gm") {
      EXPECT_NE(r.out.find("Sound...\n"), std::string::npos);
    }
  }
}

// A module image that is sound but asks more of the kit than it has: 4100 samples to register
// (one channel, one order entry, one one-row pattern, one instrument of empty samples).
std::vector<uint8_t> moduleOfManySamples(uint32_t samples) {
  std::vector<uint8_t> b;
  auto u8 = [&](uint32_t v) { b.push_back(uint8_t(v)); };
  auto u16 = [&](uint32_t v) { u8(v & 255); u8(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  b.resize(32, 0);                           // name
  u32(1); u32(1); u32(0); u32(1); u32(1);    // play mode, song length, restart, instruments, patterns
  u8(1); u8(64); u8(6); u8(125);             // channels, master volume, speed, tempo
  for (int k = 0; k < 4; ++k) u32(0);        // the four pointers
  u32(0);                                    // flags
  u32(64);                                   // channel 0's panning
  u16(0);                                    // order list
  b.resize(b.size() + 32, 0);                // instrument: name
  u32(samples); u32(0); u32(0); u32(0); u32(0);
  u8(0); u8(0); u8(0); u8(0);
  u32(1);                                    // its samples register
  b.resize(b.size() + size_t(samples) * 84, 0);  // empty samples (type 0, length 0)
  u32(9); u32(1); u8(0);                     // the pattern: one empty row
  return b;
}

// The kit's own failures while the module registers its samples end the show as every kit
// failure does: "MIDAS Error: " and the kit's message, exit 255.
TEST_F(DamagedData, RunningOutOfSampleHandlesIsTheKitsError) {
  Entry* e = find(pictures, "2b.gm");
  ASSERT_NE(e, nullptr);
  e->data = moduleOfManySamples(4100);
  writeArchive(pictures, dir / "run/tavik1.dat");
  writeArchive(strips, dir / "run/tavik2.dat");
  const RunResult r = runDemo();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "MIDAS Error: Out of sample handles\n");
  EXPECT_NE(r.out.find("Sound...\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Light...\n"), std::string::npos) << r.out;
}
#endif

}  // namespace
