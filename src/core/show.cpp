// The program: start-up in text mode, the timeline's start (scene loads, graphics mode, retrace
// timer, music), the phases on the chosen clock, and shutdown; the program-wide resources and
// the fatal exit.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core.h"
#include "core_internal.h"
#include "display/display.h"
#include "image/image.h"
#include "res/res.h"
#include "soundkit/soundkit.h"
#include "warp/warp.h"

namespace {

constexpr const char* kPictureArchiveName = "tavik1.dat";
constexpr const char* kStripArchiveName = "tavik2.dat";
constexpr const char* kTextPictureNames[7] = {"txt1.raw", "txt2.raw", "txt3.raw", "txt4.raw",
                                              "txt5.raw", "txt6.raw", "txt7.raw"};
constexpr const char* kCreditsPictureName = "cred1.raw";
constexpr const char* kModuleName = "2b.gm";
constexpr const char* kClosingNotice = "Thank you for watching. The show is over.";

// ---------------------------------------------------------------------------------------------
// Program-wide resources. The archives are constructed closed and both grids are created before
// the entry point runs; at exit the archives are closed and the grids destroyed. The entry
// buffers of the eight pictures and of the module stay allocated to the end of the process.

Archive pictureArchive;
Archive stripArchive;
WarpGrid grid1;
WarpGrid grid2;
Image textPictures[7];
Image creditsPicture;
EntryBuffer pictureBuffers[8];
EntryBuffer moduleBuffer;
ModuleImage module;

struct ProgramObjects {
  ProgramObjects() {
    warp_create(grid1, 320, 200);
    warp_create(grid2, 320, 200);
  }
  ~ProgramObjects() {
    pictureArchive.close();
    stripArchive.close();
    warp_destroy(grid1);
    warp_destroy(grid2);
  }
} programObjects;

// ---------------------------------------------------------------------------------------------
// One run of the show.

struct ShowRun {
  ShowOptions options;
  std::atomic<bool> stop{false};  // capture's stop after a retrace
  MusicHandle music = 0;
};

ShowRun run;

[[noreturn]] void fatalExitf(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  fatalExit(message);
}

void soundCheck(int code) {
  if (code != kSoundOk) soundError(code);
}

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// One archive, from the working directory, beside the executable or from the data folder.
void openArchive(Archive& archive, const char* name) {
  const std::string path = resourcePath(name);
  std::error_code error;
  if (!std::filesystem::exists(path, error))
    fatalExitf("cannot find %s in %s", name, resourcePlaces().c_str());
  std::string why;
  if (!archive.open(path.c_str(), &why)) fatalExitf("cannot open %s: %s", path.c_str(), why.c_str());
}

// An entry of the picture archive, read whole; the program ends when it cannot be read.
EntryBuffer readEntry(const char* name) {
  std::string why;
  EntryBuffer entry = pictureArchive.readEntry(name, &why);
  if (!entry) fatalExitf("cannot read %s from %s: %s", name, kPictureArchiveName, why.c_str());
  return entry;
}

// A picture view over its entry, checked against the entry's size first.
Image readPicture(const char* name, EntryBuffer& buffer) {
  buffer = readEntry(name);
  std::string why;
  if (!hsiCheck(buffer.data(), buffer.size(), &why))
    fatalExitf("%s in %s is not a usable picture: %s", name, kPictureArchiveName, why.c_str());
  return Image::fromHsi(buffer.data());
}

// The music: the module, relocated in place; its samples go to the opened device. The kit
// running out (memory, sample handles, device memory) ends the show as every kit failure does,
// through soundError; a damaged image is the archive's fault and gets the "Error:" line.
void loadModule() {
  moduleBuffer = readEntry(kModuleName);
  std::string why;
  const int code = moduleRelocate(&module, moduleBuffer.data(), moduleBuffer.size(), &why);
  if (code == kSoundOk) return;
  if (code == kSoundOutOfMemory || code == kSoundOutOfSampleHandles ||
      code == kSoundOutOfDeviceMemory)
    soundError(code);
  fatalExitf("%s in %s is not a usable module: %s", kModuleName, kPictureArchiveName,
             why.c_str());
}

uint32_t musicPosition() {
  MusicInfo info;
  const int code = musicGetInfo(run.music, &info);
  if (code != kSoundOk) soundError(code);
  return uint32_t(info.position) * 256u + uint32_t(info.row);
}

// ---------------------------------------------------------------------------------------------
// The frame loop's platform on the show's clocks and display. The window keeps its events and
// presents on a thread of its own, so scene loads may run on this thread as they are.

bool showKeyWaiting(void*) {
  const uint32_t last = run.options.stopAfterRetrace;
  if (last != 0 && frameTick >= last) run.stop.store(true);
  return run.stop.load() || keyWaiting() != 0;
}

uint32_t showPosition(void*) { return musicPosition(); }

// Start of the pass that may draw a frame (steady clock, ns): the frame's draw is timed from here
// to its present, for the real-time counters.
int64_t passStartNs = 0;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t showRetraces(void*) {
  passStartNs = nowNs();
  return retraceCount.load(std::memory_order_acquire);
}

void showIdle(void*) {
  displayPoll();
  // The clock decides what a pass without a new retrace does: the real-time clock gives the
  // processor back for a moment; the virtual clock moves on by one retrace, whose audio and
  // retrace the hooks then see.
  SoundRetraceAudio audio;
  soundCheck(soundIdle(&audio));
  if (!audio.retraced) return;
  const ShowHooks& hooks = run.options.hooks;
  if (hooks.audio != nullptr) hooks.audio(hooks.user, audio.frames, audio.count);
  if (hooks.retrace != nullptr && hooks.retrace(hooks.user, retraceCount.load())) keyInject();
}

void showShown(void*, uint32_t position) {
  const int64_t presentNs = nowNs();
  displayPresent(frameTick, position);
  const int64_t endNs = nowNs();
  counters_frame_drawn(soundCounters(), frameTick, retraceCount.load(std::memory_order_acquire),
                       endNs - passStartNs);
  if (SoundClock* clock = soundUsedClock()) clock->frameTimes(frameTick, passStartNs, presentNs, endNs);
}

// A load, variant or free pauses the frames on purpose: the retraces it takes are no skips.
void showCommand(void*, SceneFunction scene, unsigned command) {
  scene(command);
  counters_frame_break(soundCounters());
}

bool showStopping(void*) { return run.stop.load(); }

FramePlatform showPlatform() {
  FramePlatform p;
  p.keyWaiting = showKeyWaiting;
  p.position = showPosition;
  p.retraces = showRetraces;
  p.idle = showIdle;
  p.shown = showShown;
  p.command = showCommand;
  p.stopping = showStopping;
  return p;
}

// ---------------------------------------------------------------------------------------------
// The timeline: scene loads in text mode, graphics mode, the retrace timer and the music, then
// the ten phases. Non-zero when a key ended it.

int timeline() {
  say("Light...\n");
  const SceneSet scenes = {sceneLogo,      sceneParade,   sceneFigurePanorama, sceneCage,
                           sceneTextPanorama, sceneTextWall, sceneFigureText,  sceneCredits};
  const FramePlatform platform = showPlatform();
  // The parade loads last: its all-zero noise table is the one phases 1 to 4 draw with.
  for (SceneIndex s : {kLogo, kFigurePanorama, kCage, kParade}) {
    platform.command(platform.user, scenes[s], kSceneLoad);
    light_publish_palette(stage.currentPalette);
  }

  std::string why;
  stage.screen = displaySetGraphicsMode(&why);
  if (stage.screen == nullptr) fatalExitf("cannot open the display: %s", why.c_str());

  int rate = 0;
  soundCheck(retraceMeasure(&rate));
  soundCheck(retraceStart(rate, preRetrace, atRetrace, inRetrace));
  soundCheck(musicPlay(&module, 0, &run.music));
  soundCheck(musicSetSyncCallback(run.music, syncCallback));
  ramp_set(logoZoom, 0.1f, 0.0f, 1.25f, 1.002f, kRampMultiplicative);
  lightFlicker = -1.0f;
  return timeline_phases(platform, scenes);
}

}  // namespace

