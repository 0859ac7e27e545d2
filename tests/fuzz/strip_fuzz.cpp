// Animation strips as the scenes take them: the entry is read from a strip archive through the
// scenes' own checked reader, then every frame is played into a canvas through the echo blend.
// The first input byte gives the frame count the reader is asked for (1..4, so that inputs stay
// small); the rest is the entry's content.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "res/res.h"
#include "scenes/scene_private.h"

namespace {

constexpr const char* kName = "fuzz_strip";

struct FatalExit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throwFatal(const char* message) {
  throw FatalExit(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int frames = 1 + data[0] % 4;
  static const char* const kEntries[] = {"cage.dat", "velmor.dat", "ukko.dat"};
  const char* entryName = kEntries[data[0] / 4 % 3];

  ArchiveWriter writer;
  std::string why;
  FUZZ_CHECK(kName, writer.add(entryName, data + 1, size - 1, true, &why), "writer: %s",
             why.c_str());
  const std::vector<uint8_t> bytes = writer.bytes();
  static fuzz::MemoryFile file("fuzz-strips");
  file.write(bytes.data(), bytes.size());
  static Archive archive;
  std::string refused;
  FUZZ_CHECK(kName, archive.open(file.path(), &refused), "archive of one entry refused: %s",
             refused.c_str());

  stage.stripArchive = &archive;
  stage.fatalExit = throwFatal;
  const size_t needed = size_t(frames) * scenes::kStripFrameBytes;
  EntryBuffer strip;
  try {
    strip = scenes::sceneReadStrip(entryName, frames);
  } catch (const FatalExit& e) {
    FUZZ_CHECK(kName, size - 1 < needed, "%zu-byte strip of %d frames refused: %s", size - 1,
               frames, e.what());
    return 0;
  }
  FUZZ_CHECK(kName, strip.size() == size - 1, "strip of %zu bytes read back as %zu", size - 1,
             strip.size());
  FUZZ_CHECK(kName, strip.size() >= needed, "%zu-byte strip of %d frames accepted", strip.size(),
             frames);

  // The frames are played from a copy of exactly the entry's length: the entry's zero guard
  // would hide a read past its end from AddressSanitizer.
  const std::vector<uint8_t> exact(strip.data(), strip.data() + strip.size());
  static Image canvas = scenes::sceneMakeLayer(scenes::kCanvasWidth, scenes::kCanvasHeight,
                                                 "fuzz canvas");
  std::memset(canvas.pixels, 0, size_t(scenes::kCanvasWidth) * scenes::kCanvasHeight);
  // Every frame once, then frame counts past the strip's end and near the counter's wrap.
  for (uint32_t f = 0; f < uint32_t(frames); ++f) {
    stage.frameTick = 4 * f + (f & 3);
    stripStep(canvas, exact.data(), frames);
  }
  for (uint32_t tick : {uint32_t(4 * frames), 0xFFFFFFFFu, 0x7FFFFFFEu}) {
    stage.frameTick = tick;
    stripStep(canvas, exact.data(), frames);
  }
  // The border the frames never reach stays 0.
  const int b = scenes::kCanvasBorder;
  for (int y = 0; y < scenes::kCanvasHeight; ++y) {
    for (int x = 0; x < scenes::kCanvasWidth; ++x) {
      const bool inside = y >= b && y < b + scenes::kStripRows && x >= b &&
                          x < b + scenes::kStripRowBytes;
      FUZZ_CHECK(kName, inside || canvas.pixels[y * scenes::kCanvasWidth + x] == 0,
                 "border written at (%d, %d)", x, y);
    }
  }
  return 0;
}
