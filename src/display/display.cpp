// What every output shares: the options, the chosen and the open output, the screen buffer, and
// the presents that hand the screen and the DAC to the open output.
#include <atomic>
#include <cstring>
#include <string>

#include "display/display_internal.h"

namespace {

DisplayOptions options;
std::string optionTitle = "tavik";
std::string optionShotPrefix = "tavik-shot";
DisplayOutput* chosen = nullptr;  // displayUseOutput's
// The output opened by the last mode switch. Set on the frame loop's thread only while graphics
// mode is off, and never cleared: a refresh from the retrace thread that crosses the switch back
// to text mode reaches a closed output, which only keeps the palette.
DisplayOutput* active = nullptr;

// Read by displayRefresh on the retrace thread, hence atomic.
std::atomic<bool> graphics{false};
uint64_t framesPresented = 0;
// DAC data bytes written when the shown palette was last taken (present or refresh); any thread.
std::atomic<uint64_t> shownDacWrites{0};

// The screen with its guard bytes on both sides; static, so its address holds for the whole run.
alignas(64) uint8_t screenBlock[kDisplayGuard + kDisplayBytes + kDisplayGuard];
uint8_t* const screen = screenBlock + kDisplayGuard;

}  // namespace

void displayUseOutput(DisplayOutput* output) { chosen = output; }

void displayConfigure(const DisplayOptions& given) {
  options = given;
  // Keep our own copies of the strings; the caller's may not outlive the run.
  optionTitle = given.title != nullptr ? given.title : "";
  optionShotPrefix = given.screenshotPrefix != nullptr ? given.screenshotPrefix : "tavik-shot";
  options.title = optionTitle.c_str();
  options.screenshotPrefix = optionShotPrefix.c_str();
}

uint8_t* displaySetGraphicsMode(std::string* why) {
  if (graphics) return screen;
  if (chosen == nullptr) {
    if (why != nullptr) *why = "no display output was chosen";
    return nullptr;
  }
  std::memset(screen, 0, kDisplayBytes);
  framesPresented = 0;
  // The cleared screen shows at once, through the DAC as it stands. The DAC is copied before the
  // output takes its own lock: a refresh holds the DAC's lock while it takes the output's.
  uint8_t palette[kDacBytes];
  shownDacWrites.store(dacCopyCounted(palette));
  if (!chosen->open(options, palette, why)) return nullptr;
  active = chosen;
  graphics = true;
  return screen;
}

void displaySetTextMode() {
  if (!graphics) return;
  graphics = false;
  active->close();
}

void displayPresent(uint32_t retrace, uint32_t position) {
  if (!graphics) return;
  uint8_t palette[kDacBytes];
  shownDacWrites.store(dacCopyCounted(palette));
  ++framesPresented;
  DisplayFrame frame;
  frame.screen = screen;
  frame.palette = palette;
  frame.retrace = retrace;
  frame.position = position;
  active->show(frame);
}

void displayPoll() {
  // The window's events are pumped on its own thread. What is left: a DAC written since the last
  // present or refresh (the black palette of the retrace callback while a scene loads) reaches
  // the output with the last presented picture.
  if (graphics && dacWriteCount() != shownDacWrites.load()) displayRefresh();
}

void displayRefresh() {
  if (!graphics) return;
  uint8_t palette[kDacBytes];
  shownDacWrites.store(dacCopyCounted(palette));
  active->showPalette(palette);
}

DisplayStatus displayStatus() {
  DisplayStatus status;
  if (graphics) {
    active->status(&status);
    status.graphics = true;
    status.framesPresented = framesPresented;
  }
  if (!graphics && chosen != nullptr) status.output = chosen->name();
  return status;
}

bool displayReadShown(std::vector<uint8_t>* rgb, int* width, int* height) {
  return graphics && active->readShown(rgb, width, height);
}