void fatalExit(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", message);
  std::fflush(stderr);
  soundClose();
  displaySetTextMode();
  std::exit(255);
}

int showMain(int argc, char** /*argv*/, const ShowOptions& options) {
  run.options = options;

  stage.pictureArchive = &pictureArchive;
  stage.stripArchive = &stripArchive;
  stage.textPictures = textPictures;
  stage.creditsPicture = &creditsPicture;
  stage.grid1 = &grid1;
  stage.grid2 = &grid2;
  stage.fatalExit = fatalExit;

  // Still in text mode: open the archives, then read the pictures that outlive every scene.
  say("Initializing...\n");
  openArchive(pictureArchive, kPictureArchiveName);
  openArchive(stripArchive, kStripArchiveName);
  for (int i = 0; i < 7; ++i) textPictures[i] = readPicture(kTextPictureNames[i], pictureBuffers[i]);
  creditsPicture = readPicture(kCreditsPictureName, pictureBuffers[7]);

  // Choose and start the sound device. The dialog is skipped only for a trusted device and no
  // argument; a clock without outputs (the virtual one) has no device to choose and never shows
  // it.
  soundCheck(soundSetDefaults());
  if (options.mixRate != 0) soundSettings()->mixingRate = options.mixRate;
  if (soundChooseDevice(argc) == 0) soundError(0);
  soundCheck(soundInit());

  // Name the card, load the music, and start the light curve as the square law.
  const SoundDevice* device = soundDevice();
  std::printf("Using %s,\nPort %X, IRQ %i and DMA %i\n", soundDeviceCardName(device),
              unsigned(device->port), device->irq, device->dma);
  say("Sound...\n");
  loadModule();
  light_set_exponent(2.0f, 0.1f, 1.0f, 0.0f, kRampAdditive);

  // The show: scene loads, graphics mode, the timer, the music and the ten phases.
  timeline();

  // Shutdown: stop the music, close the kit, back to text mode, say goodbye, close the archives.
  // Scenes still loaded after a key go with the process.
  soundCheck(musicStop(&module));
  soundClose();
  displaySetTextMode();
  std::printf("%s\n", kClosingNotice);
  say("\n");
  pictureArchive.close();
  stripArchive.close();
  return 0;
}
