// Every scene against the scene contract: what its load does to the noise table and the random
// sequence, what a frame draws into the screen from its layers and sets as the palette, what free
// and variant clear, and that two identical runs give identical frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "stage_fixture.h"

namespace {

using namespace scenetest;

enum class Lookup { kDithered, kFast, kCreditsGrain };

struct SceneCase {
  const char* name;
  void (*scene)(unsigned);
  scenes::SceneParts (*parts)();
  int noise;           // n of the load's noise fill; 0 when the load leaves the table alone
  int drawsBefore;     // random numbers a frame draws before its lookup
  Lookup lookup;
  bool hasVariant;
  int stripFrames;     // 0: no strip
  bool trailOnly;      // the column layer is the text trail and nothing else
};

const SceneCase kScenes[] = {
    {"Logo", sceneLogo, scenes::logo_parts, 64, 0, Lookup::kDithered, false, 0, false},
    {"Parade", sceneParade, scenes::parade_parts, 1, 2, Lookup::kDithered, true, 0, false},
    {"FigurePanorama", sceneFigurePanorama, scenes::figure_panorama_parts, 16, 0,
     Lookup::kDithered, false, 72, false},
    {"Cage", sceneCage, scenes::cage_parts, 16, 0, Lookup::kDithered, false, 120, false},
    {"TextPanorama", sceneTextPanorama, scenes::text_panorama_parts, 16, 0, Lookup::kDithered,
     true, 0, true},
    {"TextWall", sceneTextWall, scenes::text_wall_parts, 24, 0, Lookup::kDithered, false, 0, true},
    {"FigureText", sceneFigureText, scenes::figure_text_parts, 0, 0, Lookup::kFast, false, 33,
     false},
    {"Credits", sceneCredits, scenes::credits_parts, 16, 0, Lookup::kCreditsGrain, false, 0,
     false},
};

void PrintTo(const SceneCase& c, std::ostream* os) {
  *os << c.name;
}

class SceneContract : public StageTest, public ::testing::WithParamInterface<SceneCase> {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    openDefaultArchives();
  }

  // The palette a frame must show: the table's, or for the credits their palette picture's.
  const uint8_t* expectedPalette() {
    const scenes::SceneParts parts = GetParam().parts();
    if (parts.table != nullptr) return parts.table->palette;
    return creditsPalette();
  }
  const uint8_t* creditsPalette() {
    static std::vector<uint8_t> palette;
    if (palette.empty()) {
      for (const NamedEntry& e : pictureEntries())
        if (e.name == "cagepal6.raw") palette.assign(e.bytes.begin() + 32, e.bytes.begin() + 800);
    }
    return palette.data();
  }

  // The screen the frame must have written, from its layers and the random state before it.
  std::vector<uint8_t> expectedScreen(uint32_t stateBefore) {
    const SceneCase& c = GetParam();
    const scenes::SceneParts parts = c.parts();
    const uint32_t state = lcgAdvance(stateBefore, uint32_t(c.drawsBefore));
    std::vector<uint8_t> out(64000);
    switch (c.lookup) {
      case Lookup::kDithered:
        return expectedDithered(parts.table->pixels, parts.columnLayer->pixels,
                                parts.rowLayer->pixels, state);
      case Lookup::kFast:
        for (int p = 0; p < 64000; ++p)
          out[p] = parts.table->pixels[parts.rowLayer->pixels[p] * 256 + parts.columnLayer->pixels[p]];
        return out;
      case Lookup::kCreditsGrain: {
        uint32_t s = state;
        for (int p = 0; p < 64000; p += 16) {
          const uint32_t window = lcgNext(&s) & 0xFE0;
          for (int k = 0; k < 16; ++k)
            out[p + k] = uint8_t(parts.canvas->pixels[p + k] + noiseTable()[window + k]);
        }
        return out;
      }
    }
    return out;
  }
};

