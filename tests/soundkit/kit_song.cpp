/*
 * Serializes a Song into a ".gm" module image. The image holds the header record, then one 32-bit
 * value per channel and one 16-bit pattern number per order position, then a single instrument
 * with one looped sample. After these come one packed pattern per position, and the sample's bytes
 * last. rowFrame turns a (position, row) into an output frame, and withSyncs builds a scale song
 * with sync commands. LoadedSong relocates an image and, on destruction, stops its music and
 * releases it.
 */
#include "kit_song.h"

#include <cstring>

namespace kittest {
namespace {

// Copies the record's raw in-memory bytes, so the struct's layout, padding and host byte order go
// into the image as they are.
template <typename T>
void put(std::vector<uint8_t>& out, const T& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  out.insert(out.end(), p, p + sizeof(T));
}

// put16 and put32 write little-endian, whatever the host's byte order.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, uint16_t(v));
  put16(out, uint16_t(v >> 16));
}

constexpr uint32_t kSampleLength = 64;

}  // namespace

std::vector<uint8_t> Song::build() const {
  std::vector<uint8_t> out;
  GmHeader h{};
  std::strcpy(h.name, "kit test");
  h.playMode = 1;
  h.songLength = uint32_t(positions);
  h.restartPosition = 0;
  h.instrumentCount = 1;
  h.patternCount = uint32_t(positions);
  h.channelCount = uint8_t(channels);
  h.masterVolume = 64;
  h.initialSpeed = uint8_t(speed);
  h.initialTempo = uint8_t(tempo);
  put(out, h);
  // Even channels get 32 and odd ones 96.
  for (int c = 0; c < channels; ++c) put32(out, uint32_t((c % 2) ? 96 : 32));
  // Order position p plays pattern p, which matches patternCount being set to positions.
  for (int p = 0; p < positions; ++p) put16(out, uint16_t(p));

  GmInstrument in{};
  std::strcpy(in.name, "square");
  in.sampleCount = 1;
  in.registerSamples = 1;
  put(out, in);
  GmSample s{};
  s.length = kSampleLength;
  s.type = 1;
  s.loopMode = 1;
  s.loop1Type = 1;
  s.loop1Start = 0;
  s.loop1End = kSampleLength;
  s.volume = 48;
  put(out, s);

  // Entries are scanned once per row, so they come out in row order, and within a row in the order
  // they sit in entries. An entry whose row or position is out of range is never written.
  for (int p = 0; p < positions; ++p) {
    std::vector<uint8_t> rowsData;
    for (int r = 0; r < rows; ++r) {
      for (const SongEntry& e : entries) {
        if (e.order != p || e.row != r) continue;
        // The channel sits in the flag's masked low bits; the note and command bits tell which
        // byte pairs follow.
        uint8_t flag = uint8_t(e.channel & kGmFlagChannelMask);
        if (e.note >= 0) flag |= kGmFlagNote;
        if (e.command >= 0) flag |= kGmFlagCommand;
        rowsData.push_back(flag);
        if (e.note >= 0) {
          rowsData.push_back(uint8_t(e.note));
          rowsData.push_back(e.instrument >= 0 ? uint8_t(e.instrument) : kGmInstrumentNone);
        }
        if (e.command >= 0) {
          rowsData.push_back(uint8_t(e.command));
          rowsData.push_back(uint8_t(e.arg));
        }
      }
      // A zero byte ends each row, so a row without entries is the single byte 0.
      rowsData.push_back(0);
    }
    // The size counts the pattern's own 8-byte head (size and row count) as well. For example, 16
    // empty rows give 8 + 16 = 24.
    put32(out, uint32_t(8 + rowsData.size()));
    put32(out, uint32_t(rows));
    out.insert(out.end(), rowsData.begin(), rowsData.end());
  }
  // Square wave, stored as differences of the running sum.
  uint8_t previous = 0;
  // The first half of the wave is 192 and the second half 64. The stored bytes are 192, then 0s,
  // then 64 - 192 = 128 (mod 256) at i = 32, then 0s again.
  for (uint32_t i = 0; i < kSampleLength; ++i) {
    const uint8_t value = (i < kSampleLength / 2) ? 192 : 64;
    out.push_back(uint8_t(value - previous));
    previous = value;
  }
  return out;
}

uint64_t Song::rowFrame(int position, int row, int rate) const {
  // For example, at 44100 Hz and tempo 125 a tick is 44100 x 5 / 250 = 882 frames. With speed 6 a
  // row is 5292 frames, so (1, 0) starts at 16 x 5292 = 84672.
  const uint64_t tick = uint64_t(rate) * 5 / (2 * uint64_t(tempo));
  return (uint64_t(position) * uint64_t(rows) + uint64_t(row)) * uint64_t(speed) * tick;
}

Song Song::withSyncs(std::vector<Sync> syncs) {
  Song song;
  // Row r of position p gets note kScale[(p x rows + r) % 8] on channel 0 with instrument 0. Each
  // sync goes on channel 1, with no note and no instrument.
  static const int kScale[] = {0x30, 0x32, 0x34, 0x35, 0x37, 0x39, 0x3B, 0x40};
  for (int p = 0; p < song.positions; ++p)
    for (int r = 0; r < song.rows; ++r)
      song.entries.push_back({p, r, 0, kScale[(p * song.rows + r) % 8], 0});
  for (const Sync& s : syncs)
    song.entries.push_back({s.position, s.row, 1, -1, -1, kSyncCommand, s.value});
  return song;
}

// bytes_ is built in the initializer list, before image_ is relocated from it, and it is kept for
// the object's life.
LoadedSong::LoadedSong(const Song& song) : bytes_(song.build()) {
  code_ = moduleRelocate(&image_, bytes_.data(), bytes_.size());
}

LoadedSong::~LoadedSong() {
  // A relocation that failed leaves nothing to stop or release.
  if (code_ != kSoundOk) return;
  // The kit may still be playing it on its output thread: stop first (nothing if it is not).
  musicStop(&image_);
  // soundClose discards the device's samples; only what is still registered is removed here.
  GmSample* s = const_cast<GmSample*>(module_sample(&image_, 0, 0));
  // If the handle no longer names a registered device sample, it is zeroed before moduleRelease.
  if (s->handle != 0 && deviceSample(s->handle) == nullptr) s->handle = 0;
  moduleRelease(&image_);
}

}  // namespace kittest
