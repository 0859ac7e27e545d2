// Logo scene (phase 1): the logo warped through grid 1, zooming out with logoZoom, waving and
// swirling, laid over a rippling, pulsing background warped through grid 2, the two mixed through
// an overlay table (rows 0-15 fade from the background to the logo, rows 16 on add the two).
#include <cstring>

#include "scenes/scene_private.h"

namespace {

using namespace scenes;

// Layers: table rows are the logo palette, columns the background palette; rowLayer is the warped
// logo, cleared every frame (0 = background shows alone); columnLayer the warped background,
// cleared only at load.
struct LogoScene : SceneLayers {
  EntryBuffer logoEntry;
  EntryBuffer backgroundEntry;
  Image logo;         // view over logoEntry
  Image background;   // view over backgroundEntry
};
LogoScene s;

void load() {
  s.logoEntry = sceneReadPicture(stage.pictureArchive, "logo.raw", PaletteUse::kRead);
  s.backgroundEntry = sceneReadPicture(stage.pictureArchive, "logotaus.raw", PaletteUse::kRead);
  s.logo = Image::fromHsi(s.logoEntry.data());
  s.background = Image::fromHsi(s.backgroundEntry.data());
  s.table = buildOverlayTable(s.logo.palette, s.background.palette, 1.0f, 1.0f, 16);
  sceneCheckTable(s.table, "logo table");
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "logo layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "logo background layer");
  // Values 0..63; the parade's load, which follows before the first frame, zeroes them again.
  fillNoise(64);
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  WarpGrid& grid2 = *stage.grid2;
  stage.currentPalette = s.table.palette;

  const float z = stage.logoZoom;
  warp_reset(grid1, z, f32(z * 2.8));
  warp_waves(grid1, 0.06f, f32(t * 0.06), f32(t * 0.09), 9.0f, 11.5f, 8.3f, 7.7f);
  warp_swirl(grid1, f32(z * 0.8), 5.0f, f32(t * 0.01));
  std::memset(s.rowLayer.pixels, 0, kViewBytes);
  warp_render(grid1, s.rowLayer, s.logo);

  warp_reset(grid2, 0.8f, 0.8f);
  warp_waves(grid2, 0.04f, f32(t * 0.02), f32(t * 0.03), 19.0f, 11.5f, 8.3f, 7.7f);
  warp_pulse(grid2);
  warp_render(grid2, s.columnLayer, s.background);

  compositeTableDithered(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                         s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  s = LogoScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneLogo(unsigned command) {
  sceneDispatch(command, load, frame, release);
}

scenes::SceneParts scenes::logo_parts() {
  return s.parts();
}