TEST_P(SceneContract, LoadFillsTheNoiseTableAndLeavesThePaletteNull) {
  const SceneCase& c = GetParam();
  fillNoise(256);  // something for a load that leaves the table alone to keep
  const std::vector<uint8_t> before(noiseTable(), noiseTable() + kNoiseSize);
  const uint32_t state = random_state();
  c.scene(kSceneLoad);
  EXPECT_EQ(stage.currentPalette, nullptr);
  if (c.noise == 0) {
    EXPECT_EQ(random_state(), state);
    EXPECT_EQ(0, std::memcmp(noiseTable(), before.data(), kNoiseSize));
    return;
  }
  uint32_t s = state;
  for (int i = 0; i < kNoiseSize; ++i)
    ASSERT_EQ(noiseTable()[i], lcgNext(&s) % uint32_t(c.noise)) << "entry " << i;
  EXPECT_EQ(random_state(), s);  // nothing else drawn
}

TEST_P(SceneContract, FrameSetsThePaletteAndWritesTheLookupOfItsLayers) {
  const SceneCase& c = GetParam();
  c.scene(kSceneLoad);
  for (uint32_t t : {0u, 5u, 77u, 1000u}) {
    stage.frameTick = t;
    const uint32_t state = random_state();
    c.scene(kSceneFrame);
    ASSERT_NE(stage.currentPalette, nullptr);
    EXPECT_EQ(0, std::memcmp(stage.currentPalette, expectedPalette(), 768)) << "t " << t;
    const uint32_t draws = c.lookup == Lookup::kFast ? 0 : 4000;
    EXPECT_EQ(random_state(), lcgAdvance(state, uint32_t(c.drawsBefore) + draws)) << "t " << t;
    EXPECT_EQ(screen_, expectedScreen(state)) << "t " << t;
    const std::set<uint8_t> values(screen_.begin(), screen_.end());
    EXPECT_GT(values.size(), 2u) << "t " << t << ": the frame shows next to nothing";
  }
}

TEST_P(SceneContract, FreeAndVariantClearThePaletteOtherCommandsDoNothing) {
  const SceneCase& c = GetParam();
  c.scene(kSceneLoad);
  stage.frameTick = 12;
  c.scene(kSceneFrame);
  const uint8_t* palette = stage.currentPalette;
  ASSERT_NE(palette, nullptr);

  const std::vector<uint8_t> screen = screen_;
  const uint32_t state = random_state();
  for (unsigned other : {3u, 99u, 101u, 0xFFFFFFFFu}) c.scene(other);
  if (!c.hasVariant) c.scene(kSceneVariant);  // not understood here: nothing happens
  EXPECT_EQ(stage.currentPalette, palette);
  EXPECT_EQ(random_state(), state);
  EXPECT_EQ(screen_, screen);

  if (c.hasVariant) {
    c.scene(kSceneVariant);
    EXPECT_EQ(stage.currentPalette, nullptr) << "variant";
    c.scene(kSceneFrame);
    EXPECT_NE(stage.currentPalette, nullptr) << "frame after the variant";
  }
  c.scene(kSceneFree);
  EXPECT_EQ(stage.currentPalette, nullptr) << "free";
  const scenes::SceneParts parts = c.parts();
  for (const Image* image : {parts.table, parts.rowLayer, parts.columnLayer, parts.canvas}) {
    if (image != nullptr) {
      EXPECT_EQ(image->pixels, nullptr) << "still held after free";
    }
  }
}

TEST_P(SceneContract, TwoIdenticalRunsGiveIdenticalFrames) {
  const SceneCase& c = GetParam();
  auto run = [&] {
    resetHistory();
    std::vector<uint32_t> hashes;
    c.scene(kSceneLoad);
    for (uint32_t t : {0u, 1u, 4u, 9u, 50u, 300u, 301u}) {
      stage.frameTick = t;
      stage.musicPosition = 1024 + 3 * t;
      c.scene(kSceneFrame);
      if (t == 50u && c.hasVariant) c.scene(kSceneVariant);
      hashes.push_back(frameHash());
    }
    c.scene(kSceneFree);
    return hashes;
  };
  const std::vector<uint32_t> first = run();
  const std::vector<uint32_t> second = run();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()).size(), first.size())
      << "some frames came out the same";
}

// The strip scenes: figure panorama, cage, figure and text.
class StripScene : public SceneContract {};

