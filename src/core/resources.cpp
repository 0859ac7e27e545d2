// Where the program finds its archives: the working directory first, then the folder of the
// running executable, so that the program runs from any directory with its data beside it.
#include <unistd.h>

#include <climits>
#include <string>

#include "core_internal.h"

std::string executable_dir() {
  char path[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return "";
  path[n] = '\0';
  std::string dir(path);
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return "";
  return dir.substr(0, slash == 0 ? 1 : slash);
}

std::string resource_path(const char* fileName) {
  // A file in the working directory wins even when it is damaged: the program then says so
  // rather than quietly falling back to another copy.
  if (::access(fileName, F_OK) == 0) return fileName;
  const std::string dir = executable_dir();
  if (!dir.empty()) {
    std::string beside = dir == "/" ? "/" + std::string(fileName) : dir + "/" + fileName;
    if (::access(beside.c_str(), F_OK) == 0) return beside;
  }
  return fileName;
}
