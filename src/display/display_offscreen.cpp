// The offscreen output: the picture and the palette last shown, kept in memory, for capture and
// the tests. Nothing is drawn anywhere; a read-back converts them to RGB.
#include <cstring>
#include <mutex>

#include "display/display.h"

namespace {

class OffscreenOutput final : public DisplayOutput {
 public:
  const char* name() const override { return "offscreen"; }

  bool open(const DisplayOptions&, const uint8_t* palette6, std::string*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::memset(picture_, 0, kDisplayBytes);
    std::memcpy(palette_, palette6, kDacBytes);
    redraws_ = 0;
    return true;
  }

  void close() override {}

  void show(const DisplayFrame& frame) override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(picture_, frame.screen, kDisplayBytes);
    std::memcpy(palette_, frame.palette, kDacBytes);
    ++redraws_;
  }

  void showPalette(const uint8_t* palette6) override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(palette_, palette6, kDacBytes);
    ++redraws_;
  }

  void status(DisplayStatus* status) override {
    std::lock_guard<std::mutex> hold(mutex_);
    status->output = name();
    status->drawableWidth = kDisplayWidth;
    status->drawableHeight = kDisplayHeight;
    status->redraws = redraws_;
  }

  bool readShown(std::vector<uint8_t>* rgb, int* width, int* height) override {
    std::lock_guard<std::mutex> hold(mutex_);
    rgb->resize(static_cast<size_t>(kDisplayBytes) * 3);
    displayScreenToRgb(picture_, palette_, rgb->data());
    *width = kDisplayWidth;
    *height = kDisplayHeight;
    return true;
  }

 private:
  // Written by show (frame loop) and by showPalette (any thread), hence the lock.
  std::mutex mutex_;
  uint8_t picture_[kDisplayBytes] = {};
  uint8_t palette_[kDacBytes] = {};
  uint64_t redraws_ = 0;
};

}  // namespace

DisplayOutput* displayOutputOffscreen() {
  static OffscreenOutput output;
  return &output;
}
