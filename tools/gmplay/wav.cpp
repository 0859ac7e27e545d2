/*
 * Writes 16-bit stereo PCM WAV files through one WavWriter in a fixed order: wav_open writes a
 * header with zero sizes, wav_write appends interleaved frames and counts them, and wav_close
 * rewrites the header from that count and closes.
 */
#include "wav.h"

#include <bit>
#include <cstring>

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// RIFF header for 16-bit stereo PCM; sizes from the number of frames.
void header(uint8_t* h, int rate, uint64_t frames) {
  // Each frame takes 4 bytes, and the size is capped so that 36 + data still fits in 32 bits; for
  // example, 1000 frames give 4000 data bytes and a RIFF size of 4036.
  const uint32_t data = uint32_t(frames * 4 > 0xFFFFFFF0ull ? 0xFFFFFFF0ull : frames * 4);
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 2);  // channels
  put32(h + 24, uint32_t(rate));
  put32(h + 28, uint32_t(rate) * 4);
  put16(h + 32, 4);  // bytes per frame
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
}

}  // namespace

bool wav_open(WavWriter* w, const char* path, int rate) {
  w->file = std::fopen(path, "wb");
  w->frames = 0;
  if (w->file == nullptr) return false;
  w->rate = rate;
  std::setvbuf(w->file, nullptr, _IOFBF, 1 << 20);
  uint8_t h[44];
  header(h, rate, 0);
  return std::fwrite(h, 1, 44, w->file) == 44;
}

bool wav_write(WavWriter* w, const int16_t* frames, int count) {
  // On little-endian hosts the samples already have the file's byte order, so they are written
  // directly.
  if constexpr (std::endian::native == std::endian::little) {
    if (std::fwrite(frames, 4, size_t(count), w->file) != size_t(count)) return false;
    w->frames += uint64_t(count);
    return true;
  }
  // Little-endian samples, whatever the host.
  uint8_t buffer[4096 * 4];
  while (count > 0) {
    // At most 4096 frames (8192 samples) fit the buffer on each pass.
    const int n = count < 4096 ? count : 4096;
    for (int i = 0; i < 2 * n; ++i) put16(buffer + 2 * i, uint16_t(frames[i]));
    if (std::fwrite(buffer, 4, size_t(n), w->file) != size_t(n)) return false;
    w->frames += uint64_t(n);
    frames += 2 * n;
    count -= n;
  }
  return true;
}

bool wav_close(WavWriter* w) {
  if (w->file == nullptr) return false;
  uint8_t h[44];
  header(h, w->rate, w->frames);
  bool ok = std::fseek(w->file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, w->file) == 44;
  // The file is closed even when the header rewrite fails.
  ok = (std::fclose(w->file) == 0) && ok;
  w->file = nullptr;
  return ok;
}
