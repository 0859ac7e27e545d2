// Figure panorama scene (phase 3): the view turns about all three axes inside a panorama through
// grid 1, while the figure strip, echoed into a canvas, floats over it through grid 2, swirled,
// pulsed and rocking. The canvas palette is made for levels up to four times a strip byte.
#include <cmath>

#include "scenes/scene_private.h"

namespace {

using namespace scenes;

constexpr int kFrames = 72;

// Layers: table rows are the panorama palette, columns the canvas levels; rowLayer is the panorama
// view, columnLayer the warped canvas.
struct FigurePanoramaScene : SceneLayers {
  EntryBuffer paletteEntry;   // "cagepal2.raw": the column palette
  EntryBuffer strip;          // "velmor.dat"
  EntryBuffer panoramaEntry;  // "tarnik3.raw"
  Image palettePicture;
  Image panorama;
  Image canvas;        // 224 x 160, keeps the echo trail
};
FigurePanoramaScene s;

void load() {
  s.paletteEntry = sceneReadPicture(stage.pictureArchive, "cagepal2.raw", PaletteUse::kRead);
  s.strip = sceneReadStrip("velmor.dat", kFrames);
  s.panoramaEntry = sceneReadPicture(stage.pictureArchive, "tarnik3.raw", PaletteUse::kRead);
  s.palettePicture = Image::fromHsi(s.paletteEntry.data());
  s.panorama = Image::fromHsi(s.panoramaEntry.data());
  s.table = buildBlendTable(s.panorama.palette, s.palettePicture.palette, 0.6f, 0.9f);
  sceneCheckTable(s.table, "figure panorama table");
  s.canvas = sceneMakeLayer(kCanvasWidth, kCanvasHeight, "figure canvas");
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "panorama layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "figure layer");
  fillNoise(16);
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  WarpGrid& grid2 = *stage.grid2;
  stage.currentPalette = s.table.palette;

  warp_reset(grid1, 0.5f, 0.4f);
  warp_panorama(grid1, s.rowLayer, s.panorama, f32(t * 0.019), f32(t * 0.013), f32(t * 0.015),
                2.7f);

  stripStep(s.canvas, s.strip.data(), kFrames);
  warp_reset(grid2, 0.8f, 0.6f);
  warp_swirl(grid2, 0.5f, 1.0f, f32(t * 0.12));
  warp_pulse(grid2);
  warp_rotate(grid2, f32(0.2 * std::sin(t * 0.03)));  // rocks within +-0.2 radians
  warp_render(grid2, s.columnLayer, s.canvas);

  compositeTableDithered(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                         s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  Image::release(s.canvas);
  s = FigurePanoramaScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneFigurePanorama(unsigned command) {
  sceneDispatch(command, load, frame, release);
}

scenes::SceneParts scenes::figure_panorama_parts() {
  return s.parts(&s.canvas);
}
