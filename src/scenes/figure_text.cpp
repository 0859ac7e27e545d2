// Figure and text scene (phase 9): a background turning and swirling through grid 1; the figure
// strip, echoed into a canvas, waving and pulsing through grid 2, with the text trail echoed into
// the freshly warped figure. No grain: the four-pixel lookup without noise.
#include "scenes/scene_private.h"

namespace {

using namespace scenes;

constexpr int kFrames = 33;

// Layers: rowLayer is the warped background, columnLayer the warped canvas with the text echoed in.
struct FigureTextScene : SceneLayers {
  EntryBuffer backgroundEntry;  // "tausta5.raw": the row palette
  EntryBuffer paletteEntry;     // "cagepal.raw": the column palette
  EntryBuffer strip;            // "ukko.dat"
  Image background;
  Image palettePicture;
  Image canvas;       // 224 x 160, keeps the echo trail
};
FigureTextScene s;

void load() {
  sceneRequireTextPictures();
  s.backgroundEntry = sceneReadPicture(stage.pictureArchive, "tausta5.raw", PaletteUse::kRead);
  s.paletteEntry = sceneReadPicture(stage.pictureArchive, "cagepal.raw", PaletteUse::kRead);
  s.strip = sceneReadStrip("ukko.dat", kFrames);
  s.background = Image::fromHsi(s.backgroundEntry.data());
  s.palettePicture = Image::fromHsi(s.paletteEntry.data());
  s.table = buildBlendTable(s.background.palette, s.palettePicture.palette, 0.4f, 1.0f);
  sceneCheckTable(s.table, "figure and text table");
  s.canvas = sceneMakeLayer(kCanvasWidth, kCanvasHeight, "figure canvas");
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "background layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "figure layer");
  // The noise table is left as the previous scene filled it: this scene uses none.
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  WarpGrid& grid2 = *stage.grid2;
  stage.currentPalette = s.table.palette;

  warp_reset(grid1, 0.5f, 0.4f);
  warp_rotate(grid1, f32(t * 0.003));
  warp_swirl(grid1, 0.7f, 11.0f, f32(t * 0.15));
  warp_render(grid1, s.rowLayer, s.background);

  stripStep(s.canvas, s.strip.data(), kFrames);
  warp_reset(grid2, 0.8f, 0.6f);
  warp_waves(grid2, 0.03f, f32(t * 0.04), f32(t * 0.05), 19.0f, 8.5f, 8.3f, 6.7f);
  warp_pulse(grid2);
  warp_render(grid2, s.columnLayer, s.canvas);
  // Echoed into the figure just drawn, so the text does not build up where the figure is redrawn.
  textTrail(s.columnLayer);

  compositeTableFast(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                     s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  Image::release(s.canvas);
  s = FigureTextScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneFigureText(unsigned command) {
  sceneDispatch(command, load, frame, release);
}

scenes::SceneParts scenes::figure_text_parts() {
  return s.parts(&s.canvas);
}
