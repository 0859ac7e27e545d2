/*
 * Support for the fuzz harnesses: a memory-backed file that can be opened by path, a failure
 * reporter that aborts, and a module player driven under checks. playSettingsFor derives rate,
 * interpolation and stop-at-end from an input's last byte; playModule then builds a mixer and
 * player with those settings and renders in buffers of varying length. Every buffer is checked
 * against overrun sentinels, frame counts and channel volumes, while row and sync callbacks check
 * their frames and song places through a shared EventCheck. The rendered samples and events are
 * folded into a 64-bit digest that playModule returns.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Without a memory file no harness can run, so a failure aborts.
MemoryFile::MemoryFile(const char* name) {
  fd_ = memfd_create(name, 0);
  if (fd_ < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  // The /proc/self/fd path lets code that opens files by name read this descriptor.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) close(fd_);
}

void MemoryFile::write(const uint8_t* data, size_t size) {
  // Truncating first keeps a shorter input from leaving the previous input's tail behind; the loop
  // copes with partial writes.
  if (ftruncate(fd_, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
    if (n <= 0) std::abort();
    done += size_t(n);
  }
}

std::vector<uint8_t> MemoryFile::read() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) std::abort();
  // Sized from fstat; a short read stops early and the vector is shrunk to what arrived.
  std::vector<uint8_t> out(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = pread(fd_, out.data() + done, out.size() - done, off_t(done));
    if (n <= 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return out;
}

void fail(const char* harness, const char* format, ...) {
  std::fprintf(stderr, "%s: ", harness);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  // Aborting makes the fuzzer record the input as a crash.
  std::abort();
}

namespace {
constexpr MixerInterpolation kModes[] = {MixerInterpolation::kLinear, MixerInterpolation::kCubic,
                                         MixerInterpolation::kSinc};
}

PlaySettings playSettingsFor(const uint8_t* data, size_t size, double seconds) {
  PlaySettings s;
  s.seconds = seconds;
  // An empty input counts as last byte 0: linear interpolation, play on past the end, 22050 Hz. A
  // last byte of 0xC5 (197) gives 197 % 3 = 2, sinc interpolation, with stop-at-end set and 8000
  // Hz.
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  s.interpolation = kModes[last % 3];
  s.stopAtEnd = (last & 0x80) != 0;
  s.rate = (last & 0x40) ? 8000 : 22050;
  return s;
}

namespace {

// State shared with the player's callbacks through their user pointer; playModule updates the
// buffer bounds before each render.
struct EventCheck {
  const char* harness;
  const ModuleImage* module;
  uint64_t bufferStart = 0;  // output frame of the buffer being rendered
  // Exclusive bound of the buffer being rendered.
  uint64_t bufferEnd = 0;
  uint64_t lastFrame = 0;
  uint64_t digest = 0;
};

// FNV-1a over 64-bit words.
uint64_t mix(uint64_t digest, uint64_t value) {
  return (digest ^ value) * 0x100000001B3ull;
}

// The order index, pattern and row a player reports must be a place of the song.
void checkPlace(const char* harness, const ModuleImage& module, const char* what, int position,
                int pattern, int row) {
  const GmHeader* h = module_header(&module);
  // Checks run in order, so the order lookup and the pattern lookup only happen after the index
  // has passed its range check.
  FUZZ_CHECK(harness, position >= 0 && uint32_t(position) < h->songLength,
             "%s: order index %d outside the song's %u", what, position, h->songLength);
  const uint16_t entry = module_order(&module, position);
  FUZZ_CHECK(harness, entry == pattern, "%s: pattern %d but order %d names %u", what, pattern,
             position, entry);
  FUZZ_CHECK(harness, uint32_t(pattern) < h->patternCount, "%s: pattern %d of %u", what, pattern,
             h->patternCount);
  const uint32_t rows = module_pattern(&module, pattern)->rowCount;
  FUZZ_CHECK(harness, row >= 0 && uint32_t(row) < rows, "%s: row %d of a %u-row pattern", what,
             row, rows);
}

void onEvent(void* user, const PlayerEvent& e) {
  auto* c = static_cast<EventCheck*>(user);
  const char* what = e.kind == PlayerEvent::kRow ? "row event" : "sync event";
  // Events must come in non-decreasing frame order and fall inside the buffer currently being
  // rendered.
  FUZZ_CHECK(c->harness, e.frame >= c->lastFrame, "%s: frame %llu after %llu", what,
             static_cast<unsigned long long>(e.frame),
             static_cast<unsigned long long>(c->lastFrame));
  FUZZ_CHECK(c->harness, e.frame >= c->bufferStart && e.frame < c->bufferEnd,
             "%s: frame %llu outside the buffer [%llu, %llu)", what,
             static_cast<unsigned long long>(e.frame),
             static_cast<unsigned long long>(c->bufferStart),
             static_cast<unsigned long long>(c->bufferEnd));
  c->lastFrame = e.frame;
  c->digest = mix(c->digest, e.frame);
  // Folds the event's kind, value, position and row into one word, so the digest depends on the
  // fields as well as the frame; position and row are cut to 12 bits.
  c->digest = mix(c->digest, uint64_t(e.kind) << 48 | uint64_t(uint32_t(e.value)) << 24 |
                                 uint64_t(e.position & 0xFFF) << 12 | uint64_t(e.row & 0xFFF));
  checkPlace(c->harness, *c->module, what, e.position, e.pattern, e.row);
}

}  // namespace

uint64_t playModule(const char* harness, const ModuleImage& module, const PlaySettings& settings) {
  std::string reason;
  Mixer* mixer = mixer_create(settings.rate, kMixerChannels, settings.interpolation, &reason);
  FUZZ_CHECK(harness, mixer != nullptr, "mixer_create: %s", reason.c_str());
  Player* player = player_create(&module, mixer, &reason);
  // A relocated image has at most 32 channels, which a 32-channel mixer holds.
  FUZZ_CHECK(harness, player != nullptr, "player_create refused a relocated image: %s",
             reason.c_str());
  player_set_stop_at_end(player, settings.stopAtEnd);
  EventCheck check{harness, &module};
  check.digest = 0xCBF29CE484222325ull;
  player_set_row_callback(player, onEvent, &check);
  player_set_sync_callback(player, onEvent, &check);

  const int channels = module_header(&module)->channelCount;
  const int64_t total = int64_t(settings.seconds * settings.rate);
  // Two slots beyond the largest buffer (4096 stereo frames) hold the overrun sentinels.
  static int16_t out[2 * 4096 + 2];
  // Buffer lengths vary so that ticks start anywhere inside a buffer, as with a device.
  static constexpr int kLengths[] = {1024, 1, 333, 4096, 64, 2047};
  int64_t done = 0;
  for (int k = 0; done < total; ++k) {
    // The last buffer is clipped to the frames still wanted.
    const int n = int(std::min<int64_t>(kLengths[k % 6], total - done));
    const uint64_t before = player_frame(player);
    check.bufferStart = before;
    check.bufferEnd = before + uint64_t(n);
    out[2 * n] = 0x5A5A;
    out[2 * n + 1] = 0x5A5A;
    // Now and then the interpolation changes while voices sound.
    if (k % 11 == 10) mixer_set_interpolation(mixer, kModes[(k / 11) % 3]);
    // Every fifth buffer is skipped instead of rendered; its output is left out of the digest
    // below.
    const int rendered = (k % 5 == 4) ? player_skip(player, n) : player_render(player, out, n);
    FUZZ_CHECK(harness, rendered >= 0 && rendered <= n, "rendered %d of %d frames", rendered, n);
    FUZZ_CHECK(harness, out[2 * n] == 0x5A5A && out[2 * n + 1] == 0x5A5A,
               "the render wrote past the %d frames asked for", n);
    FUZZ_CHECK(harness, player_frame(player) == before + uint64_t(rendered),
               "frame count %llu after rendering %d from %llu",
               static_cast<unsigned long long>(player_frame(player)), rendered,
               static_cast<unsigned long long>(before));
    // A short render is allowed only when stop-at-end is set and the player reports that the song
    // has ended.
    if (rendered < n) {
      FUZZ_CHECK(harness, settings.stopAtEnd && player_ended(player),
                 "short render (%d of %d) while the song goes on", rendered, n);
      break;
    }
    done += rendered;
    if (k % 5 != 4)
      for (int i = 0; i < 2 * rendered; ++i) check.digest = mix(check.digest, uint16_t(out[i]));

    MusicInfo info;
    player_get_info(player, &info);
    FUZZ_CHECK(harness, info.channelCount == channels, "snapshot has %d channels of %d",
               info.channelCount, channels);
    // The place is checked only after at least one frame has played.
    if (player_frame(player) > 0) checkPlace(harness, module, "snapshot", info.position,
                                             info.pattern, info.row);
    for (int ch = 0; ch < channels; ++ch) {
      PlayerChannelState s;
      player_channel_state(player, ch, &s);
      FUZZ_CHECK(harness, s.volume >= 0 && s.volume <= 64, "channel %d volume %d", ch, s.volume);
      FUZZ_CHECK(harness, s.finalVolume >= 0 && s.finalVolume <= 64, "channel %d final volume %d",
                 ch, s.finalVolume);
    }
  }
  player_destroy(player);
  mixer_destroy(mixer);
  return check.digest;
}

}  // namespace fuzz
