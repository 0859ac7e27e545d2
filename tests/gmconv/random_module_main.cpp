// random_module FORMAT SEED OUT: writes the random module of the differential test
// (random_modules.h) for one seed, FORMAT being mod, s3m or xm.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "random_modules.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: random_module mod|s3m|xm SEED OUT\n");
    return 2;
  }
  // Exit status 2 marks a usage error (wrong argument count, unknown format or bad seed), and 1
  // marks a file that could not be written.
  ModuleFormat format;
  if (std::strcmp(argv[1], "mod") == 0) format = ModuleFormat::kMod;
  else if (std::strcmp(argv[1], "s3m") == 0) format = ModuleFormat::kS3m;
  else if (std::strcmp(argv[1], "xm") == 0) format = ModuleFormat::kXm;
  else {
    std::fprintf(stderr, "random_module: format must be mod, s3m or xm\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long seed = std::strtoul(argv[2], &end, 10);
  // The end pointer must have moved past at least one digit and land on the terminator, so "" and
  // "12x" fail. The bound keeps the uint32_t cast below from dropping high bits.
  if (end == argv[2] || *end != 0 || seed > 0xFFFFFFFFul) {
    std::fprintf(stderr, "random_module: SEED must be a number 0..4294967295\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = randomModuleBuild(format, uint32_t(seed));
  FILE* f = std::fopen(argv[3], "wb");
  // The checks short-circuit, so a null f never reaches fwrite. fclose is checked too because
  // buffered bytes are written out when the file is closed.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "random_module: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