TEST_P(StripScene, StripLoopsAfterFourRetracesPerFrame) {
  const SceneCase& c = GetParam();
  const int n = c.stripFrames;
  // A fresh canvas shows the played frame as twice its levels; the first two bytes name it.
  const struct {
    uint32_t t;
    int frame;
  } cases[] = {{3, 0}, {4, 1}, {uint32_t(4 * n - 1), n - 1}, {uint32_t(4 * n), 0},
               {uint32_t(4 * n + 4), 1}};
  for (const auto& k : cases) {
    c.scene(kSceneLoad);
    stage.frameTick = k.t;
    c.scene(kSceneFrame);
    const uint8_t* p = c.parts().canvas->pixels + 16 * 224 + 16;
    EXPECT_EQ((p[0] / 2 - 1) + 32 * (p[1] / 2 - 1), k.frame) << "t " << k.t;
    c.scene(kSceneFree);
  }
}

// The scenes whose column layer is the bare text trail: text panorama, text wall.
class TrailScene : public SceneContract {};

TEST_P(TrailScene, TextTrailStartsFromPictureZeroAtOffset160) {
  const SceneCase& c = GetParam();
  c.scene(kSceneLoad);
  stage.frameTick = 0;
  c.scene(kSceneFrame);
  const uint8_t* layer = c.parts().columnLayer->pixels;
  for (int i = 0; i < 64000; ++i) {
    const int at = 160 + i;
    const int expected = at < 64000 ? textLevel(at % 320, at / 320, 0) : 0;
    ASSERT_EQ(layer[i], expected) << "byte " << i;
  }
}

std::vector<SceneCase> scenesWhere(bool (*pick)(const SceneCase&)) {
  std::vector<SceneCase> out;
  for (const SceneCase& c : kScenes)
    if (pick(c)) out.push_back(c);
  return out;
}

std::string caseName(const ::testing::TestParamInfo<SceneCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneContract, ::testing::ValuesIn(kScenes), caseName);
INSTANTIATE_TEST_SUITE_P(Scenes, StripScene,
                         ::testing::ValuesIn(scenesWhere([](const SceneCase& c) {
                           return c.stripFrames > 0;
                         })),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Scenes, TrailScene,
                         ::testing::ValuesIn(scenesWhere([](const SceneCase& c) {
                           return c.trailOnly;
                         })),
                         caseName);

// Scene-specific behaviour.
class SceneBehaviour : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    openDefaultArchives();
  }
  std::vector<uint8_t> plainLookup(const scenes::SceneParts& parts) {
    std::vector<uint8_t> out(64000);
    for (int p = 0; p < 64000; ++p)
      out[p] = parts.table->pixels[parts.rowLayer->pixels[p] * 256 + parts.columnLayer->pixels[p]];
    return out;
  }
};

TEST_F(SceneBehaviour, LogoAndParadeShowNoGrainAfterTheParadeLoad) {
  // The show's start: logo, figure panorama, cage, parade; the parade's fill comes last.
  sceneLogo(kSceneLoad);
  sceneFigurePanorama(kSceneLoad);
  sceneCage(kSceneLoad);
  sceneParade(kSceneLoad);
  for (uint32_t t : {0u, 33u}) {
    stage.frameTick = t;
    sceneLogo(kSceneFrame);
    EXPECT_EQ(screen_, plainLookup(scenes::logo_parts())) << "logo, t " << t;
  }
  stage.musicPosition = 1030;
  for (uint32_t t : {1100u, 1200u}) {
    stage.frameTick = t;
    sceneParade(kSceneFrame);
    EXPECT_EQ(screen_, plainLookup(scenes::parade_parts())) << "parade, t " << t;
  }
}

TEST_F(SceneBehaviour, LogoWithItsOwnNoiseShowsGrain) {
  sceneLogo(kSceneLoad);  // noise 0..63 stays
  sceneLogo(kSceneFrame);
  EXPECT_NE(screen_, plainLookup(scenes::logo_parts()));
}

