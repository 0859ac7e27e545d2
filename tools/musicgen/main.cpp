// musicgen OUT.xm: composes the show's music and writes it as an XM module.
#include <cstdio>
#include <string>

#include "musicgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: musicgen OUT.xm\n");
    return 2;
  }
  std::string why;
  if (!musicgen_write_xm(argv[1], &why)) {
    std::fprintf(stderr, "musicgen: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
