// Renders a module once through into memory with the music library or one of the reference
// players and prints the CPU seconds (user + system) that loading and rendering took, for
// bench/speed.sh.
//
//   render_cpu music|libopenmpt|libxmp linear|cubic|sinc FILE [OUT.wav]
//
// With OUT.wav the render is also written to a WAV file as it goes (the time then includes the
// writing, as a command-line player's would).
// music: converted (gmconv), relocated and played by the sound library, as gmplay does, but
// into memory; the mixer's loops follow TAVIK_SIMD.
// libopenmpt: interpolation filter length 2, 4 or 8 (linear, cubic, 8-tap windowed sinc).
// libxmp: XMP_INTERP_LINEAR or XMP_INTERP_SPLINE; it has no sinc, so "sinc" is refused.
// Both at 44100 Hz, 16-bit stereo, 4096 frames per call, no repeat. Output: "cpu_s frames".
#include <libopenmpt/libopenmpt.h>
#include <sys/resource.h>
#include <xmp.h>

#include "gmconv_lib.h"
#include "music/music.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 4096;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Where the rendered chunks go: a buffer, and a WAV file when one is asked for.
struct Sink {
  std::vector<int16_t> buffer = std::vector<int16_t>(size_t(kChunk) * 2);
  std::FILE* file = nullptr;
  int16_t* data() { return buffer.data(); }
  void put(long frames) {
    if (file != nullptr) std::fwrite(buffer.data(), 4, size_t(frames), file);
  }
};

void putLe(std::FILE* f, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) std::fputc(int((v >> (8 * k)) & 255), f);
}

// The 44-byte header of 16-bit stereo PCM at kRate with data bytes of sound.
void writeWavHeader(std::FILE* f, uint32_t bytes) {
  std::fputs("RIFF", f);
  putLe(f, 36 + bytes, 4);
  std::fputs("WAVEfmt ", f);
  putLe(f, 16, 4);
  putLe(f, 1, 2);
  putLe(f, 2, 2);
  putLe(f, kRate, 4);
  putLe(f, kRate * 4, 4);
  putLe(f, 4, 2);
  putLe(f, 16, 2);
  std::fputs("data", f);
  putLe(f, bytes, 4);
}

// Frames rendered, or -1 when the player cannot load the file.
long renderOpenmpt(const std::vector<uint8_t>& input, int filterLength, Sink& out) {
  openmpt_module* m = openmpt_module_create_from_memory2(input.data(), input.size(), nullptr,
                                                         nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr);
  if (m == nullptr) return -1;
  openmpt_module_set_repeat_count(m, 0);
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  filterLength);
  long frames = 0;
  size_t n;
  while ((n = openmpt_module_read_interleaved_stereo(m, kRate, kChunk, out.data())) > 0) {
    frames += long(n);
    out.put(long(n));
  }
  openmpt_module_destroy(m);
  return frames;
}

long renderMusic(const std::vector<uint8_t>& input, MixerInterpolation interp, Sink& out) {
  std::string why;
  std::vector<uint8_t> image = gmconvConvert(input.data(), input.size(), nullptr, &why);
  ModuleImage module;
  if (image.empty() || moduleRelocate(&module, image.data(), image.size(), &why) != 0) return -1;
  Mixer* mixer = mixer_create(kRate, module_header(&module)->channelCount, interp, &why);
  Player* player = mixer != nullptr ? player_create(&module, mixer, &why) : nullptr;
  long frames = -1;
  if (player != nullptr) {
    player_set_stop_at_end(player, true);
    frames = 0;
    int n;
    while ((n = player_render(player, out.data(), kChunk)) > 0) {
      frames += n;
      out.put(n);
      if (n < kChunk) break;
    }
    player_destroy(player);
  }
  mixer_destroy(mixer);
  moduleRelease(&module);
  return frames;
}

long renderXmp(std::vector<uint8_t>& input, int interp, Sink& out) {
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, input.data(), long(input.size())) != 0) {
    xmp_free_context(c);
    return -1;
  }
  xmp_start_player(c, kRate, 0);
  xmp_set_player(c, XMP_PLAYER_INTERP, interp);
  long frames = 0;
  while (xmp_play_buffer(c, out.data(), kChunk * 4, 1) == 0) {
    frames += kChunk;
    out.put(kChunk);
  }
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: render_cpu music|libopenmpt|libxmp linear|cubic|sinc FILE [OUT.wav]\n");
    return 2;
  }
  const std::string player = argv[1], interp = argv[2];
  const int taps = interp == "linear" ? 2 : interp == "cubic" ? 4 : interp == "sinc" ? 8 : 0;
  if (taps == 0 || (player != "music" && player != "libopenmpt" && player != "libxmp") ||
      (player == "libxmp" && taps == 8)) {
    std::fprintf(stderr, "render_cpu: no %s interpolation for %s\n", argv[2], argv[1]);
    return 2;
  }
  std::ifstream f(argv[3], std::ios::binary);
  std::vector<uint8_t> input((std::istreambuf_iterator<char>(f)), {});
  if (!f.good() && !f.eof()) {
    std::fprintf(stderr, "render_cpu: cannot read %s\n", argv[3]);
    return 1;
  }
  Sink out;
  const double before = cpuSeconds();
  if (argc == 5) {
    out.file = std::fopen(argv[4], "wb");
    if (out.file == nullptr) {
      std::fprintf(stderr, "render_cpu: cannot write %s\n", argv[4]);
      return 1;
    }
    writeWavHeader(out.file, 0);
  }
  const MixerInterpolation filter = taps == 2   ? MixerInterpolation::kLinear
                                    : taps == 4 ? MixerInterpolation::kCubic
                                                : MixerInterpolation::kSinc;
  const long frames =
      player == "music"        ? renderMusic(input, filter, out)
      : player == "libopenmpt" ? renderOpenmpt(input, taps, out)
                               : renderXmp(input, taps == 2 ? XMP_INTERP_LINEAR : XMP_INTERP_SPLINE, out);
  bool written = true;
  if (out.file != nullptr) {
    if (frames > 0) {
      std::rewind(out.file);
      writeWavHeader(out.file, uint32_t(frames) * 4);
    }
    written = std::fclose(out.file) == 0;
  }
  const double cpu = cpuSeconds() - before;
  if (frames < 0) {
    std::fprintf(stderr, "render_cpu: %s cannot load %s\n", argv[1], argv[3]);
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "render_cpu: cannot write %s\n", argv[4]);
    return 1;
  }
  std::printf("%.4f %ld\n", cpu, frames);
  return 0;
}
