// Shared by the files of the library, not part of its interface.
#pragma once

#include <cstdio>
#include <string>

// Writes the reason (when asked for) and returns false.
inline bool fileio_fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// Creates a file for writing, close-on-exec. With replace false an existing file is refused
// ("PATH: already exists") and never opened, so it cannot be written over.
std::FILE* fileio_create(const std::string& path, bool replace, std::string* why);

// Removes what a failed write had made: a regular file only, never a device or a link's target.
void fileio_discard(const std::string& path);
