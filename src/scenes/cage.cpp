// Cage scene (phase 4): a swirling, pulsing background through grid 1, and over it the cage strip,
// echoed into a canvas and warped through grid 2, turning steadily, finely swirled and pulsed.
#include "scenes/scene_private.h"

namespace {

using namespace scenes;

constexpr int kFrames = 120;

// Layers: rowLayer is the warped background, columnLayer the warped canvas.
struct CageScene : SceneLayers {
  EntryBuffer backgroundEntry;  // "tausta4.raw": the row palette
  EntryBuffer paletteEntry;     // "cagepal3.raw": the column palette
  EntryBuffer strip;            // "cage.dat"
  Image background;
  Image palettePicture;
  Image canvas;       // 224 x 160, keeps the echo trail
};
CageScene s;

void load() {
  s.backgroundEntry = sceneReadPicture(stage.pictureArchive, "tausta4.raw", PaletteUse::kRead);
  s.paletteEntry = sceneReadPicture(stage.pictureArchive, "cagepal3.raw", PaletteUse::kRead);
  s.strip = sceneReadStrip("cage.dat", kFrames);
  s.background = Image::fromHsi(s.backgroundEntry.data());
  s.palettePicture = Image::fromHsi(s.paletteEntry.data());
  s.table = buildBlendTable(s.background.palette, s.palettePicture.palette, 0.4f, 1.0f);
  sceneCheckTable(s.table, "cage table");
  s.canvas = sceneMakeLayer(kCanvasWidth, kCanvasHeight, "cage canvas");
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "cage background layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "cage layer");
  fillNoise(16);
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  WarpGrid& grid2 = *stage.grid2;
  stage.currentPalette = s.table.palette;

  warp_reset(grid1, 0.5f, 0.4f);
  warp_swirl(grid1, 0.5f, 2.0f, f32(t * 0.12));
  warp_pulse(grid1);
  warp_render(grid1, s.rowLayer, s.background);

  stripStep(s.canvas, s.strip.data(), kFrames);
  warp_reset(grid2, 0.8f, 0.6f);
  warp_rotate(grid2, f32(t * 0.01));
  warp_swirl(grid2, 0.1f, 8.0f, f32(t * 0.04));
  warp_pulse(grid2);
  warp_render(grid2, s.columnLayer, s.canvas);

  compositeTableDithered(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                         s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  Image::release(s.canvas);
  s = CageScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneCage(unsigned command) {
  sceneDispatch(command, load, frame, release);
}

scenes::SceneParts scenes::cage_parts() {
  return s.parts(&s.canvas);
}
