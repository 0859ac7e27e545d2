// The folder of the running program, from /proc/self/exe: the one POSIX-only (Linux) call of
// the archive lookup. Elsewhere (the browser's build, where there is no such link) it is "".
#include <unistd.h>

#include <climits>
#include <string>

#include "core_internal.h"

std::string executableDir() {
  char path[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return "";
  path[n] = '\0';
  std::string dir(path);
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return "";
  return dir.substr(0, slash == 0 ? 1 : slash);
}
