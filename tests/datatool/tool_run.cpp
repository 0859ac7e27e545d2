/*
 * Runs the built datatool program and turns its outcome into gtest assertions. runDatatool puts
 * the binary from TAVIK_BIN_DIR in front of the arguments, hands them to test_support::runArgs,
 * and returns its status, stdout and stderr as a ToolResult. failedCleanly and succeeded then
 * judge that result. The file helpers record a test failure when a read or write goes wrong rather
 * than stopping the test. freshDir is meant to be called once per case, and callers append file
 * names straight onto the returned path.
 */
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/program_run.h"

ToolResult runDatatool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(TAVIK_BIN_DIR) + "/datatool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const test_support::RunResult r = test_support::runArgs(argv);
  // A status of -1 with a "cannot start" message means the binary could not be launched at all,
  // which is recorded as a failure on the spot.
  if (r.status == -1 && r.err.rfind("cannot start", 0) == 0) ADD_FAILURE() << r.err;
  return {r.status, r.out, r.err};
}

std::string freshDir() {
  return test_support::testFolder("datatool");
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  // If the file cannot be opened, the failure is recorded and an empty vector comes back.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // trunc replaces any earlier content, so reusing a path leaves no trailing old bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
  return test_support::lines(text);
}

testing::AssertionResult failedCleanly(const ToolResult& r) {
  if (r.exitCode == -1) return testing::AssertionFailure() << "did not exit normally: " << r.err;
  if (r.exitCode == 0) return testing::AssertionFailure() << "exit code 0";
  const std::vector<std::string> lines = linesOf(r.err);
  if (lines.size() != 1)
    return testing::AssertionFailure() << lines.size() << " lines on stderr:\n" << r.err;
  // The size test rejects a line that is only the 10-character prefix "datatool: " with no message
  // after it.
  if (lines[0].rfind("datatool: ", 0) != 0 || lines[0].size() <= 10)
    return testing::AssertionFailure() << "stderr line is not a datatool error: " << lines[0];
  // A refused command must print nothing on stdout, so partial listings count as failures.
  if (!r.out.empty()) return testing::AssertionFailure() << "stdout not empty: " << r.out;
  return testing::AssertionSuccess();
}

testing::AssertionResult succeeded(const ToolResult& r) {
  // Success needs both exit code 0 and an empty stderr, so warnings on a successful run fail the
  // check.
  if (r.exitCode != 0 || !r.err.empty())
    return testing::AssertionFailure() << "exit code " << r.exitCode << ", stderr: " << r.err;
  return testing::AssertionSuccess();
}
