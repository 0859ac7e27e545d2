#include "child_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

bool inDisplayChild() {
  const char* flag = std::getenv("TAVIK_DISPLAY_CHILD");
  return flag != nullptr && std::string(flag) == "1";
}

int runShell(const std::string& command, std::string* output) {
  output->clear();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string& program) {
  std::string out;
  return runShell("command -v '" + program + "' >/dev/null 2>&1", &out) == 0;
}

void runCurrentTestInChild(ChildDisplay display) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The X libraries that SDL loads keep a few allocations to the end: no leak check in the child.
  const std::string child =
      "TAVIK_DISPLAY_CHILD=1 SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '" + self +
      "' --gtest_filter='" + name + "' 2>&1";
  std::string command;
  if (display == ChildDisplay::kNone) {
    command = "env -u DISPLAY -u WAYLAND_DISPLAY " + child;
  } else {
    if (!onPath("xvfb-run")) {
      GTEST_SKIP() << "no X server can be started: xvfb-run is not installed (Debian package xvfb)";
    }
    // Big enough for a 1600 x 1200 window. Without -noreset the server starts over whenever its
    // last client leaves, and a window opened again at that moment finds no server.
    command = "xvfb-run -a -s '-screen 0 2048x1536x24 -noreset' env " + child;
  }
  std::string output;
  int status = -1;
  // Two xvfb-run -a started at the same moment (parallel tests) can pick the same display
  // number, and one of the servers then fails: try again after a pause.
  for (int attempt = 0; attempt < 6; ++attempt) {
    status = runShell(command, &output);
    if (output.find("Xvfb failed to start") == std::string::npos &&
        output.find("xvfb-run: error") == std::string::npos)
      break;
    ::usleep(useconds_t(250000 * (attempt + 1) + 41000 * (::getpid() % 7)));
  }
  if (output.find("Xvfb failed to start") != std::string::npos ||
      output.find("xvfb-run: error") != std::string::npos) {
    GTEST_SKIP() << "no X server can be started:\n" << output;
  }
  if (status == 0 && output.find("[  SKIPPED ] 1 test") != std::string::npos) {
    GTEST_SKIP() << output;
  }
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
