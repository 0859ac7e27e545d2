// The light: the two light Ramps and their hand-over between the retrace callbacks and the frame
// loop, the retrace callbacks, the sync values, the light curve and the palette upload.
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core_internal.h"
#include "display/display.h"
#include "image/image.h"

namespace {

// The light Ramps as 32-bit words behind a sequence count (odd while a write is under way).
// One writer at a time (writerMutex; in practice the kit's timer thread, or start-up before the
// timer runs); readers never wait and retry only while a write of ten words is in progress.
class LightBox {
 public:
  explicit LightBox(const LightRamps& initial) { store(initial); }

  LightRamps load() const {
    for (;;) {
      const uint32_t before = sequence_.load(std::memory_order_acquire);
      if ((before & 1u) == 0) {
        std::array<uint32_t, kWords> words;
        for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
          LightRamps ramps;
          std::memcpy(static_cast<void*>(&ramps), words.data(), sizeof ramps);
          return ramps;
        }
      }
    }
  }

  // Writer side: the writer's own copy (only writers change it, under the lock).
  std::mutex& writer() { return writer_; }
  LightRamps& current() { return current_; }
  void publish() { store(current_); }

 private:
  static_assert(std::is_trivially_copyable_v<LightRamps> && sizeof(LightRamps) % 4 == 0);
  static constexpr size_t kWords = sizeof(LightRamps) / 4;

  void store(const LightRamps& ramps) {
    current_ = ramps;
    std::array<uint32_t, kWords> words;
    std::memcpy(words.data(), &ramps, sizeof ramps);
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
  }

  std::atomic<uint32_t> sequence_{0};
  std::array<std::atomic<uint32_t>, kWords> words_{};
  std::mutex writer_;
  LightRamps current_;
};

LightRamps initialLight() {
  LightRamps ramps;
  // lightOffset from program load: 0.0 within -1.0..1.0, at rest. lightExponent is set by
  // start-up (2.0, bounds 0.1..1.0, at rest: the square law until the first sync 80).
  ramp_set(ramps.offset, 0.0f, -1.0f, 1.0f, 0.0f, kRampAdditive);
  return ramps;
}

LightBox& lightBox() {
  static LightBox box(initialLight());
  return box;
}

std::atomic<const uint8_t*> publishedPalette{nullptr};

}  // namespace

std::atomic<uint32_t> retraceCount{0};
float lightFlicker = 0.0f;

LightRamps light_ramps() { return lightBox().load(); }

void light_set_ramps(const LightRamps& ramps) {
  LightBox& box = lightBox();
  std::lock_guard<std::mutex> lock(box.writer());
  box.current() = ramps;
  box.publish();
}

void light_set_exponent(float value, float lower, float upper, float step, int32_t mode) {
  LightBox& box = lightBox();
  std::lock_guard<std::mutex> lock(box.writer());
  ramp_set(box.current().exponent, value, lower, upper, step, mode);
  box.publish();
}

void light_publish_palette(const uint8_t* palette) {
  publishedPalette.store(palette, std::memory_order_release);
}

const uint8_t* light_published_palette() {
  return publishedPalette.load(std::memory_order_acquire);
}

void preRetrace() { retraceCount.fetch_add(1, std::memory_order_acq_rel); }

void atRetrace() {}

void inRetrace() {
  {
    LightBox& box = lightBox();
    std::lock_guard<std::mutex> lock(box.writer());
    ramp_step(box.current().exponent);
    ramp_step(box.current().offset);
    box.publish();
  }
  // While a scene's palette is set there is nothing to write, and the DAC's lock is not taken:
  // the frame loop holds it over a whole upload, and a retrace must not wait for that.
  if (light_published_palette() != nullptr) return;
  // The test and the black palette are one step with respect to the frame loop's upload, which
  // holds the same lock over its whole write sequence.
  dacLock();
  if (light_published_palette() == nullptr) {
    dacWriteIndex(0);
    for (int i = 0; i < kDacBytes; ++i) dacWriteData(0);
    displayRefresh();  // nothing is presented while a scene loads: show the black now
  }
  dacUnlock();
}

void syncCallback(unsigned value, unsigned /*position*/, unsigned /*row*/) {
  LightBox& box = lightBox();
  std::lock_guard<std::mutex> lock(box.writer());
  switch (value) {
    case kSyncLinearLight:  // linear at once, darkening back to the square law within 36 retraces
      ramp_set(box.current().exponent, 1.0f, 1.0f, 2.0f, 1.02f, kRampMultiplicative);
      break;
    case kSyncWhiteFlash:  // white, fading back in 7 retraces
      ramp_set(box.current().offset, 1.0f, 0.0f, 1.0f, -0.15f);
      break;
    case kSyncBlackFlash:  // black, fading back in 7 retraces
      ramp_set(box.current().offset, -1.0f, -1.0f, 0.0f, 0.15f);
      break;
    default:
      return;
  }
  box.publish();
}

void light_curve_build(uint8_t curve[64], float exponent, float offset, float flicker) {
  for (int i = 0; i < 64; ++i) {
    const double x = double(i) / 64.0;  // exact: steps of 0.015625
    const double b = std::pow(x, double(exponent)) + double(offset);
    // One draw per entry while flickering, even for entries that end up clamped.
    const double scale = flicker < 0.0f ? double(32 + random_next() % 32) : 64.0;
    const double level = std::trunc(scale * b);
    // Negative levels (and anything that is not a number) show as 0, levels above 63 as 63.
    curve[i] = level >= 63.0 ? uint8_t(63) : level >= 0.0 ? uint8_t(level) : uint8_t(0);
  }
}

void light_upload() {
  const LightRamps ramps = light_ramps();
  uint8_t curve[64];
  light_curve_build(curve, ramps.exponent.value, ramps.offset.value, lightFlicker);
  const uint8_t* palette = stage.currentPalette;
  if (palette == nullptr) return;
  dacLock();
  dacWriteIndex(0);
  for (int i = 0; i < kDacBytes; ++i) dacWriteData(curve[palette[i] >> 2]);
  dacUnlock();
}
