// Where the program finds its archives: the working directory first, then the folder of the
// running program (a build tree, or an unpacked release folder), then the installed data folder
// (TAVIK_DATA_DIR, the package's /usr/share/tavik), so that the program runs from any directory
// with its data beside it or installed.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core_internal.h"

namespace {

// The folders after the working directory, in order, each once.
std::vector<std::string> resourceDirs() {
  std::vector<std::string> dirs;
  const std::string beside = executableDir();
  if (!beside.empty()) dirs.push_back(beside);
#ifdef TAVIK_DATA_DIR
  if (beside != TAVIK_DATA_DIR) dirs.push_back(TAVIK_DATA_DIR);
#endif
  return dirs;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::string resourcePath(const char* fileName) {
  // A file in the working directory wins even when it is damaged: the program then says so
  // rather than quietly falling back to another copy. So does one beside the program.
  if (fileExists(fileName)) return fileName;
  for (const std::string& dir : resourceDirs()) {
    const std::string path = dir == "/" ? "/" + std::string(fileName) : dir + "/" + fileName;
    if (fileExists(path)) return path;
  }
  return fileName;
}

std::string resourcePlaces() {
  std::string places = "the working directory";
  const std::vector<std::string> dirs = resourceDirs();
  for (size_t i = 0; i < dirs.size(); ++i) places += (i + 1 == dirs.size() ? " or in " : ", in ") + dirs[i];
  return places;
}
