// A child program fed through pipes: the bytes arrive on the descriptors asked for, the arguments
// arrive as they are (no shell in between), and every way of ending is told in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "support/program_run.h"

namespace {

std::string scratch() { return test_support::testFolder("fileio"); }

TEST(ChildProgram, TwoPipesArriveOnTheirDescriptors) {
  const std::string dir = scratch();
  ChildProgram child;
  std::string why;
  // The child copies descriptor 3 to one file and descriptor 4 to another, and reads nothing
  // from its standard input (/dev/null, so the cat ends at once).
  ASSERT_TRUE(child_start(&child,
                          {"sh", "-c", "cat <&3 > \"$1\"; cat <&4 > \"$2\"; cat > \"$3\"", "sh",
                           dir + "three", dir + "four", dir + "stdin"},
                          {3, 4}, 1 << 16, &why))
      << why;
  std::string big(300000, 'x');  // more than a pipe holds: the writes wait for the reader
  for (size_t i = 0; i < big.size(); i += 997) big[i] = char('a' + i % 26);
  ASSERT_TRUE(child_write(&child, 0, big.data(), big.size(), &why)) << why;
  ASSERT_TRUE(child_write(&child, 1, "four", 4, &why)) << why;
  // The first cat ends only when pipe 3 closes, so the finish closes both before it waits.
  ASSERT_TRUE(child_finish(&child, &why)) << why;
  EXPECT_EQ(test_support::readFile(dir + "three"), big);
  EXPECT_EQ(test_support::readFile(dir + "four"), "four");
  EXPECT_EQ(test_support::readFile(dir + "stdin"), "");
  EXPECT_TRUE(child_finish(&child, &why)) << "a second finish does nothing";
  EXPECT_FALSE(child_write(&child, 0, "x", 1, &why)) << "the pipes are closed";
}

TEST(ChildProgram, ArgumentsArriveVerbatim) {
  const std::string out = scratch() + "args";
  ChildProgram child;
  std::string why;
  ASSERT_TRUE(child_start(&child,
                          {"sh", "-c", "printf '%s|' \"$@\" > " + out, "sh", "a b", "$HOME", ";",
                           "*", "'q'"},
                          {}, 0, &why))
      << why;
  ASSERT_TRUE(child_finish(&child, &why)) << why;
  EXPECT_EQ(test_support::readFile(out), "a b|$HOME|;|*|'q'|");
}

TEST(ChildProgram, EveryEndingIsToldInOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* reason;
  } cases[] = {
      {"exit status", {"sh", "-c", "echo first >&2; echo 'the last word' >&2; exit 3"},
       "sh failed (exit status 3): the last word"},
      {"signal", {"sh", "-c", "kill -9 $$"}, "sh failed (signal 9)"},
      {"stops reading", {"sh", "-c", "exec 3<&-; sleep 0.2; exit 0"}, "sh stopped reading: Broken pipe"},
  };
  for (const Case& c : cases) {
    ChildProgram child;
    std::string why;
    ASSERT_TRUE(child_start(&child, c.argv, {3}, 0, &why)) << c.name << ": " << why;
    // Writing until the pipe breaks, or finishing when the child never stops reading.
    const std::string chunk(65536, 'z');
    bool wrote = true;
    for (int i = 0; i < 64 && wrote; ++i)
      wrote = child_write(&child, 0, chunk.data(), chunk.size(), &why);
    if (wrote) {
      EXPECT_FALSE(child_finish(&child, &why)) << c.name;
    }
    EXPECT_EQ(why, c.reason) << c.name;
    EXPECT_EQ(child.pid, 0) << c.name << ": waited for";
  }
}

TEST(ChildProgram, AProgramThatCannotStartIsRefused) {
  ChildProgram child;
  std::string why;
  EXPECT_FALSE(child_start(&child, {"/nonexistent/encoder", "-x"}, {3, 4}, 0, &why));
  EXPECT_EQ(why, "cannot start /nonexistent/encoder: No such file or directory");
  EXPECT_TRUE(child.fds.empty() || (child.fds[0] < 0 && child.fds[1] < 0));
  EXPECT_FALSE(child_start(&child, {}, {}, 0, &why));
  EXPECT_FALSE(child_start(&child, {"sh"}, {1}, 0, &why)) << "descriptor 1 is not ours to feed";
}

}  // namespace
