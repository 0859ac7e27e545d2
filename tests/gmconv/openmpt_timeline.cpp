// openmpt_timeline [--rate R] MODULE: prints libopenmpt's row timeline, one "sample order row"
// line per played row, for one playthrough (the same lines `gmplay --once --timeline` prints).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gm_image.h"
#include "reference_player.h"

int main(int argc, char** argv) {
  int rate = 44100;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rate" && i + 1 < argc) rate = std::atoi(argv[++i]);
    else path = a;
  }
  if (path.empty() || rate < 8000 || rate > 192000) {
    std::fprintf(stderr, "usage: openmpt_timeline [--rate R] MODULE\n");
    return 1;
  }
  std::vector<uint8_t> bytes = readWholeFile(path);
  std::string error;
  std::vector<TimelineRow> rows = openmptTimeline(bytes, rate, &error);
  if (rows.empty()) {
    std::fprintf(stderr, "openmpt_timeline: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  for (const TimelineRow& r : rows) std::printf("%lld %d %d\n", (long long)r.sample, r.order, r.row);
  return 0;
}
