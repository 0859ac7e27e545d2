// contentgen OUTDIR
// Writes every picture and animation strip source of the show into OUTDIR (which must exist).
// The contact sheet of them, with a frame of the show for each scene, is `capture --sheet`.
#include <cstdio>
#include <string>

#include "content.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: contentgen OUTDIR\n");
    return 2;
  }
  std::string why;
  auto progress = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  if (!content_write_all(argv[1], &why, progress)) {
    std::fprintf(stderr, "contentgen: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
