// Creating and discarding the files the writers make.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "fileio_private.h"

std::FILE* fileio_create(const std::string& path, bool replace, std::string* why) {
  // The "x" mode makes fopen fail with EEXIST when the path already exists, so no file is
  // truncated, and "e" opens it close-on-exec.
  std::FILE* f = std::fopen(path.c_str(), replace ? "wbe" : "wbxe");
  if (f == nullptr)
    fileio_fail(why, errno == EEXIST ? path + ": already exists"
                                     : "cannot create " + path + ": " + std::strerror(errno));
  return f;
}

void fileio_discard(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symlink, a device or any other non-regular path is left in
  // place.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}
