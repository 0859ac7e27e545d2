// Minimal writer of 16-bit stereo PCM WAV files: the header is written first with zero sizes and
// completed by wav_close.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavWriter {
  std::FILE* file = nullptr;
  uint64_t frames = 0;
  int rate = 44100;
};

// false when the file cannot be created.
bool wav_open(WavWriter* w, const char* path, int rate);
// false on a write error.
bool wav_write(WavWriter* w, const int16_t* frames, int count);
// Completes the header and closes; false on a write error.
bool wav_close(WavWriter* w);
