// One frame of each phase of the show, drawn from the show's own archives (build/bin/tavik1.dat
// and tavik2.dat, or the folder in $TAVIK_ARCHIVE_DIR), at the retraces where the show draws that
// phase; and the machine's copy bandwidth, to weigh the bytes a frame touches against.
//
//   build/bench/scene_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scenes/scenes.h"

namespace {

// The show's archives and the program-wide objects the scenes read through the stage.
struct Show {
  Archive pictures;
  Archive strips;
  EntryBuffer textEntries[7];
  Image textPictures[7];
  EntryBuffer creditsEntry;
  Image creditsPicture;
  WarpGrid grid1;
  WarpGrid grid2;
  std::vector<uint8_t> screen = std::vector<uint8_t>(64000);
  bool ready = false;

  Show() {
    std::string dir = TAVIK_BIN_DIR;
    if (const char* env = std::getenv("TAVIK_ARCHIVE_DIR")) dir = env;
    if (pictures.open((dir + "/tavik1.dat").c_str()) != 1 ||
        strips.open((dir + "/tavik2.dat").c_str()) != 1)
      return;
    for (int k = 0; k < 7; ++k) {
      const std::string name = "txt" + std::to_string(k + 1) + ".raw";
      textEntries[k] = pictures.readEntry(name.c_str());
      if (!textEntries[k]) return;
      textPictures[k] = Image::fromHsi(textEntries[k].data());
    }
    creditsEntry = pictures.readEntry("cred1.raw");
    if (!creditsEntry) return;
    creditsPicture = Image::fromHsi(creditsEntry.data());
    warp_create(grid1, 320, 200);
    warp_create(grid2, 320, 200);
    stage.pictureArchive = &pictures;
    stage.stripArchive = &strips;
    stage.textPictures = textPictures;
    stage.creditsPicture = &creditsPicture;
    stage.grid1 = &grid1;
    stage.grid2 = &grid2;
    stage.screen = screen.data();
    stage.fatalExit = [](const char* message) {
      std::fprintf(stderr, "Error: %s\n", message);
      std::exit(255);
    };
    ready = true;
  }
  ~Show() {
    warp_destroy(grid1);
    warp_destroy(grid2);
  }
};

Show& show() {
  static Show s;
  return s;
}

// One phase: its scene, whether the variant command runs after the load, the first and last
// retrace the show draws it at, and the music position at its start.
struct Phase {
  void (*scene)(unsigned);
  bool variant;
  uint32_t firstRetrace, lastRetrace;
  uint32_t position;
};

// Draws the phase's frames one after another, one retrace apart, wrapping round to its start.
void drawPhase(benchmark::State& state, const Phase& phase) {
  Show& s = show();
  if (!s.ready) {
    state.SkipWithError("tavik1.dat / tavik2.dat not found (build them, or set TAVIK_ARCHIVE_DIR)");
    return;
  }
  random_set_state(1);
  warp_set_pulse_phase(0.0f);
  stage.logoZoom = 0.5f;
  stage.lightOffset = 0.1f;
  stage.musicPosition = phase.position;
  phase.scene(kSceneLoad);
  if (phase.variant) phase.scene(kSceneVariant);
  uint32_t tick = phase.firstRetrace;
  for (auto _ : state) {
    stage.frameTick = tick;
    phase.scene(kSceneFrame);
    benchmark::DoNotOptimize(stage.screen[0]);
    benchmark::ClobberMemory();
    tick = tick == phase.lastRetrace ? phase.firstRetrace : tick + 1;
  }
  phase.scene(kSceneFree);
  state.SetItemsProcessed(state.iterations());  // frames
}

// Retrace ranges as the whole show on the virtual clock draws them.
const Phase kLogo{sceneLogo, false, 1, 2150, 0};
const Phase kParade{sceneParade, false, 2151, 3225, 1024};
const Phase kFigurePanorama{sceneFigurePanorama, false, 3226, 4300, 1536};
const Phase kCage{sceneCage, false, 4301, 5376, 2048};
const Phase kParadeSecond{sceneParade, true, 5377, 6988, 2560};
const Phase kTextPanorama{sceneTextPanorama, false, 6989, 8064, 3328};
const Phase kTextPanoramaSecond{sceneTextPanorama, true, 8065, 9139, 3840};
const Phase kTextWall{sceneTextWall, false, 9140, 10214, 4352};
const Phase kFigureText{sceneFigureText, false, 10215, 11289, 4864};
const Phase kCredits{sceneCredits, false, 11290, 12364, 5376};

void BM_Logo(benchmark::State& state) { drawPhase(state, kLogo); }
void BM_Parade(benchmark::State& state) { drawPhase(state, kParade); }
void BM_FigurePanorama(benchmark::State& state) { drawPhase(state, kFigurePanorama); }
void BM_Cage(benchmark::State& state) { drawPhase(state, kCage); }
void BM_ParadeSecond(benchmark::State& state) { drawPhase(state, kParadeSecond); }
void BM_TextPanorama(benchmark::State& state) { drawPhase(state, kTextPanorama); }
void BM_TextPanoramaSecond(benchmark::State& state) { drawPhase(state, kTextPanoramaSecond); }
void BM_TextWall(benchmark::State& state) { drawPhase(state, kTextWall); }
void BM_FigureText(benchmark::State& state) { drawPhase(state, kFigureText); }
void BM_Credits(benchmark::State& state) { drawPhase(state, kCredits); }
BENCHMARK(BM_Logo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FigurePanorama)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParadeSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextPanorama)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextPanoramaSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FigureText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Credits)->Unit(benchmark::kMicrosecond);

// Copy bandwidth (bytes per second read plus written): a block that stays in the caches, as the
// frames' pictures and tables do, and one far beyond them.
void BM_CopyBandwidth(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * bytes);
}
BENCHMARK(BM_CopyBandwidth)->Arg(64000)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
