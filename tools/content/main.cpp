// contentgen OUTDIR [--sheet FILE.png]
// Writes every picture and animation strip source of the show into OUTDIR (which must exist);
// with --sheet, also renders a contact sheet of them.
#include <cstdio>
#include <cstring>
#include <string>

#include "content.h"

int main(int argc, char** argv) {
  std::string dir, sheet;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
      sheet = argv[++i];
    } else if (argv[i][0] == '-' || !dir.empty()) {
      std::fprintf(stderr, "usage: contentgen OUTDIR [--sheet FILE.png]\n");
      return 2;
    } else {
      dir = argv[i];
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: contentgen OUTDIR [--sheet FILE.png]\n");
    return 2;
  }
  std::string why;
  auto progress = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  if (!content_write_all(dir, &why, progress)) {
    std::fprintf(stderr, "contentgen: %s\n", why.c_str());
    return 1;
  }
  if (!sheet.empty()) {
    if (!content_write_contact_sheet(dir, sheet, &why)) {
      std::fprintf(stderr, "contentgen: %s\n", why.c_str());
      return 1;
    }
    std::printf("content: contact sheet %s\n", sheet.c_str());
  }
  return 0;
}