TEST_F(SceneBehaviour, LogoLayerIsClearedEveryFrameSoUndrawnCellsShowTheBackground) {
  sceneLogo(kSceneLoad);
  stage.logoZoom = 0.1f;  // close-up: the logo's patterned centre fills the whole view
  sceneLogo(kSceneFrame);
  const uint8_t* row = scenes::logo_parts().rowLayer->pixels;
  for (int p = 0; p < 64000; ++p) ASSERT_NE(row[p], 0) << "close-up, pixel " << p;

  // At rest the view is 1.25 logo widths by 3.5 heights: many nodes fall off and are flagged.
  // Their cells are left undrawn and must read 0 (the table's row 0: background alone) although
  // the previous frame drew them.
  stage.logoZoom = 1.25f;
  stage.frameTick = 1;
  sceneLogo(kSceneFrame);
  const WarpGrid& grid = *stage.grid1;
  int undrawn = 0;
  for (int r = 0; r + 1 < grid.rows; ++r) {
    for (int c = 0; c + 1 < grid.cols; ++c) {
      const uint8_t* f = grid.clipFlags;
      const int n = r * grid.cols + c;
      if (!(f[n] | f[n + 1] | f[n + grid.cols] | f[n + grid.cols + 1])) continue;
      ++undrawn;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(row[(8 * r + y) * 320 + 8 * c + x], 0) << "cell " << c << "," << r;
    }
  }
  EXPECT_GT(undrawn, 100);
  EXPECT_NE(row[100 * 320 + 160], 0) << "the logo still covers the centre";
}

TEST_F(SceneBehaviour, ParadePictureFollowsTheMusicPosition) {
  sceneParade(kSceneLoad);
  // Picture (position >> 2) mod 13, solid index 16 + k, seen at the centre of the row layer.
  const struct {
    uint32_t position;
    int picture;
  } cases[] = {{0, 0}, {3, 0}, {4, 1}, {51, 12}, {52, 0}, {1024, 9}, {1027, 9}, {1028, 10},
               {3327, 12}};
  uint32_t t = 0;
  for (const auto& c : cases) {
    stage.musicPosition = c.position;
    stage.frameTick = t++;
    sceneParade(kSceneFrame);
    const uint8_t* row = scenes::parade_parts().rowLayer->pixels;
    EXPECT_EQ(row[100 * 320 + 160], kParadeIndexBase + c.picture) << "position " << c.position;
  }
}

TEST_F(SceneBehaviour, ParadeJitterTakesYFromTheFirstDrawAndXFromTheSecond) {
  sceneParade(kSceneLoad);
  for (uint32_t t = 0; t < 12; ++t) {
    stage.frameTick = t;
    uint32_t s = random_state();
    const uint32_t r1 = lcgNext(&s), r2 = lcgNext(&s);
    sceneParade(kSceneFrame);
    // The pan stays on grid 1 after the frame: 1 + one of twenty steps from -0.25 to 0.225.
    EXPECT_NEAR(stage.grid1->panX, 1.0 - 0.25 + 0.025 * (r2 % 20), 1e-6) << "t " << t;
    EXPECT_NEAR(stage.grid1->panY, 1.0 - 0.25 + 0.025 * (r1 % 20), 1e-6) << "t " << t;
  }
}

TEST_F(SceneBehaviour, ParadeVariantSwapsTheBackgroundAndRefillsTheNoise) {
  sceneParade(kSceneLoad);
  sceneParade(kSceneFrame);
  const std::vector<uint8_t> firstPalette(stage.currentPalette, stage.currentPalette + 768);
  const uint32_t state = random_state();
  sceneParade(kSceneVariant);
  uint32_t s = state;
  for (int i = 0; i < kNoiseSize; ++i) ASSERT_EQ(noiseTable()[i], lcgNext(&s) % 32) << i;
  EXPECT_EQ(random_state(), s);
  sceneParade(kSceneFrame);
  EXPECT_NE(0, std::memcmp(stage.currentPalette, firstPalette.data(), 768))
      << "the table still mixes the first background";
}

TEST_F(SceneBehaviour, TextPanoramaVariantKeepsTheTrailAndTheViewAngles) {
  sceneTextPanorama(kSceneLoad);
  for (uint32_t t = 0; t < 6; ++t) {
    stage.frameTick = t;
    sceneTextPanorama(kSceneFrame);
  }
  const scenes::SceneParts parts = scenes::text_panorama_parts();
  const std::vector<uint8_t> trail(parts.columnLayer->pixels, parts.columnLayer->pixels + 64000);
  const uint32_t state = random_state();
  sceneTextPanorama(kSceneVariant);
  EXPECT_EQ(random_state(), state) << "the noise keeps its values";
  EXPECT_EQ(0, std::memcmp(parts.columnLayer->pixels, trail.data(), 64000));

  // The first frame after the variant views the second panorama at the angles of that t.
  const uint32_t t = 700;
  stage.frameTick = t;
  sceneTextPanorama(kSceneFrame);
  EntryBuffer second = pictures_->readEntry("kalrodin.raw");
  ASSERT_TRUE(second);
  WarpGrid grid;
  warp_create(grid, 320, 200);
  Image view = Image::create(320, 200, 1, 0xFFFF);
  warp_reset(grid, 0.0f, 0.0f);
  warp_panorama(grid, view, Image::fromHsi(second.data()), float(t * 0.004), float(t * 0.003),
                float(t * 0.005), 2.0f);
  EXPECT_EQ(0, std::memcmp(parts.rowLayer->pixels, view.pixels, 64000));
  Image::release(view);
  warp_destroy(grid);
}

