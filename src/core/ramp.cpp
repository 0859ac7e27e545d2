// Ramps: an animated float32 value, stepped by addition or multiplication between two bounds.
#include "core_internal.h"

void ramp_set(Ramp& ramp, float value, float lower, float upper) {
  ramp.value = value;
  ramp.lower = lower;
  ramp.upper = upper;
  ramp.step = 0.0f;
  ramp.mode = kRampAdditive;
}

void ramp_set(Ramp& ramp, float value, float lower, float upper, float step) {
  ramp.value = value;
  ramp.lower = lower;
  ramp.upper = upper;
  ramp.step = step;
  ramp.mode = kRampAdditive;
}

void ramp_set(Ramp& ramp, float value, float lower, float upper, float step, int32_t mode) {
  ramp.value = value;
  ramp.lower = lower;
  ramp.upper = upper;
  ramp.step = step;
  ramp.mode = mode;
}

void ramp_set(Ramp& ramp, float value, float step) {
  ramp.value = value;
  ramp.step = step;
  ramp.mode = kRampAdditive;
}

void ramp_step(Ramp& ramp) {
  // A step of +0 or -0 leaves everything as it is, even a value outside the bounds.
  if (ramp.step == 0.0f) return;
  float rest;
  if (ramp.mode == kRampAdditive) {
    ramp.value = ramp.value + ramp.step;  // float32 sum, rounded once
    rest = 0.0f;
  } else if (ramp.mode == kRampMultiplicative) {
    ramp.value = ramp.value * ramp.step;  // float32 product, rounded once
    rest = 1.0f;                          // parked: later steps multiply by 1
  } else {
    return;
  }
  // "Not >= lower" also catches a value that is not a number.
  if (!(ramp.value >= ramp.lower)) {
    ramp.value = ramp.lower;
    ramp.step = rest;
  }
  if (ramp.value > ramp.upper) {
    ramp.value = ramp.upper;
    ramp.step = rest;
  }
}
