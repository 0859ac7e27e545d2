// Every tool explains itself: --help names what it does, each option, examples and the exit
// codes; --version names the version and the commit; a wrong option is refused with status 2.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"

using namespace test_support;

namespace {

struct Tool {
  const char* name;
  std::vector<const char*> options;  // every option --help must name
  const char* wrongFirstLine;        // what the first stderr line holds for "--frobnicate"
};

const Tool kTools[] = {
    {"capture",
     {"--out", "--log", "--retraces", "--from", "--key-at", "--every", "--rate", "--size", "--threads", "--force",
      "--quiet", "--ffmpeg", "--sheet", "--sources", "--help", "--version"},
     "capture: unknown option --frobnicate"},
    {"datatool",
     {"pack", "list", "extract", "quantize", "topng", "frompng", "strip", "build", "--force",
      "--stored", "--sources", "--help", "--version"},
     "datatool: unknown option --frobnicate"},
    {"gmconv", {"--force", "--help", "--version"}, "gmconv: unknown option --frobnicate"},
    {"gmplay",
     {"--wav", "--rate", "--interp", "--once", "--timeline", "--seconds", "--buffer", "--stats", "--help",
      "--version"},
     "gmplay: unknown option --frobnicate"},
};

std::string bin(const char* name) { return std::string(TAVIK_BIN_DIR) + "/" + name; }

TEST(ToolsCli, HelpExplainsEveryOptionExamplesAndExitCodes) {
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    const RunResult r = runArgs({bin(t.name), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::vector<std::string> text = lines(r.out);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0].rfind(std::string("usage: ") + t.name, 0), 0u) << text[0];
    // Every option on a line of its own that starts with it (after the indent).
    for (const char* option : t.options) {
      bool found = false;
      for (const std::string& line : text) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && start > 0 &&
            (line.compare(start, std::string(option).size(), option) == 0 ||
             line.compare(start, std::string(t.name).size() + 1 + std::string(option).size(),
                          std::string(t.name) + " " + option) == 0))
          found = true;
      }
      EXPECT_TRUE(found) << "no line for " << option << " in\n" << r.out;
    }
    // Two or three examples that run the tool itself, and the exit codes 0, 1 and 2.
    const size_t examples = r.out.find("\nexamples:\n");
    const size_t exits = r.out.find("\nexit status:\n");
    ASSERT_NE(examples, std::string::npos) << r.out;
    ASSERT_NE(exits, std::string::npos) << r.out;
    ASSERT_LT(examples, exits);
    int count = 0;
    for (const std::string& line : lines(r.out.substr(examples + 11, exits - examples - 11)))
      if (line.rfind(std::string("  ") + t.name + " ", 0) == 0) ++count;
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 3);
    for (const char* code : {"  0  ", "  1  ", "  2  "})
      EXPECT_NE(r.out.find(code, exits), std::string::npos) << code;
  }
}

TEST(ToolsCli, VersionNamesVersionAndCommit) {
  // "NAME 1.2.3 (commit abc1234)", or "(commit unknown)" outside a git checkout.
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    const RunResult r = runArgs({bin(t.name), "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::regex shape(std::string(t.name) + " " + TAVIK_VERSION_TEXT +
                           " \\(commit ([0-9a-f]{4,40}|unknown)\\)\n");
    EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
  }
}

TEST(ToolsCli, WrongOptionGivesOneErrorLineTheUsageAndStatusTwo) {
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    const RunResult r = runArgs({bin(t.name), "--frobnicate", "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    const std::vector<std::string> text = lines(r.err);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0].rfind(t.wrongFirstLine, 0), 0u) << text[0];
    // The usage follows: on the lines after the error, or (datatool) closing its one line.
    EXPECT_NE(r.err.find(std::string("usage: ") + t.name), std::string::npos) << r.err;
    // Every line after the first is the usage, not a second error.
    for (size_t k = 1; k < text.size(); ++k)
      EXPECT_EQ(text[k].find(std::string(t.name) + ": "), std::string::npos) << text[k];
  }
}

}  // namespace
