// Standard error held quiet while the audio drivers probe: what is written meanwhile is gone, and
// standard error is the same file again afterwards, also when the guards nest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "soundkit/quiet_stderr.h"

namespace {

TEST(QuietStderr, WritesWhileItLivesGoNowhereAndStandardErrorComesBack) {
  const std::string path = ::testing::TempDir() + "quiet_stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, 2), 2);
  ::close(file);

  std::fputs("before\n", stderr);
  {
    const kit::QuietStderr quiet;
    std::fputs("hidden\n", stderr);
    ::write(2, "hidden too\n", 11);  // a library writing to the descriptor itself
    {
      const kit::QuietStderr inner;
      std::fputs("hidden inside\n", stderr);
    }
    std::fputs("still hidden\n", stderr);
  }
  std::fputs("after\n", stderr);

  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "before\nafter\n");
}

}  // namespace
