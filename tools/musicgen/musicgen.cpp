/*
 * Composes the song into an XmModule, encodes it to XM bytes and writes them to a file, passing
 * the first failure's reason back through why.
 */
#include <cstdio>

#include "musicgen.h"

bool musicgen_xm_bytes(std::vector<uint8_t>* out, std::string* why) {
  XmModule module;
  if (!musicgen_compose(&module, why)) return false;
  return musicgen_encode(module, out, why);
}

bool musicgen_write_xm(const std::string& path, std::string* why) {
  std::vector<uint8_t> bytes;
  if (!musicgen_xm_bytes(&bytes, why)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (why) *why = "cannot open " + path + " for writing";
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failed close also counts as a write error,
  // since buffered bytes may only fail to reach the file then.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    if (why) *why = "cannot write " + path;
    return false;
  }
  return true;
}
