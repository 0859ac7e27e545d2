// Text wall scene (phase 8): a background turning slowly through grid 1 while the text trail shakes
// and echoes over it, mixed with a grain of 0..23.
#include "scenes/scene_private.h"

namespace {

using namespace scenes;

// Layers: rowLayer is the turning background, columnLayer the text trail.
struct TextWallScene : SceneLayers {
  EntryBuffer backgroundEntry;  // "tausta4.raw": the row palette
  EntryBuffer paletteEntry;     // "cagepal4.raw": the column palette
  Image background;
  Image palettePicture;
};
TextWallScene s;

void load() {
  sceneRequireTextPictures();
  s.backgroundEntry = sceneReadPicture(stage.pictureArchive, "tausta4.raw", PaletteUse::kRead);
  s.paletteEntry = sceneReadPicture(stage.pictureArchive, "cagepal4.raw", PaletteUse::kRead);
  s.background = Image::fromHsi(s.backgroundEntry.data());
  s.palettePicture = Image::fromHsi(s.paletteEntry.data());
  s.table = buildBlendTable(s.background.palette, s.palettePicture.palette, 0.4f, 0.7f);
  sceneCheckTable(s.table, "text wall table");
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "wall background layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "text layer");
  fillNoise(24);
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  stage.currentPalette = s.table.palette;

  warp_reset(grid1, 0.5f, 0.4f);
  warp_rotate(grid1, f32(t * 0.003));
  warp_render(grid1, s.rowLayer, s.background);
  textTrail(s.columnLayer);

  compositeTableDithered(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                         s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  s = TextWallScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneTextWall(unsigned command) {
  sceneDispatch(command, load, frame, release);
}

scenes::SceneParts scenes::text_wall_parts() {
  return s.parts();
}
