// The demo in a real window under a virtual X server (xvfb-run) with SDL's dummy audio output:
// the window opens, the pictures it shows after the first frames are not black and move, a key
// press ends the show, and the program prints its start-up and closing lines and exits 0.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace {

#ifdef DEMO_BIN
using test_support::lines;
using test_support::readFile;
using test_support::RunResult;
using test_support::runUnderX;
using test_support::TempDir;

const std::string kDemo = DEMO_BIN;
const std::string kScript = std::string(TAVIK_SOURCE_DIR) + "/tests/core/demo_window.sh";

TEST(DemoWindow, OpensShowsMovingPicturesAndEndsOnAKey) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
    if (!test_support::onPath(tool)) GTEST_SKIP() << "no X server test possible: " << tool << " is not installed";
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
