// Parade scene (phases 2 and 5): thirteen small pictures, one for every four rows of the music,
// warped through grid 1 with a random jitter, waves, a swirl driven by the light's flash and a
// pulse, over a slowly turning, waving background through grid 2. The variant swaps in the second
// background and a stronger grain.
#include <cstring>

#include "scenes/scene_private.h"

namespace {

using namespace scenes;

constexpr int kPictureCount = 13;
constexpr const char* kPictureNames[kPictureCount] = {
    "boots.raw", "ankka.raw", "possu.raw", "pill1.raw", "maila.raw", "leipa.raw", "nyrkki.raw",
    "hattu.raw", "kello.raw", "pill2.raw", "lento.raw", "sormi.raw", "kukko.raw"};

// Layers: table rows are the picture palette, columns the background palette; rowLayer is the
// warped picture, cleared every frame; columnLayer the warped background.
struct ParadeScene : SceneLayers {
  EntryBuffer pictureEntries[kPictureCount];
  EntryBuffer firstBackgroundEntry;   // "tausta2.raw"
  EntryBuffer secondBackgroundEntry;  // "tausta3.raw", the variant's
  Image firstPicture;  // view over picture 0; its palette is the palette of all thirteen
  Image background;    // view over the current background entry
};
ParadeScene s;

void buildTable() {
  s.table = buildOverlayTable(s.firstPicture.palette, s.background.palette, 1.0f, 0.0f, 16);
  sceneCheckTable(s.table, "parade table");
}

void load() {
  for (int k = 0; k < kPictureCount; ++k) {
    // Only the first picture's palette is read; the others share it.
    s.pictureEntries[k] = sceneReadPicture(stage.pictureArchive, kPictureNames[k],
                                             k == 0 ? PaletteUse::kRead : PaletteUse::kUnused);
  }
  s.firstBackgroundEntry =
      sceneReadPicture(stage.pictureArchive, "tausta2.raw", PaletteUse::kRead);
  s.secondBackgroundEntry =
      sceneReadPicture(stage.pictureArchive, "tausta3.raw", PaletteUse::kRead);
  s.firstPicture = Image::fromHsi(s.pictureEntries[0].data());
  s.background = Image::fromHsi(s.firstBackgroundEntry.data());
  buildTable();
  s.rowLayer = sceneMakeLayer(kViewWidth, kViewHeight, "parade layer");
  s.columnLayer = sceneMakeLayer(kViewWidth, kViewHeight, "parade background layer");
  // All zeros (r mod 1), still 4096 draws: no grain in phases 1 to 4.
  fillNoise(1);
}

void variant() {
  stage.currentPalette = nullptr;
  Image::release(s.table);
  s.background = Image::fromHsi(s.secondBackgroundEntry.data());
  buildTable();
  fillNoise(32);
}

void frame() {
  const uint32_t t = stage.frameTick;
  WarpGrid& grid1 = *stage.grid1;
  WarpGrid& grid2 = *stage.grid2;
  stage.currentPalette = s.table.palette;

  warp_reset(grid1, 1.6f, 1.28f);
  warp_waves(grid1, 0.05f, f32(t * 0.06), f32(t * 0.09), 9.0f, 11.5f, 8.3f, 7.7f);
  // Jitter: the first draw moves the picture up and down, the second sideways, each by one of
  // twenty steps of 0.025 from -0.25 to 0.225.
  const uint32_t r1 = random_next();
  const uint32_t r2 = random_next();
  warp_pan(grid1, f32(-0.25 + 0.025 * (r2 % 20)), f32(-0.25 + 0.025 * (r1 % 20)));
  warp_swirl(grid1, stage.lightOffset, 5.0f, f32(t * 0.08));
  warp_pulse(grid1);
  std::memset(s.rowLayer.pixels, 0, kViewBytes);
  // The picture steps every four rows of the music, whatever the frame rate.
  const uint32_t k = (stage.musicPosition >> 2) % kPictureCount;
  const Image picture = Image::fromHsi(s.pictureEntries[k].data());
  warp_render(grid1, s.rowLayer, picture);

  warp_reset(grid2, 0.7f, 0.525f);
  warp_pulse(grid2);
  warp_rotate(grid2, f32(t * 0.009));
  warp_waves(grid2, 0.025f, f32(t * 0.04), f32(t * 0.03), 12.0f, 11.5f, 8.3f, 7.7f);
  warp_render(grid2, s.columnLayer, s.background);

  compositeTableDithered(stage.screen, kViewBytes, s.table.pixels, s.columnLayer.pixels,
                         s.rowLayer.pixels);
}

void release() {
  s.releaseLayers();
  s = ParadeScene{};  // frees the entries; the views over them go with them
}

}  // namespace

void sceneParade(unsigned command) {
  sceneDispatch(command, load, frame, release, variant);
}

scenes::SceneParts scenes::parade_parts() {
  return s.parts();
}
