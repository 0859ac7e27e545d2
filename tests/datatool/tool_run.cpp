#include "tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ToolResult runDatatool(const std::vector<std::string>& args) {
  const std::string program = std::string(TAVIK_BIN_DIR) + "/datatool";
  const std::string dir = freshDir();
  const std::string outPath = dir + "stdout", errPath = dir + "stderr";

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  ToolResult r;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  return r;
}

std::string freshDir() {
  static int serial = 0;
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string dir = testing::TempDir() + "datatool_" + std::to_string(getpid()) + "_" + name +
                          "_" + std::to_string(serial++) + "/";
  mkdir(dir.c_str(), 0755);
  return dir;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

testing::AssertionResult failedCleanly(const ToolResult& r) {
  if (r.exitCode == -1) return testing::AssertionFailure() << "did not exit normally: " << r.err;
  if (r.exitCode == 0) return testing::AssertionFailure() << "exit code 0";
  const std::vector<std::string> lines = linesOf(r.err);
  if (lines.size() != 1)
    return testing::AssertionFailure() << lines.size() << " lines on stderr:\n" << r.err;
  if (lines[0].rfind("datatool: ", 0) != 0 || lines[0].size() <= 10)
    return testing::AssertionFailure() << "stderr line is not a datatool error: " << lines[0];
  if (!r.out.empty()) return testing::AssertionFailure() << "stdout not empty: " << r.out;
  return testing::AssertionSuccess();
}

testing::AssertionResult succeeded(const ToolResult& r) {
  if (r.exitCode != 0 || !r.err.empty())
    return testing::AssertionFailure() << "exit code " << r.exitCode << ", stderr: " << r.err;
  return testing::AssertionSuccess();
}
