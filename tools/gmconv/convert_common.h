// Pieces shared by the three format readers: a bounds-checked little-endian byte reader, the
// refusal that ends a conversion, the tally of dropped effects, and sample conversion to the
// image's unsigned 8-bit mono data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gm_model.h"

namespace gmconv {

// Thrown by the readers; gmconvConvert turns it into the one-line error.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  bool has(size_t offset, size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // Each accessor refuses the file with `what` when the bytes lie past its end.
  uint8_t u8(size_t offset, const char* what) const {
    need(offset, 1, what);
    return data_[offset];
  }
  uint16_t u16(size_t offset, const char* what) const {
    need(offset, 2, what);
    return uint16_t(data_[offset] | data_[offset + 1] << 8);
  }
  uint16_t u16be(size_t offset, const char* what) const {
    need(offset, 2, what);
    return uint16_t(data_[offset] << 8 | data_[offset + 1]);
  }
  uint32_t u32(size_t offset, const char* what) const {
    need(offset, 4, what);
    return uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8 |
           uint32_t(data_[offset + 2]) << 16 | uint32_t(data_[offset + 3]) << 24;
  }
  const uint8_t* span(size_t offset, size_t count, const char* what) const {
    need(offset, count, what);
    return data_ + offset;
  }
  std::string text(size_t offset, size_t count) const;  // trailing blanks/zeros cut; "" past the end
  void need(size_t offset, size_t count, const char* what) const {
    if (!has(offset, count)) throw Refusal(std::string(what) + " lies past the end of the file");
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Counts what the image has no command for, by a short description ("7xy tremolo"), so that one
// warning line can list it all.
class Drops {
 public:
  void add(const std::string& what) { ++counts_[what]; }
  bool empty() const { return counts_.empty(); }
  std::string line() const;  // "dropped N effects without a counterpart: 7xy tremolo x3, ..."

 private:
  std::map<std::string, int> counts_;
};

// How the source stores its sample points.
struct SampleFormat {
  bool sixteenBit = false;
  bool isSigned = true;
  bool stereo = false;  // two blocks, left then right, each `frames` points long
  bool delta = false;   // XM: each point is the difference to the previous one
};

// Bytes that `frames` points of this format occupy.
size_t sampleBytes(const SampleFormat& format, size_t frames);

// Converts `frames` points at `src` to unsigned 8-bit mono (128 = centre): 16-bit points are
// divided by 256 with rounding, stereo points averaged (rounding half away from zero), both
// limited to the 8-bit range.
std::vector<uint8_t> convertSamplePoints(const uint8_t* src, size_t frames, const SampleFormat& format);

// An instrument that plays nothing: one sample record of type 0, volume 0.
Instrument emptyInstrument();

// Model readers. Each refuses damaged or unsupported input with a Refusal.
bool modDetect(const Bytes& in);
bool s3mDetect(const Bytes& in);
bool xmDetect(const Bytes& in);
Model modRead(const Bytes& in, Drops& drops, std::vector<std::string>& notes);
Model s3mRead(const Bytes& in, Drops& drops, std::vector<std::string>& notes);
Model xmRead(const Bytes& in, Drops& drops, std::vector<std::string>& notes);

// Note number from a period of the 1712 ... 907 table family (octave 0 = 1712 for semitone 0),
// nearest match on a logarithmic scale; returns -1 for period 0.
int noteFromAmigaPeriod(int period);

}  // namespace gmconv
