// Private to the scenes: sizes shared by the scenes, the checked readers of archive entries, and
// the read-only look at a scene's work pictures that the tests use.
#pragma once

#include <cstdint>

#include "scenes/scenes.h"

namespace scenes {

// The view every scene writes: 320 x 200 bytes, one per pixel.
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 200;
constexpr int kViewBytes = kViewWidth * kViewHeight;  // 64000

// Canvas of the strip scenes: a 192 x 128 frame inside a 16-pixel border that stays 0.
constexpr int kCanvasWidth = 224;
constexpr int kCanvasHeight = 160;
constexpr int kCanvasBorder = 16;

// Animation strip: frames back to back, each a 128-byte header (never read) and 128 rows of 192
// level bytes.
constexpr int kStripHeaderBytes = 128;
constexpr int kStripRowBytes = 192;
constexpr int kStripRows = 128;
constexpr int kStripFrameBytes = kStripHeaderBytes + kStripRowBytes * kStripRows;  // 24704
static_assert(kStripFrameBytes == 24704, "strip frames are 24704 bytes");

// The text trail's window starts this many bytes into a text picture, shaken by up to as many
// bytes either way.
constexpr int kTextWindowOffset = 160;

// Number used inside a frame formula, formed in double and handed on as a float32 parameter.
inline float f32(double value) {
  return static_cast<float>(value);
}

// Ends the program through the stage's fatal exit with a formatted one-line message. Without a
// fatal exit on the stage (a caller that never set one) it prints "Error: ..." and exits 255.
[[noreturn]] void sceneFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a picture's palette is read (for a table or for the display) or only its pixels.
enum class PaletteUse { kRead, kUnused };

// Reads a picture entry from the archive and checks it: a missing, unreadable or damaged entry,
// or one without a palette where the palette is read, ends the program naming entry and archive.
// A palette shorter than 256 colours is accepted: the table builders and the display read 768
// bytes from its start, which then run on into the pixels and the entry's zero guard.
EntryBuffer sceneReadPicture(Archive* archive, const char* name, PaletteUse use);
// Reads an animation strip of `frames` frames from the strip archive; an entry shorter than
// frames x 24704 bytes ends the program.
EntryBuffer sceneReadStrip(const char* name, int frames);
// A 320 x 200 (or canvas-sized) work picture, 1 byte per pixel, filled with 0.
Image sceneMakeLayer(int width, int height, const char* what);
// Ends the program when a table builder gave no table (out of memory).
void sceneCheckTable(const BlendTable& table, const char* what);
// Ends the program when the stage lacks what the text trail or the credits read.
void sceneRequireTextPictures();
void sceneRequireCreditsPicture();

// Read-only look at a scene's state for the tests; null members where the scene has none or is
// not loaded.
struct SceneParts {
  const Image* table = nullptr;
  const Image* rowLayer = nullptr;
  const Image* columnLayer = nullptr;
  const Image* canvas = nullptr;
};

// The work pictures of a warped scene: the blend table and the two layers it composites. A
// scene's state derives from it.
struct SceneLayers {
  BlendTable table;
  Image rowLayer;
  Image columnLayer;

  // Frees the table and both layers, and takes the table's palette off the stage.
  void releaseLayers();
  SceneParts parts(const Image* canvas = nullptr) const {
    return {&table, &rowLayer, &columnLayer, canvas};
  }
};

// Runs a scene command with the scene's own steps; the variant command only for a scene that has
// one. Other commands do nothing.
inline void sceneDispatch(unsigned command, void (*load)(), void (*frame)(), void (*release)(),
                           void (*variant)() = nullptr) {
  switch (command) {
    case kSceneLoad: load(); break;
    case kSceneFrame: frame(); break;
    case kSceneFree: release(); break;
    case kSceneVariant:
      if (variant != nullptr) variant();
      break;
    default: break;
  }
}
SceneParts logo_parts();
SceneParts parade_parts();
SceneParts figure_panorama_parts();
SceneParts cage_parts();
SceneParts text_panorama_parts();
SceneParts text_wall_parts();
SceneParts figure_text_parts();
SceneParts credits_parts();

}  // namespace scenes
