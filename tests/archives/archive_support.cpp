/*
 * Wraps the shared process runner and the filesystem library for the archive tests. runDatatool
 * puts the built datatool path in front of the arguments and copies the shared result into this
 * suite's RunResult. The file helpers report trouble as non-fatal gtest failures, so a test keeps
 * running and shows every problem. failedWithOneLine checks a failed run in a fixed order,
 * cheapest sign first, and puts the offending output in its message. writePng passes every layout
 * field on to the shared PNG fixture, with its last flag false.
 */
#include "archive_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/png_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

RunResult runDatatool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(TAVIK_BIN_DIR) + "/datatool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const test_support::RunResult r = test_support::runArgs(argv);
  // A status of -1 with an error starting "cannot start" means the program was never launched, and
  // that fails the test here; any other -1 result is returned for the caller to judge.
  if (r.status == -1 && r.err.rfind("cannot start", 0) == 0) ADD_FAILURE() << r.err;
  return {r.status, r.out, r.err};
}

std::string makeTempDir(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("archives-" + tag + "-XXXXXX")).string();
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
  // NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  const char* made = mkdtemp(buffer.data());
  EXPECT_NE(made, nullptr) << "cannot create a temporary folder";
  // On failure the returned path names a folder that does not exist, so later file steps fail
  // visibly.
  return made ? std::string(made) + "/" : std::string("/nonexistent/");
}

void removeTree(const std::string& path) {
  // Errors are swallowed, so tearing down a missing or half-built folder never fails a test.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void copyFiles(const std::string& from, const std::string& to) {
  // Only regular files are copied, and subfolders are not entered; copy_file with default options
  // throws if a file of that name already exists in the target.
  for (const fs::directory_entry& e : fs::directory_iterator(from))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  // The {} end is a default istreambuf_iterator; an unreadable file yields an empty vector after
  // the expectation fails.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool pathExists(const std::string& path) {
  return fs::exists(path);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline but keeps a final line that has none; "a\nb\n" gives two lines, and
  // empty text gives none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

testing::AssertionResult failedWithOneLine(const RunResult& r) {
  if (r.exitCode == -1) return testing::AssertionFailure() << "no normal exit; stderr: " << r.err;
  if (r.exitCode == 0) return testing::AssertionFailure() << "exit code 0; stderr: " << r.err;
  if (!r.out.empty()) return testing::AssertionFailure() << "stdout: " << r.out;
  const std::vector<std::string> lines = splitLines(r.err);
  if (lines.empty()) return testing::AssertionFailure() << "nothing on stderr";
  // Every line but the last must be a build progress line; the last line is checked on its own
  // below.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind("build: ", 0) != 0)
      return testing::AssertionFailure() << "more than one error line:\n" << r.err;
  const std::string& last = lines.back();
  // 10 is the length of "datatool: ", so the line must carry a message after the prefix.
  if (last.rfind("datatool: ", 0) != 0 || last.size() <= 10)
    return testing::AssertionFailure() << "last line is not a datatool error: " << last;
  return testing::AssertionSuccess() << last;
}

void writePng(const std::string& path, int width, int height, int colourType, int bitDepth,
              const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette) {
  test_support::writePngLayout(path, {width, height, colourType, bitDepth, samples, palette, false});
}
