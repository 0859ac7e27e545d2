// The demo in a real window under a virtual X server (xvfb-run) with SDL's dummy audio output:
// the window opens, the pictures it shows after the first frames are not black and move, a key
// press ends the show, and the program prints its start-up and closing lines and exits 0.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace {

#ifdef DEMO_BIN
using core_test::lines;
using core_test::readFile;
using core_test::RunResult;
using core_test::runIn;
using core_test::TempDir;

const std::string kDemo = DEMO_BIN;
const std::string kScript = std::string(TAVIK_SOURCE_DIR) + "/tests/core/demo_window.sh";

std::string underX(const std::string& command) {
  return "xvfb-run -a -s '-screen 0 1280x1024x24' env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "
         "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " + command;
}

// Two xvfb-run -a started at once (parallel tests) may pick the same display number, and one
// server then fails to start: such a run is tried again.
RunResult runUnderX(const std::string& dir, const std::string& command) {
  RunResult r;
  for (int attempt = 0; attempt < 6; ++attempt) {
    r = runIn(dir, underX(command));
    if (r.err.find("Xvfb failed to start") == std::string::npos) break;
    ::usleep(useconds_t(200000 * (attempt + 1) + 37000 * (::getpid() % 7)));
  }
  return r;
}

TEST(DemoWindow, OpensShowsMovingPicturesAndEndsOnAKey) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
    if (!core_test::onPath(tool)) GTEST_SKIP() << "no X server test possible: " << tool << " is not installed";
  TempDir dir;
  const RunResult probe = runUnderX(dir.path().string(), "true");
  if (probe.status != 0) GTEST_SKIP() << "no X server can be started: " << probe.err;

  const RunResult r = runUnderX(dir.path().string(), "sh '" + kScript + "' '" + kDemo + "'");
  const char* meaning[] = {"",
                           "",
                           "",
                           "no demo window appeared",
                           "the demo ended by itself",
                           "the window showed a black picture",
                           "the window's picture did not change",
                           "the key did not end the demo",
                           "no picture of the screen could be taken"};
  EXPECT_EQ(r.status, 0) << (r.status >= 3 && r.status <= 8 ? meaning[r.status] : "the demo failed")
                         << "\n" << r.out << r.err << readFile(dir / "shots.txt")
                         << readFile(dir / "demo.err");
  const std::string out = readFile(dir / "demo.out");
  const auto l = lines(out);
  ASSERT_EQ(l.size(), 7u) << out;
  EXPECT_EQ(l[0], "Initializing...");
  EXPECT_EQ(l[1].rfind("Using ", 0), 0u);
  EXPECT_EQ(l[3], "Sound...");
  EXPECT_EQ(l[4], "Light...");
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(readFile(dir / "demo.err"), "");
}
#endif

}  // namespace
