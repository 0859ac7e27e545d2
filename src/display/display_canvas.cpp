// The page's display output: every shown picture and palette goes to the page, which draws it on
// its canvas when the audio mixed so far (through the picture's retrace) is heard. Pictures go
// as 64000 indices and 768 6-bit DAC bytes; the page widens them. The page's keys come back
// through webKeyPressed.
#include <emscripten.h>

#include <cstring>

#include "display/display_canvas.h"

namespace {

EM_JS(void, webShowFrame, (const uint8_t* screen, const uint8_t* palette), {
  Module["webFrame"](HEAPU8.subarray(screen, screen + 64000), HEAPU8.subarray(palette, palette + 768));
});

EM_JS(void, webShowPalette, (const uint8_t* palette), {
  Module["webFrame"](null, HEAPU8.subarray(palette, palette + 768));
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
    webShowFrame(last_, palette_);
    open_ = true;
    return true;
  }
  void close() override {
    if (open_) webCanvasOpen(0);
    open_ = false;
  }
  void show(const uint8_t* screen, const uint8_t* palette6) override {
    std::memcpy(last_, screen, sizeof last_);
    std::memcpy(palette_, palette6, sizeof palette_);
    ++redraws_;
    webShowFrame(screen, palette6);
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
    for (int i = 0; i < kDisplayBytes; ++i)
      for (int c = 0; c < 3; ++c) (*rgb)[size_t(i) * 3 + c] = displayWiden6(palette_[last_[i] * 3 + c]);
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
