// The page's display output: every frame record goes to the page, which draws the picture on its
// canvas when the audio mixed so far (through the picture's retrace) is heard, and follows the
// show's retrace and music position from it. Pictures go as 64000 indices and 768 6-bit DAC
// bytes; the page widens them. The page's keys come back through webKeyPressed.
#include <emscripten.h>

#include <cstring>

#include "display/display_canvas.h"

namespace {

EM_JS(void, webShowFrame, (const uint8_t* screen, const uint8_t* palette, uint32_t retrace,
                            uint32_t position), {
  Module["webFrame"](HEAPU8.subarray(screen, screen + 64000), HEAPU8.subarray(palette, palette + 768),
                     retrace, position);
});

// The cleared screen of a mode switch: a picture, but no frame of the show (no retrace, no
// position).
EM_JS(void, webShowCleared, (const uint8_t* screen, const uint8_t* palette), {
  Module["webFrame"](HEAPU8.subarray(screen, screen + 64000), HEAPU8.subarray(palette, palette + 768));
});

EM_JS(void, webShowPalette, (const uint8_t* palette), {
  Module["webFrame"](null, HEAPU8.subarray(palette, palette + 768), 0, 0);
});

EM_JS(void, webCanvasOpen, (int on), { Module["webCanvas"](on); });

class CanvasOutput final : public DisplayOutput {
 public:
  const char* name() const override { return "canvas"; }

  bool open(const DisplayOptions&, const uint8_t* palette6, std::string*) override {
    std::memset(last_, 0, sizeof last_);
    std::memcpy(palette_, palette6, sizeof palette_);
    redraws_ = 0;
    webCanvasOpen(1);
    webShowCleared(last_, palette_);
    open_ = true;
    return true;
  }
  void close() override {
    if (open_) webCanvasOpen(0);
    open_ = false;
  }
  void show(const DisplayFrame& frame) override {
    std::memcpy(last_, frame.screen, sizeof last_);
    std::memcpy(palette_, frame.palette, sizeof palette_);
    ++redraws_;
    webShowFrame(frame.screen, frame.palette, frame.retrace, frame.position);
  }
  void showPalette(const uint8_t* palette6) override {
    std::memcpy(palette_, palette6, sizeof palette_);
    ++redraws_;
    webShowPalette(palette6);
  }
  void status(DisplayStatus* status) override {
    status->output = name();
    status->renderer = "canvas";
    status->drawableWidth = kDisplayWidth;
    status->drawableHeight = kDisplayHeight;
    status->redraws = redraws_;
  }
  bool readShown(std::vector<uint8_t>* rgb, int* width, int* height) override {
    rgb->resize(size_t(kDisplayBytes) * 3);
    displayScreenToRgb(last_, palette_, rgb->data());
    *width = kDisplayWidth;
    *height = kDisplayHeight;
    return true;
  }

 private:
  bool open_ = false;
  uint8_t last_[kDisplayBytes] = {};
  uint8_t palette_[kDacBytes] = {};
  uint64_t redraws_ = 0;
};

}  // namespace

DisplayOutput* displayOutputCanvas() {
  static CanvasOutput canvas;
  return &canvas;
}

// The page's "any key" (not the page's own hotkeys, nor modifier keys alone).
extern "C" EMSCRIPTEN_KEEPALIVE void webKeyPressed() { keyPressed(); }
