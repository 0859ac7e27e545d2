// gmconv's MOD, S3M and XM readers on any bytes; what they accept must relocate and play.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gmconv_lib.h"

namespace {
constexpr const char* kName = "fuzz_gmconv";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string warnings, error;
  std::vector<uint8_t> image = gmconvConvert(data, size, &warnings, &error);
  FUZZ_CHECK(kName, warnings.find('\n') == std::string::npos, "warning of several lines: %s",
             warnings.c_str());
  if (image.empty()) {
    FUZZ_CHECK(kName, !error.empty(), "refused without a reason");
    FUZZ_CHECK(kName, error.find('\n') == std::string::npos, "error of several lines: %s",
               error.c_str());
    return 0;
  }
  std::string warningsAgain, errorAgain;
  FUZZ_CHECK(kName, gmconvConvert(data, size, &warningsAgain, &errorAgain) == image &&
                        warningsAgain == warnings,
             "a second conversion of the same module differs");
  // The converter writes images for the player: relocation must take every one of them.
  ModuleImage module;
  std::string why;
  const int code = moduleRelocate(&module, image.data(), image.size(), &why);
  FUZZ_CHECK(kName, code == kSoundOk, "converted image refused (%d): %s", code, why.c_str());
  fuzz::playModule(kName, module, fuzz::playSettingsFor(data, size, 1.0));
  FUZZ_CHECK(kName, moduleRelease(&module) == kSoundOk, "moduleRelease failed");
  FUZZ_CHECK(kName, deviceSampleCount() == 0, "release left %d samples registered",
             deviceSampleCount());
  return 0;
}
