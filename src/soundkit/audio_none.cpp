// No Sound: always answers; mixes and discards, paced in real time.
#include "soundkit/paced_output.h"

namespace {

class SilentOutput final : public kit::PacedOutput {
 public:
  bool probe() override { return true; }

 protected:
  int begin(const SoundFormat&, SoundOpened* opened) override {
    opened->cardNames = {"No Sound"};
    return kSoundOk;
  }
  void consume(const uint8_t*, size_t) override {}
  void finish() override {}
};

}  // namespace

AudioOutput* audioOutputNone() {
  static SilentOutput output;
  return &output;
}
