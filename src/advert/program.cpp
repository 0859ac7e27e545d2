// The advert's program frame: start-up, the 50 Hz tick and the composition of one picture.
#include "advert.h"

namespace advert {

namespace {
constexpr int32_t kPositionStep = 2 * 65536;     // 2.0 per tick, 16.16
constexpr int32_t kPositionEnd = 1000 * 65536;   // from 1000.0 on ...
constexpr int32_t kPositionStart = -100 * 65536; // ... the flight starts again at -100.0
}  // namespace

void advertTick(TimerState& timer) {
  timer.spin = static_cast<uint16_t>(timer.spin + 0x100);
  timer.position += kPositionStep;
  if (timer.position >= kPositionEnd) timer.position = kPositionStart;
}

std::unique_ptr<Advert> advert_create() {
  auto advert = std::make_unique<Advert>();
  NoiseGenerator gen;
  noise_fill_frames(advert->noise, gen);
  torus_build(advert->torus);
  buildGreyPalette(advert->palette);
  return advert;
}

FrameInfo advert_compose_frame(Advert& advert) {
  // Angle and centre belong to the same tick: the timer only runs between frames here.
  FrameInfo info;
  info.angle = static_cast<uint8_t>(advert.timer.spin >> 8);
  info.centre = static_cast<int16_t>(advert.timer.position >> 16);  // integer part of 16.16
  info.noise = advert.noiseIndex;
  advert.work = advert.noise[advert.noiseIndex];
  advert.noiseIndex = (advert.noiseIndex + 1) & 3;
  drawAdvertText(advert.work);
  drawTorus(advert.torus, advert.work, info.angle, info.centre);
  return info;
}

void tickClock_advanceTo(TickClock& clock, TimerState& timer, uint64_t elapsedNs) {
  const uint64_t due = elapsedNs / 1'000'000'000u * kTicksPerSecond +
                       (elapsedNs % 1'000'000'000u) * kTicksPerSecond / 1'000'000'000u;
  while (clock.ticksRun < due) {
    advertTick(timer);
    ++clock.ticksRun;
  }
}

}  // namespace advert
