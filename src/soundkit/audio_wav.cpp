// The WAV writer: the kit's mix into a WAV file, paced in real time like No Sound.
#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "soundkit/kit_internal.h"
#include "soundkit/paced_output.h"

namespace {

// The WAV writer: never detected (there is nothing to find), only chosen. Writes the output as
// it is paced, 8-bit unsigned or 16-bit little-endian as the output mode says, replacing the
// file; the sizes in the header are written when the device closes. A write error (or the WAV
// format's 4 GB limit) stops the writing; what was written stays a complete file.
class WavOutput final : public kit::PacedOutput {
 public:
  bool probe() override { return false; }

 protected:
  int begin(const SoundFormat& format, SoundOpened* opened) override {
    finish();
    const std::string& path = kit::state().settings.wavPath;
    if (!wav_open(&wav_, path, format.rate, format.channels, format.bits, true, nullptr))
      return kSoundUnableToOpenFile;
    opened->cardNames = {"WAV file " + path};
    return kSoundOk;
  }

  void consume(const uint8_t* data, size_t bytes) override {
    if (wav_.file == nullptr || wav_.failed) return;
    if (wav_.bits == 16) {
      // Samples in the machine's byte order; the writer stores them little-endian.
      const size_t frames = bytes / (2 * size_t(wav_.channels));
      samples_.resize(frames * size_t(wav_.channels));
      std::memcpy(samples_.data(), data, samples_.size() * 2);
      wav_write(&wav_, samples_.data(), frames, nullptr);
    } else {
      wav_write_bytes(&wav_, data, bytes, nullptr);
    }
  }

  void finish() override { wav_close(&wav_, nullptr); }

 private:
  WavWriter wav_;
  std::vector<int16_t> samples_;
};

}  // namespace

AudioOutput* audioOutputWav() {
  static WavOutput output;
  return &output;
}
