// Inside the show's core: the Ramps, the light curve and its hand-over between the retrace
// callbacks and the frame loop, the retrace counter, the frame loop and the phase table, and the
// program-wide resources. Private to src/core (and its tests); the rest of the program sees
// core.h only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "scenes/scenes.h"

// ---------------------------------------------------------------------------------------------
// Ramps: an animated float32 that moves by a fixed step, added or multiplied, and stops at a bound.

enum RampMode : int32_t { kRampAdditive = 0, kRampMultiplicative = 1 };

struct Ramp {
  float value = 0.0f;
  float lower = 0.0f;
  float upper = 0.0f;
  float step = 0.0f;      // 0 (either sign): at rest
  int32_t mode = kRampAdditive;  // any mode other than 0 and 1 never moves
};
static_assert(sizeof(Ramp) == 20, "value, bounds, step and mode: five 32-bit fields");

// The four forms; each writes the fields it names and nothing else.
void ramp_set(Ramp& ramp, float value, float lower, float upper);              // step 0, additive
void ramp_set(Ramp& ramp, float value, float lower, float upper, float step);  // additive
void ramp_set(Ramp& ramp, float value, float lower, float upper, float step, int32_t mode);
void ramp_set(Ramp& ramp, float value, float step);  // additive, bounds kept
// One step: value +/x step rounded to float32; not >= lower -> lower, then > upper -> upper, and
// the step becomes 0 (additive) or 1.0 (multiplicative: parked). Step 0 does nothing at all.
void ramp_step(Ramp& ramp);

// ---------------------------------------------------------------------------------------------
// Light. lightExponent and lightOffset are written only by the retrace and sync callbacks (the
// kit's timer thread on the real-time clock; start-up writes them before the timer runs) and read
// by the frame loop. They are handed over as one record through a sequence count: a reader
// never waits and never sees a half-written record, and each change is seen by the next read.

struct LightRamps {
  Ramp exponent;
  Ramp offset;
};

// The current pair (frame loop side; never blocks).
LightRamps light_ramps();
// Writer side: replaces the pair (start-up, and tests).
void light_set_ramps(const LightRamps& ramps);
// Sets lightExponent alone (start-up, once the music is loaded).
void light_set_exponent(float value, float lower, float upper, float step, int32_t mode);

// lightFlicker: float32, frame loop only; the curve flickers while it is negative.
extern float lightFlicker;

// Builds the 64-entry curve: entry i = trunc(m * ((i / 64) ^ exponent + offset)) clamped to
// 0..63, m = 64, or 32 + (r mod 32) with one draw r of the program's generator per entry while
// flicker < 0. The power and the sum are formed in double.
void light_curve_build(uint8_t curve[64], float exponent, float offset, float flicker);
// Rebuilds the curve from the two light Ramps and lightFlicker, then, when stage.currentPalette
// is not null, sends it through the curve to the DAC: index 0, then 768 data bytes.
void light_upload();

// The palette the retrace callback tests: the frame loop copies stage.currentPalette here after
// every scene command, so that the timer thread reads an atomic word; a free or a variant
// publishes null before the scene runs, as those commands drop the palette first.
void light_publish_palette(const uint8_t* palette);
const uint8_t* light_published_palette();

// ---------------------------------------------------------------------------------------------
// Retrace callbacks and the sync callback (the kit calls them; tests call them directly).

extern std::atomic<uint32_t> retraceCount;  // raised by preRetrace only
void preRetrace();
void atRetrace();
// Steps lightExponent, then lightOffset; then, only while the published palette is null,
// writes an all-black palette to the DAC (under the DAC's lock, as the upload does).
void inRetrace();
// The music's sync values the light answers.
enum SyncValue : unsigned {
  kSyncWhiteFlash = 64,   // lightOffset (1.0, 0.0, 1.0, -0.15): white, fading back in 7 retraces
  kSyncLinearLight = 80,  // lightExponent (1.0, 1.0, 2.0, x1.02): linear, back to square in 36
  kSyncBlackFlash = 96,   // lightOffset (-1.0, -1.0, 0.0, +0.15): black, fading back in 7
};
// kSyncLinearLight, kSyncWhiteFlash and kSyncBlackFlash restart their Ramp as above; other
// values do nothing. Position and row are not read.
void syncCallback(unsigned value, unsigned position, unsigned row);

// ---------------------------------------------------------------------------------------------
// Timeline and frame loop.

using SceneFunction = void (*)(unsigned command);

// frameTick and logoZoom belong to the frame loop alone.
extern uint32_t frameTick;
extern Ramp logoZoom;

// What the frame loop and the phases need from the rest of the program. The show fills it with
// the keyboard, the music position, the retrace counter, the clock and the display; tests fill it
// with scripted ones.
struct FramePlatform {
  void* user = nullptr;
  // Non-zero while a key is waiting (also when the show is asked to stop).
  bool (*keyWaiting)(void* user) = nullptr;
  // The music position: song position * 256 + row.
  uint32_t (*position)(void* user) = nullptr;
  // retraceCount, read once per pass.
  uint32_t (*retraces)(void* user) = nullptr;
  // A pass that drew nothing: pump window events; the virtual clock advances one retrace.
  void (*idle)(void* user) = nullptr;
  // After a drawn frame and its light upload: show it. position = the music position that pass
  // read before drawing.
  void (*shown)(void* user, uint32_t position) = nullptr;
  // A load, variant or free command (may pump window events while it runs).
  void (*command)(void* user, SceneFunction scene, unsigned command) = nullptr;
  // True once the show must end without further scene loads (capture's stop after a retrace).
  bool (*stopping)(void* user) = nullptr;
};

// One phase's frame loop: until a key waits or the position reaches threshold. Returns 1 when it
// ended on the key test, 0 on the position test.
int frame_loop(const FramePlatform& platform, SceneFunction scene, uint32_t threshold);

// The eight scenes in the order of the table below.
enum SceneIndex : int {
  kLogo, kParade, kFigurePanorama, kCage, kTextPanorama, kTextWall, kFigureText, kCredits,
  kSceneCount
};
using SceneSet = SceneFunction[kSceneCount];

struct Phase {
  int scene;            // SceneIndex
  int before;           // command before the loop: -1 none, kSceneLoad or kSceneVariant
  uint32_t threshold;   // the loop runs while position < threshold
  bool freeAfter;       // free the scene after the loop
  bool keyTest;         // key test after the loop (phase 10 returns keyWaiting() instead)
};
constexpr int kPhaseCount = 10;
extern const Phase kPhases[kPhaseCount];

// The ten phases, after the first scene loads, graphics mode, the timer and the music. Returns
// non-zero when a key (or a stop) ended them.
int timeline_phases(const FramePlatform& platform, const SceneSet& scenes);

// ---------------------------------------------------------------------------------------------
// Program-wide resources.

// Where an archive is opened from: the working directory when the file exists there, else the
// folder of the running executable, else the installed data folder (resources.cpp). Returns the
// path to open (the bare name when none holds it, so that the open fails with the file's own
// name).
std::string resourcePath(const char* fileName);
// Every place resourcePath looks, in order, for the error when none has the file: "the working
// directory, in /opt/tavik or in /usr/share/tavik".
std::string resourcePlaces();
// The folder of the running executable ("" when unknown; program_path.cpp).
std::string executableDir();
