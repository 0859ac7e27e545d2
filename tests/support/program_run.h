// Helpers for the tests that run programs: temporary folders, running a command line or an
// argument vector with the two outputs collected (also under a virtual X display), reading and
// writing files, splitting lines.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" char** environ;

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "tavik-test") {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A new empty folder named after the running test (outside a test, its suite), ending in '/'. It
// stays for a look after a failure; the system's temporary folder is cleaned by others.
inline std::string testFolder(const std::string& prefix) {
  static int serial = 0;
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const auto* suite = testing::UnitTest::GetInstance()->current_test_suite();
  std::string name = info != nullptr    ? std::string(info->test_suite_name()) + "." + info->name()
                     : suite != nullptr ? std::string(suite->name())
                                        : prefix;
  for (char& c : name)
    if (c == '/') c = '_';
  // mkdtemp's six letters make it new: a folder of an earlier run whose process had the same id
  // (ids come round again, and these folders stay) would otherwise be reused with its contents.
  std::string dir = testing::TempDir() + prefix + "_" + std::to_string(::getpid()) + "_" + name +
                    "_" + std::to_string(serial++) + "_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a test folder " << dir;
    return "/nonexistent/";
  }
  return dir + "/";
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out, err;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs a shell command line in dir with no standard input, collecting its two outputs. The
// outputs go to a folder of this run's own: tests run in parallel share dir.
inline RunResult runIn(const std::string& dir, const std::string& command) {
  TempDir capture("run");
  const std::string out = capture / "stdout", err = capture / "stderr";
  const std::string line =
      "cd '" + dir + "' && " + command + " </dev/null >'" + out + "' 2>'" + err + "'";
  const int rc = std::system(line.c_str());
  RunResult r;
  r.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

// Runs a program (looked up in PATH when it has no '/') with an argument vector, no shell, with no
// standard input, collecting its two outputs. A program that cannot be started gives status -1
// and says so in err.
inline RunResult runArgs(const std::vector<std::string>& args) {
  RunResult r;
  if (args.empty()) return r;
  TempDir capture("run");
  const std::string out = capture / "stdout", err = capture / "stderr";
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot start " + args[0];
    return r;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string s = readFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs a command line in dir under xvfb-run with a fresh display, the window going through SDL's
// X11 driver and the sound through its dummy driver. The X libraries that SDL loads and unloads
// keep a few allocations to the end, which the leak checker of a sanitizer build cannot name once
// they are unloaded: leak checking is off for these runs. Two xvfb-run -a started at the same
// moment (parallel tests) can pick the same display number and one server then fails to start:
// such a run is tried again.
inline RunResult runUnderX(const std::string& dir, const std::string& command) {
  const std::string line =
      "xvfb-run -a -s '-screen 0 1280x1024x24' env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " + command;
  RunResult r;
  for (int attempt = 0; attempt < 6; ++attempt) {
    r = runIn(dir, line);
    if (r.err.find("Xvfb failed to start") == std::string::npos) break;
    ::usleep(useconds_t(200000 * (attempt + 1) + 37000 * (::getpid() % 7)));
  }
  return r;
}

}  // namespace test_support
