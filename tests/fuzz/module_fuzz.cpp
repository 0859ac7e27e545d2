// Module images: relocation of any bytes, and a relocated image played for a few seconds.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {
constexpr const char* kName = "fuzz_module";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Relocation decodes in place: it gets a copy of exactly the input's length, so that any read
  // past the image's end meets AddressSanitizer.
  std::vector<uint8_t> image(data, data + size);
  ModuleImage module;
  std::string why;
  const int code = moduleRelocate(&module, image.data(), image.size(), &why);
  if (code != kSoundOk) {
    FUZZ_CHECK(kName, !why.empty(), "refusal %d without a reason", code);
    FUZZ_CHECK(kName, deviceSampleCount() == 0, "a refused image left %d samples registered",
               deviceSampleCount());
    FUZZ_CHECK(kName, size == 0 || std::memcmp(image.data(), data, size) == 0,
               "a refused image was changed");
    return 0;
  }
  // Played twice: the same image renders the same bytes and events every time (no state left
  // behind by the first player, no uninitialised value in the mix).
  const fuzz::PlaySettings settings = fuzz::playSettingsFor(data, size, 1.5);
  const uint64_t first = fuzz::playModule(kName, module, settings);
  FUZZ_CHECK(kName, fuzz::playModule(kName, module, settings) == first,
             "a second play of the same image differs");
  FUZZ_CHECK(kName, moduleRelease(&module) == kSoundOk, "moduleRelease failed");
  FUZZ_CHECK(kName, deviceSampleCount() == 0, "release left %d samples registered",
             deviceSampleCount());
  return 0;
}
