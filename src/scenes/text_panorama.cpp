// Text panorama scene (phases 6 and 7): the view turns slowly inside a panorama through grid 1 and
// the text trail shakes and echoes over it. The variant swaps in the second panorama and a table
// with a stronger text colour; the trail and the noise carry over.
#include "scenes/scene_private.h"

namespace {

using namespace scenes;

// Layers: rowLayer is the panorama view, columnLayer the text trail, never cleared after load.
struct TextPanoramaScene : SceneLayers {
  EntryBuffer firstPanoramaEntry;   // "kosmuna.raw"
  EntryBuffer secondPanoramaEntry;  // "kalrodin.raw", the variant's
  EntryBuffer paletteEntry;         // "cagepal5.raw": the column palette, for the text levels
  Image panorama;       // view over the current panorama entry
  Image palettePicture;
};
TextPanoramaScene s;

void load() {
  sceneRequireTextPictures();
  s.firstPanoramaEntry = sceneReadPicture(stage.pictureArchive, "kosmuna.raw", PaletteUse::kRead);
  s.secondPanoramaEntry =
      sceneReadPicture(stage.pictureArchive, "kalrodin.raw", PaletteUse::kRead);
  s.paletteEntry = sceneReadPicture(stage.pictureArchive, "cagepal5.raw", PaletteUse::kRead);
  s.panorama = Image::fromHsi(s.firstPanoramaEntry.data());
  s.palettePicture = Image::fromHsi(s.paletteEntry.data());
  s.table = buildBlendTable(s.panorama.palette, s.palettePicture.palette, 0.8f, 0.3f);
  sceneCheckTable(s.table, "text panorama table");
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "panorama layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "text layer");
  fillNoise(16);
}

void variant() {
  stage.currentPalette = nullptr;
  Image::release(s.table);
  s.panorama = Image::fromHsi(s.secondPanoramaEntry.data());
  s.table = buildBlendTable(s.panorama.palette, s.palettePicture.palette, 0.8f, 0.4f);
  sceneCheckTable(s.table, "text panorama table");
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  stage.currentPalette = s.table.palette;

  warp_reset(grid1, 0.0f, 0.0f);  // clears the clip flags; the panorama sets every texel
  warp_panorama(grid1, s.rowLayer, s.panorama, f32(t * 0.004), f32(t * 0.003), f32(t * 0.005),
                2.0f);
  textTrail(s.columnLayer);

  compositeTableDithered(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                         s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  s = TextPanoramaScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneTextPanorama(unsigned command) {
  sceneDispatch(command, load, frame, release, variant);
}

scenes::SceneParts scenes::text_panorama_parts() {
  return s.parts();
}
