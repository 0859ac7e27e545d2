#include "convert_common.h"

#include <algorithm>
#include <cmath>

namespace gmconv {

std::string Bytes::text(size_t offset, size_t count) const {
  std::string s;
  for (size_t i = 0; i < count && offset + i < size_; ++i) {
    char c = char(data_[offset + i]);
    if (c == 0) break;
    s.push_back((c >= 32 && c < 127) ? c : ' ');
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Drops::line() const {
  int total = 0;
  std::string list;
  for (const auto& [what, count] : counts_) {
    total += count;
    if (!list.empty()) list += ", ";
    list += what + " x" + std::to_string(count);
  }
  return "dropped " + std::to_string(total) + " effect" + (total == 1 ? "" : "s") +
         " without a counterpart: " + list;
}

size_t sampleBytes(const SampleFormat& f, size_t frames) {
  return frames * (f.sixteenBit ? 2 : 1) * (f.stereo ? 2 : 1);
}

namespace {

// Signed value of point i of one channel block, after undoing the unsigned bias. Delta-coded
// blocks are decoded by the caller first.
int32_t pointAt(const uint8_t* block, size_t i, const SampleFormat& f) {
  if (f.sixteenBit) {
    uint16_t raw = uint16_t(block[2 * i] | block[2 * i + 1] << 8);
    return f.isSigned ? int32_t(int16_t(raw)) : int32_t(raw) - 32768;
  }
  return f.isSigned ? int32_t(int8_t(block[i])) : int32_t(block[i]) - 128;
}

// XM blocks: running sum of 8- or 16-bit differences, wrapping like the tracker's integers.
std::vector<uint8_t> undoDelta(const uint8_t* block, size_t frames, bool sixteenBit) {
  std::vector<uint8_t> out(frames * (sixteenBit ? 2 : 1));
  if (sixteenBit) {
    uint16_t sum = 0;
    for (size_t i = 0; i < frames; ++i) {
      sum = uint16_t(sum + uint16_t(block[2 * i] | block[2 * i + 1] << 8));
      out[2 * i] = uint8_t(sum);
      out[2 * i + 1] = uint8_t(sum >> 8);
    }
  } else {
    uint8_t sum = 0;
    for (size_t i = 0; i < frames; ++i) out[i] = sum = uint8_t(sum + block[i]);
  }
  return out;
}

// Rounds value / divisor to the nearest integer, halves upward, for a positive divisor.
int32_t divRound(int32_t value, int32_t divisor) {
  int32_t shifted = value + divisor / 2;
  int32_t q = shifted / divisor;
  if (shifted % divisor != 0 && shifted < 0) --q;  // floor
  return q;
}

}  // namespace

std::vector<uint8_t> convertSamplePoints(const uint8_t* src, size_t frames, const SampleFormat& f) {
  const size_t blockBytes = frames * (f.sixteenBit ? 2 : 1);
  std::vector<uint8_t> left, right;
  const uint8_t* l = src;
  const uint8_t* r = src + blockBytes;
  if (f.delta) {
    left = undoDelta(src, frames, f.sixteenBit);
    l = left.data();
    if (f.stereo) {
      right = undoDelta(src + blockBytes, frames, f.sixteenBit);
      r = right.data();
    }
  }
  const int32_t divisor = (f.sixteenBit ? 256 : 1) * (f.stereo ? 2 : 1);
  std::vector<uint8_t> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    int32_t sum = pointAt(l, i, f) + (f.stereo ? pointAt(r, i, f) : 0);
    int32_t v = divisor == 1 ? sum : divRound(sum, divisor);
    out[i] = uint8_t(std::clamp(v, -128, 127) + 128);
  }
  return out;
}

Instrument emptyInstrument() {
  Instrument ins;
  Sample s;
  s.volume = 0;
  ins.samples.push_back(s);
  return ins;
}

int noteFromAmigaPeriod(int period) {
  if (period <= 0) return -1;
  // Octave 0 semitone 0 is period 1712; every semitone is a factor 2^(1/12) shorter.
  double semis = 12.0 * std::log2(1712.0 / period);
  int note = int(std::lround(semis));
  return std::max(note, 0);
}

}  // namespace gmconv
