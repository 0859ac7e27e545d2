// The frame loop and the phase table on a scripted platform: passes without a retrace draw
// nothing, elapsed retraces step logoZoom, the key and position tests end a phase, and the ten
// phases load, switch, draw and free their scenes in order, also when the position jumps or a
// key arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core_internal.h"
#include "display/display.h"
#include "image/image.h"
#include "soundkit/soundkit.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Scenes that record their commands.

struct Call {
  int scene;
  unsigned command;
  uint32_t frameTick;  // stage.frameTick at a frame command
  float logoZoom;      // stage.logoZoom at a frame command
  float lightOffset;   // stage.lightOffset at a frame command
  float flicker;       // lightFlicker at the call
};
std::vector<Call> calls;
uint8_t palettes[kSceneCount][768];
std::function<void(int scene, unsigned command)> duringCommand;

template <int N>
void fakeScene(unsigned command) {
  calls.push_back({N, command, stage.frameTick, stage.logoZoom, stage.lightOffset, lightFlicker});
  if (command == kSceneFrame) stage.currentPalette = palettes[N];
  if (command == kSceneFree || command == kSceneVariant) stage.currentPalette = nullptr;
  if (duringCommand) duringCommand(N, command);  // the scene's work after its first step
}

const SceneSet kFakeScenes = {fakeScene<0>, fakeScene<1>, fakeScene<2>, fakeScene<3>,
                              fakeScene<4>, fakeScene<5>, fakeScene<6>, fakeScene<7>};

const char* const kSceneNames[kSceneCount] = {"logo",     "parade",    "figurePanorama",
                                              "cage",     "textPanorama", "textWall",
                                              "figureText", "credits"};

// The calls as text, runs of frames of one scene folded into one "scene F" entry.
std::vector<std::string> summary() {
  std::vector<std::string> out;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    std::string name = kSceneNames[c.scene];
    switch (c.command) {
      case kSceneLoad: out.push_back(name + " load"); break;
      case kSceneFree: out.push_back(name + " free"); break;
      case kSceneVariant: out.push_back(name + " variant"); break;
      case kSceneFrame:
        if (i > 0 && calls[i - 1].command == kSceneFrame && calls[i - 1].scene == c.scene) break;
        out.push_back(name + " F");
        break;
      default: out.push_back(name + " ?"); break;
    }
  }
  return out;
}

int framesOf(int scene) {
  int n = 0;
  for (const Call& c : calls) n += c.scene == scene && c.command == kSceneFrame;
  return n;
}

// ---------------------------------------------------------------------------------------------
// A platform on a scripted clock: every idle pass moves one retrace on (as the virtual clock
// does), the position is a function of the retrace count, a key arrives at a chosen retrace.

struct Scripted {
  uint32_t count = 0;
  uint32_t keyAt = 0;   // 0: never
  uint32_t stopAt = 0;  // 0: never
  bool key = false;
  bool stop = false;
  int idles = 0;
  std::function<uint32_t(uint32_t)> positionAt = [](uint32_t c) { return c * 8; };
  std::vector<std::pair<uint32_t, uint32_t>> shown;  // (frameTick, position)

  FramePlatform platform() {
    FramePlatform p;
    p.user = this;
    p.keyWaiting = [](void* u) { auto* s = static_cast<Scripted*>(u); return s->key || s->stop; };
    p.position = [](void* u) { auto* s = static_cast<Scripted*>(u); return s->positionAt(s->count); };
    p.retraces = [](void* u) { return static_cast<Scripted*>(u)->count; };
    p.idle = [](void* u) {
      auto* s = static_cast<Scripted*>(u);
      ++s->idles;
      ++s->count;
      if (s->keyAt != 0 && s->count >= s->keyAt) s->key = true;
      if (s->stopAt != 0 && s->count >= s->stopAt) s->stop = true;
    };
    p.shown = [](void* u, uint32_t position) {
      static_cast<Scripted*>(u)->shown.push_back({frameTick, position});
    };
    p.command = [](void*, SceneFunction scene, unsigned command) { scene(command); };
    p.stopping = [](void* u) { return static_cast<Scripted*>(u)->stop; };
    return p;
  }
};

class Timeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    displayUseOutput(displayOutputOffscreen());
    std::string why;
    ASSERT_NE(displaySetGraphicsMode(&why), nullptr) << why;
    for (int s = 0; s < kSceneCount; ++s)
      for (int i = 0; i < 768; ++i) palettes[s][i] = uint8_t(s * 31 + i);
  }
  void SetUp() override {
    calls.clear();
    frameTick = 0;
    ramp_set(logoZoom, 0.1f, 0.0f, 1.25f, 1.002f, kRampMultiplicative);
    lightFlicker = -1.0f;
    stage.currentPalette = nullptr;
    light_publish_palette(nullptr);
  }
  void TearDown() override {
    duringCommand = nullptr;
    stage.currentPalette = nullptr;
    light_publish_palette(nullptr);
  }
};

// ---------------------------------------------------------------------------------------------
// The frame loop.

TEST_F(Timeline, PassesWithoutARetraceDrawNothingAndElapsedRetracesStepLogoZoom) {
  // The retrace counter as read by successive passes: a frame only where it moved, and logoZoom
  // stepped once per retrace that passed (three at once from 1 to 4).
  const std::vector<uint32_t> reads = {0, 0, 0, 1, 1, 4, 4, 4, 5};
  struct Reads {
    const std::vector<uint32_t>* seq;
    size_t next = 0;
    int idles = 0;
    std::vector<uint32_t> drawnAt;
  } r;
  r.seq = &reads;
  FramePlatform p;
  p.user = &r;
  p.keyWaiting = [](void*) { return false; };
  p.position = [](void* u) {
    auto* s = static_cast<Reads*>(u);
    return s->next < s->seq->size() ? 0u : 1024u;
  };
  p.retraces = [](void* u) {
    auto* s = static_cast<Reads*>(u);
    return (*s->seq)[s->next++];
  };
  p.idle = [](void* u) { ++static_cast<Reads*>(u)->idles; };
  p.shown = [](void* u, uint32_t) { static_cast<Reads*>(u)->drawnAt.push_back(frameTick); };

  // The scenes see the offset of the light as it stands when their frame starts.
  LightRamps light;
  ramp_set(light.exponent, 2.0f, 0.1f, 1.0f);
  ramp_set(light.offset, 0.375f, -1.0f, 1.0f);
  light_set_ramps(light);
  // Flickering, so that every light upload draws 64 random numbers: three uploads, none on the
  // passes that drew nothing.
  random_set_state(777);
  for (int i = 0; i < 3 * 64; ++i) random_next();
  const uint32_t threeUploads = random_state();
  random_set_state(777);
  EXPECT_EQ(frame_loop(p, kFakeScenes[kLogo], 1024), 0);
  EXPECT_EQ(random_state(), threeUploads);

  EXPECT_EQ(r.drawnAt, (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(r.idles, 6);
  ASSERT_EQ(calls.size(), 3u);
  Ramp expected;
  ramp_set(expected, 0.1f, 0.0f, 1.25f, 1.002f, kRampMultiplicative);
  const int stepsBefore[] = {1, 4, 5};
  int stepped = 0;
  for (int k = 0; k < 3; ++k) {
    while (stepped < stepsBefore[k]) ramp_step(expected), ++stepped;
    EXPECT_EQ(calls[size_t(k)].frameTick, uint32_t(stepsBefore[k]));
    EXPECT_EQ(calls[size_t(k)].logoZoom, expected.value) << "frame " << k;
    EXPECT_EQ(calls[size_t(k)].command, unsigned(kSceneFrame));
    EXPECT_EQ(calls[size_t(k)].lightOffset, 0.375f);
  }
  EXPECT_EQ(logoZoom.value, expected.value);
}

TEST_F(Timeline, EachDrawnFrameUploadsItsPaletteThroughTheCurve) {
  Scripted s;
  s.positionAt = [](uint32_t c) { return c < 3 ? 0u : 5000u; };
  lightFlicker = 0.0f;
  LightRamps identity;
  ramp_set(identity.exponent, 1.0f, 0.1f, 1.0f);
  ramp_set(identity.offset, 0.0f, -1.0f, 1.0f);
  light_set_ramps(identity);
  EXPECT_EQ(frame_loop(s.platform(), kFakeScenes[kCage], 2560), 0);
  EXPECT_EQ(framesOf(kCage), 2);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(dacPalette()[i], palettes[kCage][i] >> 2) << i;
  EXPECT_EQ(light_published_palette(), palettes[kCage]);
  // The position each shown frame was drawn at is the one its pass tested.
  EXPECT_EQ(s.shown, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 0}}));
}