TEST_F(SceneBehaviour, FigureTextEchoesTheTextIntoTheFreshlyWarpedFigure) {
  sceneFigureText(kSceneLoad);
  const scenes::SceneParts parts = scenes::figure_text_parts();
  for (uint32_t t : {0u, 1u, 2u, 7u}) {
    stage.frameTick = t;
    std::vector<uint8_t> expected(parts.columnLayer->pixels, parts.columnLayer->pixels + 64000);
    sceneFigureText(kSceneFrame);
    // Grid 2 still holds the frame's texels: draw the canvas through it over the previous layer,
    // then echo the text window (picture t / 4, shake 160 sin(t / 2)) into the result.
    Image warped = Image::create(320, 200, 1, 0xFFFF);
    std::memcpy(warped.pixels, expected.data(), 64000);
    ASSERT_TRUE(warp_draw(*stage.grid2, warped, *parts.canvas));
    const Image& text = textPictures_[(t >> 2) % 7];
    echoBlend(warped.pixels, text.pixels + 160 + int(160.0 * std::sin(t * 0.5)), 64000, 2);
    EXPECT_EQ(0, std::memcmp(parts.columnLayer->pixels, warped.pixels, 64000)) << "t " << t;
    Image::release(warped);
  }
}

TEST_F(SceneBehaviour, LogoLayersAreTheLogoAndTheBackgroundThroughTheirGrids) {
  sceneLogo(kSceneLoad);
  const scenes::SceneParts parts = scenes::logo_parts();
  EntryBuffer logo = pictures_->readEntry("logo.raw");
  EntryBuffer background = pictures_->readEntry("logotaus.raw");
  ASSERT_TRUE(logo && background);
  for (uint32_t t : {0u, 40u, 90u}) {
    stage.frameTick = t;
    stage.logoZoom = 0.1f + 0.01f * float(t);
    Image column = Image::create(320, 200, 1, 0xFFFF);
    std::memcpy(column.pixels, parts.columnLayer->pixels, 64000);  // undrawn cells keep it
    sceneLogo(kSceneFrame);
    Image row = Image::create(320, 200, 1, 0xFFFF);  // cleared
    ASSERT_TRUE(warp_draw(*stage.grid1, row, Image::fromHsi(logo.data())));
    ASSERT_TRUE(warp_draw(*stage.grid2, column, Image::fromHsi(background.data())));
    EXPECT_EQ(0, std::memcmp(parts.rowLayer->pixels, row.pixels, 64000)) << "t " << t;
    EXPECT_EQ(0, std::memcmp(parts.columnLayer->pixels, column.pixels, 64000)) << "t " << t;
    Image::release(row);
    Image::release(column);
  }
}

TEST_F(SceneBehaviour, CreditsFadeInFromTheFirstFrame) {
  sceneCredits(kSceneLoad);
  sceneCredits(kSceneFrame);
  // First frame: (0 + 2c) >> 1 = c for every credits byte below 128.
  const uint8_t* canvas = scenes::credits_parts().canvas->pixels;
  for (int p = 0; p < 64000; ++p)
    ASSERT_EQ(canvas[p], creditsLevel(p % 320, p / 320, 0)) << "byte " << p;
  // Then it climbs to 2c - 1 within eight frames and stays.
  for (int f = 0; f < 8; ++f) sceneCredits(kSceneFrame);
  for (int p = 0; p < 64000; ++p) {
    const int c = creditsLevel(p % 320, p / 320, 0);
    ASSERT_EQ(canvas[p], c == 0 ? 0 : 2 * c - 1) << "byte " << p;
  }
}

}  // namespace
