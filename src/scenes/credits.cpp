// Credits scene (phase 10): the credits picture fades in through the echo blend and is shown with
// a palette of its own, a grain of 0..15 added straight to the colour indices. No warp, no table.
#include "scenes/scene_private.h"

namespace {

using namespace scenes;

constexpr int kBlock = 16;                 // pixels per noise window
constexpr uint32_t kWindowMask = 0xFE0;    // window start: a multiple of 32 in 0..4064

struct CreditsScene {
  EntryBuffer paletteEntry;  // "cagepal6.raw"
  Image palettePicture;      // its palette is shown unchanged
  Image canvas;              // 320 x 200, the echoed credits
};
CreditsScene s;

void load() {
  sceneRequireCreditsPicture();
  s.paletteEntry = sceneReadPicture(stage.pictureArchive, "cagepal6.raw", PaletteUse::kRead);
  s.palettePicture = Image::fromHsi(s.paletteEntry.data());
  s.canvas = sceneMakeLayer(kViewWidth, kViewHeight, "credits canvas");
  fillNoise(16);
}

void frame() {
  stage.currentPalette = s.palettePicture.palette;
  // The credits picture is read as a flat run of 64000 bytes; a smaller picture runs on into its
  // entry's zero guard.
  echoBlend(s.canvas.pixels, stage.creditsPicture->pixels, kViewBytes, 2);
  const uint8_t* noise = noiseTable();
  const uint8_t* canvas = s.canvas.pixels;
  uint8_t* screen = stage.screen;
  for (int p = 0; p < kViewBytes; p += kBlock) {
    // Only the first 16 entries of each 32-entry window are used.
    const uint8_t* window = noise + (random_next() & kWindowMask);
    for (int k = 0; k < kBlock; ++k) screen[p + k] = static_cast<uint8_t>(canvas[p + k] + window[k]);
  }
}

void release() {
  stage.currentPalette = nullptr;
  Image::release(s.canvas);
  s = CreditsScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneCredits(unsigned command) {
  sceneDispatch(command, load, frame, release);
}

scenes::SceneParts scenes::credits_parts() {
  return {nullptr, nullptr, nullptr, &s.canvas};
}