TEST_F(Timeline, KeyAndPositionTestsEndTheLoop) {
  struct Case {
    uint32_t position;
    bool key;
    int result;
    int frames;
  };
  const Case cases[] = {
      {1023, false, 0, 4},  // 1023 keeps the logo running (the script ends it at retrace 5)
      {1024, false, 0, 0},  // 1024 ends phase 1 before any frame
      {0xFFFFFFFFu, false, 0, 0},
      {0, true, 1, 0},      // a waiting key ends it before the position is even read
      {1024, true, 1, 0},
  };
  for (const Case& c : cases) {
    calls.clear();
    frameTick = 0;
    Scripted s;
    s.key = c.key;
    const uint32_t position = c.position;
    s.positionAt = [position](uint32_t n) { return n < 5 ? position : 1024u; };
    EXPECT_EQ(frame_loop(s.platform(), kFakeScenes[kLogo], 1024), c.result) << c.position;
    EXPECT_EQ(framesOf(kLogo), c.frames) << c.position;
  }
}

// ---------------------------------------------------------------------------------------------
// The phases.

const std::vector<std::string> kWholeShow = {
    "logo F",         "logo free",        "parade F",          "figurePanorama F",
    "figurePanorama free", "cage F",      "cage free",         "parade variant",
    "parade F",       "parade free",      "textPanorama load", "textPanorama F",
    "textPanorama variant", "textPanorama F", "textPanorama free", "textWall load",
    "textWall F",     "textWall free",    "figureText load",   "figureText F",
    "figureText free", "credits load",    "credits F",         "credits free",
};

TEST_F(Timeline, TenPhasesRunTheirScenesInOrderUntilTheirThresholds) {
  Scripted s;  // position = 8 x retraces
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 0);
  EXPECT_EQ(summary(), kWholeShow);
  // Frames per phase: (threshold - previous threshold) / 8; the first pass of phase 1 meets
  // retrace 0 and draws nothing.
  EXPECT_EQ(framesOf(kLogo), 127);
  EXPECT_EQ(framesOf(kParade), 64 + 96);
  EXPECT_EQ(framesOf(kFigurePanorama), 64);
  EXPECT_EQ(framesOf(kCage), 64);
  EXPECT_EQ(framesOf(kTextPanorama), 64 + 64);
  EXPECT_EQ(framesOf(kTextWall), 64);
  EXPECT_EQ(framesOf(kFigureText), 64);
  EXPECT_EQ(framesOf(kCredits), 64);
  // One frame per retrace, every position below its phase's threshold; the logo flickers, the
  // rest does not.
  uint32_t tick = 0;
  for (const Call& c : calls) {
    if (c.command != kSceneFrame) continue;
    EXPECT_EQ(c.frameTick, ++tick);
    EXPECT_EQ(c.flicker, c.scene == kLogo ? -1.0f : 0.0f) << kSceneNames[c.scene];
  }
  // Each frame was drawn by its phase's scene at the position its pass tested.
  ASSERT_EQ(s.shown.size(), size_t(tick));
  for (auto [t, position] : s.shown) EXPECT_EQ(position, t * 8);
  for (const Call& c : calls) {
    if (c.command != kSceneFrame) continue;
    int phase = 0;
    while (c.frameTick * 8 >= kPhases[phase].threshold) ++phase;
    ASSERT_LT(phase, kPhaseCount);
    EXPECT_EQ(c.scene, kPhases[phase].scene) << "frame " << c.frameTick;
  }
  // The palette is null between a free or variant and the next frame.
  EXPECT_EQ(light_published_palette(), nullptr);
}

TEST_F(Timeline, AKeyInPhaseTwoEndsItWithoutFreeingTheLoadedScenes) {
  Scripted s;
  s.keyAt = 150;  // phase 2 runs from retrace 128
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 1);
  EXPECT_EQ(summary(), (std::vector<std::string>{"logo F", "logo free", "parade F"}));
  EXPECT_EQ(calls.back().frameTick, 149u);
}

TEST_F(Timeline, AKeyInPhaseOneLeavesTheFlickerOn) {
  Scripted s;
  s.keyAt = 20;
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 1);
  EXPECT_EQ(summary(), (std::vector<std::string>{"logo F", "logo free"}));
  EXPECT_EQ(lightFlicker, -1.0f);
}

TEST_F(Timeline, AKeyInPhaseNineStillLoadsAndFreesTheCreditsWithoutDrawing) {
  Scripted s;
  s.keyAt = 620;  // phase 9: positions 4864..5375, retraces 608..671
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 1);
  std::vector<std::string> expected(kWholeShow.begin(), kWholeShow.end() - 2);
  expected.back() = "credits load";
  expected.push_back("credits free");
  EXPECT_EQ(summary(), expected);
  EXPECT_EQ(framesOf(kCredits), 0);
}

