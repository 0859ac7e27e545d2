// The WAV writer: the kit's mix into a WAV file, paced in real time like No Sound.
#include <cstdio>
#include <cstring>
#include <string>

#include "soundkit/kit_internal.h"
#include "soundkit/paced_output.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file holding dataBytes bytes of samples.
void wavHeader(uint8_t h[44], const SoundFormat& f, uint32_t dataBytes) {
  const uint32_t blockAlign = uint32_t(f.channels) * uint32_t(f.bits / 8);
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, uint32_t(f.channels));
  put32(h + 24, uint32_t(f.rate));
  put32(h + 28, uint32_t(f.rate) * blockAlign);
  put16(h + 32, blockAlign);
  put16(h + 34, uint32_t(f.bits));
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

// The WAV writer: never detected (there is nothing to find), only chosen. Writes the output as
// it is paced, 8-bit unsigned or 16-bit little-endian as the output mode says; the sizes in the
// header are written when the device closes. A write error stops the writing.
class WavOutput final : public kit::PacedOutput {
 public:
  bool probe() override { return false; }

 protected:
  int begin(const SoundFormat& format, SoundOpened* opened) override {
    finish();
    const std::string& path = kit::state().settings.wavPath;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return kSoundUnableToOpenFile;
    format_ = format;
    bytes_ = 0;
    failed_ = false;
    uint8_t header[44];
    wavHeader(header, format, 0);
    if (std::fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
      std::fclose(file_);
      file_ = nullptr;
      return kSoundUnableToWriteFile;
    }
    opened->cardNames = {"WAV file " + path};
    return kSoundOk;
  }

  void consume(const uint8_t* data, size_t bytes) override {
    if (file_ == nullptr || failed_) return;
    // WAV stores 16-bit samples little-endian.
    if (format_.bits == 16 && !littleEndian()) {
      swapped_.assign(data, data + bytes);
      for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(swapped_[i], swapped_[i + 1]);
      data = swapped_.data();
    }
    // The sizes are 32-bit: stop before the file would overflow them.
    if (bytes_ + bytes > 0xFFFFFFFFull - 44 || std::fwrite(data, 1, bytes, file_) != bytes) {
      failed_ = true;
      return;
    }
    bytes_ += bytes;
  }

  void finish() override {
    if (file_ == nullptr) return;
    uint8_t header[44];
    wavHeader(header, format_, uint32_t(bytes_));
    if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof(header), file_);
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  static bool littleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
  }

  std::FILE* file_ = nullptr;
  SoundFormat format_;
  uint64_t bytes_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> swapped_;
};

}  // namespace

AudioOutput* audioOutputWav() {
  return new WavOutput;
}
