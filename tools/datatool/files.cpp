// File helpers shared by the commands.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"

// Linear scan with exact string comparison; a flag counts as given if it occurs anywhere in
// `flags`, however many times.
bool CommandArgs::has(const char* flag) const {
  for (const std::string& f : flags)
    if (f == flag) return true;
  return false;
}

// Returns a pointer into `values` for the first pair whose name matches, or null when the flag was
// not given; the pointer stays valid only while `values` is not changed.
const std::string* CommandArgs::value(const char* flag) const {
  for (const auto& [name, given] : values)
    if (name == flag) return &given;
  return nullptr;
}

// Returns kExitFailed so that a command can end with `return datatool_fail(...)`.
int datatool_fail(const std::string& message) {
  std::fprintf(stderr, "datatool: %s\n", message.c_str());
  return kExitFailed;
}

bool datatool_read_file(const std::string& path, std::vector<uint8_t>* out, std::string* why) {
  struct stat st;
  // Gives a directory its own reason; if stat fails, the fopen below reports errno instead.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *why = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Cleared only after the open succeeded; after a read error `out` may hold the part read so far.
  out->clear();
  uint8_t chunk[65536];
  size_t got;
  // fread returns 0 both at end of file and on an error, so ferror below tells the two apart.
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    out->insert(out->end(), chunk, chunk + got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *why = "cannot read " + path;
    return false;
  }
  return true;
}

bool datatool_write_file(const std::string& path, const uint8_t* data, size_t size,
                         std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // A size of 0 skips fwrite, so `data` may be null for an empty file.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose is called even after a failed fwrite, and buffered data is flushed there, so its result
  // also decides success.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    // A failed write leaves no partial file behind.
    std::remove(path.c_str());
    *why = "cannot write " + path;
  }
  return ok;
}

bool datatool_may_write(const std::string& path, const CommandArgs& args) {
  struct stat st;
  // A path that stat cannot see may be written; an existing one only with --force. The error line
  // is printed here, so the caller just returns kExitFailed.
  if (stat(path.c_str(), &st) != 0 || args.has("--force")) return true;
  datatool_fail(path + " already exists (add --force to replace it)");
  return false;
}

std::string datatool_base_name(const std::string& path) {
  // "a/b/c.gm" gives "c.gm", a path without '/' is returned whole, and "a/b/" gives "".
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool datatool_parse_colours(const std::string& text, int* k) {
  // At most three digits, so `v` stays below 1000 before the range check; "007" gives 7, while
  // "0", "300", "-1" and "+5" are refused.
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 256) return false;
  *k = v;
  return true;
}