TEST_F(Timeline, APositionJumpRunsThePassedPhasesCommandsWithoutFrames) {
  Scripted s;
  // From retrace 150 (phase 2) the song jumps to 4000: phases 3 to 6 are already passed.
  s.positionAt = [](uint32_t c) { return c < 150 ? c * 8 : 4000 + (c - 150) * 8; };
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 0);
  EXPECT_EQ(summary(), (std::vector<std::string>{
                           "logo F", "logo free", "parade F", "figurePanorama free", "cage free",
                           "parade variant", "parade free", "textPanorama load",
                           "textPanorama variant", "textPanorama F", "textPanorama free",
                           "textWall load", "textWall F", "textWall free", "figureText load",
                           "figureText F", "figureText free", "credits load", "credits F",
                           "credits free"}));
  EXPECT_EQ(framesOf(kFigurePanorama), 0);
  EXPECT_EQ(framesOf(kCage), 0);
}

TEST_F(Timeline, APositionFallingBackKeepsTheRunningPhase) {
  Scripted s;
  // In phase 3 (from retrace 192) the song restarts for 40 retraces, then goes on.
  s.positionAt = [](uint32_t c) { return c >= 200 && c < 240 ? (c - 200) * 8 : c * 8; };
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 0);
  EXPECT_EQ(summary(), kWholeShow);
  EXPECT_EQ(framesOf(kFigurePanorama), 64);
  EXPECT_EQ(framesOf(kLogo), 127);
}

TEST_F(Timeline, AStopLoadsNothingMore) {
  Scripted s;
  s.stopAt = 620;  // phase 9
  EXPECT_EQ(timeline_phases(s.platform(), kFakeScenes), 1);
  std::vector<std::string> expected(kWholeShow.begin(), kWholeShow.end() - 3);
  EXPECT_EQ(summary(), expected);
  EXPECT_EQ(calls.back().command, unsigned(kSceneFree));
  EXPECT_EQ(calls.back().scene, kFigureText);
}

// The text panorama's variant follows its load with no free between them, so the screen shows
// its palette until the variant starts. The retraces come from the kit's timer thread on the
// real-time clock; the variant's rebuild waits inside the command until two of them have run:
// the screen must be black by then, not only after the command returns.
TEST_F(Timeline, ARetraceInsideAVariantBlacksTheScreenOnTheRealTimeClock) {
  ASSERT_EQ(soundUseClock(soundClockRealtime()), kSoundOk);
  ASSERT_EQ(soundUseOutput(kSoundDeviceNone, audioOutputNone()), kSoundOk);
  ASSERT_EQ(soundSetDefaults(), kSoundOk);
  soundSettings()->device = kSoundDeviceNone;
  ASSERT_EQ(soundInit(), kSoundOk);
  ASSERT_EQ(retraceStart(17045, preRetrace, atRetrace, inRetrace), kSoundOk);

  std::vector<uint8_t> inside(768);
  bool retraced = false;
  duringCommand = [&](int scene, unsigned command) {
    if (scene != kTextPanorama || command != kSceneVariant) return;
    const uint32_t start = retraceCount.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (retraceCount.load() < start + 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    retraced = retraceCount.load() >= start + 2;
    dacCopy(inside.data());
  };

  // Phases 1-5 pass at once; phase 6 (the text panorama's load) draws one frame, then the
  // position passes every threshold and the remaining commands run without frames.
  Scripted s;
  s.positionAt = [](uint32_t c) { return c < 2 ? 3839u : 1u << 20; };
  LightRamps identity;
  ramp_set(identity.exponent, 1.0f, 0.1f, 1.0f);
  ramp_set(identity.offset, 0.0f, -1.0f, 1.0f);
  light_set_ramps(identity);
  lightFlicker = 0.0f;
  timeline_phases(s.platform(), kFakeScenes);
  soundClose();

  EXPECT_EQ(framesOf(kTextPanorama), 1);
  ASSERT_TRUE(retraced) << "no retrace reached the frame loop's thread's wait";
  // The frame uploaded the text panorama's palette (not black: palettes[4] runs 124, 125, ...),
  // and the retraces inside the variant blacked it.
  EXPECT_EQ(inside, std::vector<uint8_t>(768, 0));
}

}  // namespace
