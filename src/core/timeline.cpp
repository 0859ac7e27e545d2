// The phase table and the frame loop: each phase draws one scene, frame after frame, until the
// music position reaches the phase's threshold or a key waits. Frames are drawn at most once per
// retrace and dropped when drawing is slow; motion follows frameTick and the per-retrace steps of
// logoZoom, so the show keeps its real-time speed at any frame rate.
#include "core.h"
#include "core_internal.h"

uint32_t frameTick = 0;
Ramp logoZoom;

namespace {

void sceneCommand(const FramePlatform& platform, SceneFunction scene, unsigned command) {
  // A free or a variant starts by dropping the scene's palette; the retrace callback must see
  // that at once, so that the screen stays black through the whole rebuild, not only after it.
  if (command == kSceneFree || command == kSceneVariant) light_publish_palette(nullptr);
  platform.command(platform.user, scene, command);
  light_publish_palette(stage.currentPalette);
}

}  // namespace

int frame_loop(const FramePlatform& platform, SceneFunction scene, uint32_t threshold) {
  for (;;) {
    // The key and the music position are tested on every pass, drawn or not.
    if (platform.keyWaiting(platform.user)) return 1;
    const uint32_t position = platform.position(platform.user);
    if (position >= threshold) return 0;
    // The retrace counter is read once; the pass works with its copy.
    const uint32_t prev = frameTick;
    frameTick = platform.retraces(platform.user);
    // logoZoom moves once for every retrace that passed since the last frame.
    for (uint32_t i = prev; i < frameTick; ++i) ramp_step(logoZoom);
    // No retrace since the last frame: nothing is drawn, uploaded or stepped.
    if (prev == frameTick) {
      platform.idle(platform.user);
      continue;
    }
    // The scene draws with this frame's time, then the palette goes out through the curve.
    stage.frameTick = frameTick;
    stage.musicPosition = position;
    stage.logoZoom = logoZoom.value;
    stage.lightOffset = light_ramps().offset.value;
    scene(kSceneFrame);
    light_publish_palette(stage.currentPalette);
    light_upload();
    platform.shown(platform.user, position);
  }
}

// Thresholds are music positions: song position * 256 + row.
const Phase kPhases[kPhaseCount] = {
    {kLogo, -1, 1024, true, true},
    {kParade, -1, 1536, false, true},  // the parade stays loaded for phase 5
    {kFigurePanorama, -1, 2048, true, true},
    {kCage, -1, 2560, true, true},
    {kParade, kSceneVariant, 3328, true, true},
    {kTextPanorama, kSceneLoad, 3840, false, true},
    {kTextPanorama, kSceneVariant, 4352, true, true},
    {kTextWall, kSceneLoad, 4864, true, true},
    {kFigureText, kSceneLoad, 5376, true, false},
    {kCredits, kSceneLoad, kShowEndPosition, true, true},
};

int timeline_phases(const FramePlatform& platform, const SceneSet& scenes) {
  for (int p = 0; p < kPhaseCount; ++p) {
    const Phase& phase = kPhases[p];
    // A stop (not a key) loads nothing more.
    if (platform.stopping != nullptr && platform.stopping(platform.user)) return 1;
    const SceneFunction scene = scenes[phase.scene];
    if (phase.before >= 0) sceneCommand(platform, scene, unsigned(phase.before));
    frame_loop(platform, scene, phase.threshold);
    if (phase.freeAfter) sceneCommand(platform, scene, kSceneFree);
    if (p == kPhaseCount - 1) return platform.keyWaiting(platform.user) ? 1 : 0;
    if (phase.keyTest && platform.keyWaiting(platform.user)) return 1;
    if (p == 0) lightFlicker = 0.0f;  // the flicker belongs to the logo's phase
  }
  return 0;
}
