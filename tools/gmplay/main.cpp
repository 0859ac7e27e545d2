// gmplay: plays a module on the audio device, or renders it to a WAV file.
//
//   gmplay [--wav OUT] [--rate R] [--interp linear|cubic|sinc] [--once] [--timeline]
//          [--seconds S] [--buffer FRAMES] [--stats FILE] FILE
//
// FILE is a ".gm" module image, or a MOD, S3M or XM module converted in memory.
// --timeline prints one line per played row on standard output: "sample order row", sample being
// the output frame at which the row starts. Without --wav and with --timeline nothing is played:
// the song is rendered silently as fast as possible. Offline runs (--wav, --timeline) always stop
// where the song would loop; on the device the song loops unless --once is given. --seconds
// limits any run (offline runs stop after 30 minutes unless told otherwise).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileio/fileio.h"
#include "music/music.h"
#include "soundkit/audio_sdl.h"
#include "tool_info.h"

#ifdef GMPLAY_HAVE_GMCONV
#include "gmconv_lib.h"
#endif

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "gmplay: %s\n", message.c_str());
  return 1;
}

const ToolHelp kHelp = {
    "gmplay",
    "usage: gmplay [--wav OUT] [--rate R] [--interp linear|cubic|sinc] [--once]\n"
    "              [--timeline] [--seconds S] [--buffer FRAMES] [--stats FILE] FILE\n",
    "Plays a module image (.gm) or a MOD, S3M or XM module on the audio device, looping, until\n"
    "Ctrl+C; or renders it offline, once through, to a WAV file or a row timeline.\n",
    "  --wav OUT        render to OUT (16-bit stereo WAV) instead of playing\n"
    "  --rate R         mixing rate in Hz, 8000..48000 (default 44100)\n"
    "  --interp KIND    linear, cubic or sinc interpolation (default linear)\n"
    "  --once           on the device, stop where the song would loop\n"
    "  --timeline       print \"sample order row\" for every row played; alone, render silently\n"
    "  --seconds S      stop after S seconds (offline runs stop after 30 minutes anyway)\n"
    "  --buffer FRAMES  on the device, frames per audio buffer, 64..32768 (default 8192)\n"
    "  --stats FILE     on the device, write the playback counters to FILE at the end\n"
    "  --help           this text\n"
    "  --version        version and commit\n",
    "  gmplay song.xm\n"
    "  gmplay --interp sinc --once --stats stats.txt song.xm\n"
    "  gmplay --wav song.wav --rate 48000 song.gm\n",
    "  0  played or rendered to the end, or stopped by Ctrl+C or --seconds\n"
    "  1  unreadable or damaged input, no audio device, a failed write\n"
    "  2  wrong command line\n",
};

int wrongUsage(const std::string& reason) { return toolWrongUsage(kHelp, reason); }

bool readFile(const char* path, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// The usual signatures of the three tracker formats, for the message when no converter is built.
[[maybe_unused]] bool looksLikeTrackerModule(const std::vector<uint8_t>& d) {
  if (d.size() >= 17 && std::memcmp(d.data(), "Extended Module:", 16) == 0) return true;
  if (d.size() >= 48 && std::memcmp(d.data() + 44, "SCRM", 4) == 0) return true;
  if (d.size() >= 1084) {
    const char* tag = reinterpret_cast<const char*>(d.data() + 1080);
    static const char* const kTags[] = {"M.K.", "M!K!", "FLT4", "FLT8", "4CHN", "6CHN", "8CHN"};
    for (const char* t : kTags)
      if (std::memcmp(tag, t, 4) == 0) return true;
    if (tag[2] == 'C' && tag[3] == 'H' && tag[0] >= '0' && tag[0] <= '9') return true;
  }
  return false;
}

bool parseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

struct Timeline {
  std::FILE* out = stdout;
};

void printRow(void* user, const PlayerEvent& e) {
  std::fprintf(static_cast<Timeline*>(user)->out, "%llu %d %d\n",
               static_cast<unsigned long long>(e.frame), e.position, e.row);
}

// ---- device playback ----

// The output's thread owns the player while the output is open and never waits for the main
// thread: it publishes the position in atomics, and hands the row events over under a mutex that
// it only tries (when the main thread holds it, the rows wait for the next buffer).
struct DeviceState {
  Player* player = nullptr;
  std::atomic<bool> ended{false};
  std::atomic<uint64_t> frame{0};
  std::atomic<int> position{0}, pattern{0}, row{0};
  // Row events: collected by the fill, handed over into pending, printed by the main thread.
  std::vector<PlayerEvent> collected;
  std::mutex mutex;
  std::vector<PlayerEvent> pending;
  bool timeline = false;
  // Late buffers and the longest mix (--stats), written by the fill.
  RealtimeCounters counters;
  int rate = 44100;
  std::atomic<int> latencyFrames{0};
};

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void queueRow(void* user, const PlayerEvent& e) {
  auto* s = static_cast<DeviceState*>(user);
  if (s->collected.size() < s->collected.capacity()) s->collected.push_back(e);
}

// The output's fill: 16-bit stereo frames.
void fillFrames(void* user, void* stream, int frames) {
  auto* s = static_cast<DeviceState*>(user);
  const int64_t callNs = nowNs();
  auto* out = static_cast<int16_t*>(stream);
  const int done = player_render(s->player, out, frames);
  if (done < frames) std::memset(out + 2 * done, 0, size_t(frames - done) * 4);
  MusicInfo info;
  player_get_info(s->player, &info);
  s->position.store(info.position, std::memory_order_relaxed);
  s->pattern.store(info.pattern, std::memory_order_relaxed);
  s->row.store(info.row, std::memory_order_relaxed);
  s->frame.store(player_frame(s->player), std::memory_order_relaxed);
  if (!s->collected.empty() && s->mutex.try_lock()) {
    for (const PlayerEvent& e : s->collected)
      if (s->pending.size() < s->pending.capacity()) s->pending.push_back(e);
    s->mutex.unlock();
    s->collected.clear();
  }
  if (player_ended(s->player)) s->ended = true;
  counters_buffer_mixed(&s->counters, callNs, nowNs(), frames, s->rate, s->latencyFrames.load());
}

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

int playOnDevice(Player* player, int rate, int bufferFrames, bool timeline, double seconds,
                 int channels, const char* statsPath) {
  DeviceState state;
  state.player = player;
  state.rate = rate;
  state.timeline = timeline;
  state.pending.reserve(4096);
  state.collected.reserve(4096);
  if (timeline) player_set_row_callback(player, queueRow, &state);
  // The system's default audio output, through the sound kit's SDL output.
  AudioOutput* const output = audioOutputSdl(SdlAudioKind::kDefault);
  SoundFormat format;
  format.rate = rate;
  format.bufferFrames = bufferFrames;
  SoundOpened opened;
  if (const int code = output->open(0, format, fillFrames, &state, &opened); code != kSoundOk)
    return fail(std::string("cannot open the audio device: ") + soundErrorMessage(code));
  state.latencyFrames.store(opened.latencyFrames);
  counters_set_latency(&state.counters, opened.latencyFrames, rate);
  std::signal(SIGINT, onInterrupt);
  std::vector<PlayerEvent> rows;
  rows.reserve(4096);
  Timeline out;
  int lastShown = -1;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      rows.swap(state.pending);
    }
    const uint64_t frame = state.frame.load(std::memory_order_relaxed);
    for (const PlayerEvent& e : rows) printRow(&out, e);
    rows.clear();
    std::fflush(stdout);
    const int tenths = int(frame * 10 / uint64_t(rate));
    if (tenths != lastShown) {
      lastShown = tenths;
      std::fprintf(stderr, "\rorder %3d  pattern %3d  row %3d  %02d:%02d.%d  (%d channels) ",
                   state.position.load(), state.pattern.load(), state.row.load(), tenths / 600, (tenths / 10) % 60,
                   tenths % 10, channels);
      std::fflush(stderr);
    }
    if (state.ended || gInterrupted) break;
    if (seconds > 0 && double(frame) >= seconds * rate) break;
  }
  output->close();
  std::fprintf(stderr, "\n");
  std::string why;
  if (statsPath != nullptr && !realtimeStatsWrite(counters_snapshot(&state.counters), statsPath, &why))
    return fail(why);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* wavPath = nullptr;
  const char* statsPath = nullptr;
  const char* input = nullptr;
  long rate = 44100;
  // The kit's buffer (186 ms at 44.1 kHz): at 2048 and 4096 frames, stalls of 50-60 ms on a
  // virtual machine were heard as gaps (bench/realtime.sh).
  long bufferFrames = kSoundDefaultBufferFrames;
  double seconds = 0;
  bool once = false, timeline = false;
  MixerInterpolation interp = MixerInterpolation::kLinear;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) std::exit(wrongUsage(std::string(name) + " needs a value"));
      return argv[++i];
    };
    if (a == "--wav") {
      wavPath = value("--wav");
    } else if (a == "--rate") {
      if (!parseInt(value("--rate"), kMixerMinRate, kMixerMaxRate, &rate))
        return wrongUsage("--rate must be 8000..48000");
    } else if (a == "--interp") {
      const std::string v = value("--interp");
      if (v == "linear") interp = MixerInterpolation::kLinear;
      else if (v == "cubic") interp = MixerInterpolation::kCubic;
      else if (v == "sinc") interp = MixerInterpolation::kSinc;
      else return wrongUsage("--interp must be linear, cubic or sinc");
    } else if (a == "--once") {
      once = true;
    } else if (a == "--timeline") {
      timeline = true;
    } else if (a == "--seconds") {
      long s;
      if (!parseInt(value("--seconds"), 1, 24 * 3600, &s)) return wrongUsage("--seconds must be 1..86400");
      seconds = double(s);
    } else if (a == "--buffer") {
      if (!parseInt(value("--buffer"), 64, 32768, &bufferFrames))
        return wrongUsage("--buffer must be 64..32768");
    } else if (a == "--stats") {
      statsPath = value("--stats");
    } else if (a == "--help" || a == "-h") {
      toolPrintHelp(kHelp);
      return 0;
    } else if (a == "--version") {
      toolPrintVersion("gmplay");
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return wrongUsage("unknown option " + a);
    } else if (input == nullptr) {
      input = argv[i];
    } else {
      return wrongUsage("more than one input file");
    }
  }
  if (input == nullptr) return wrongUsage("no input file");
  if (statsPath != nullptr && (wavPath != nullptr || timeline))
    return wrongUsage("--stats counts playing on the device only");

  std::vector<uint8_t> bytes;
  if (!readFile(input, &bytes)) return fail(std::string("cannot read ") + input);
#ifdef GMPLAY_HAVE_GMCONV
  if (gmconvIsTrackerModule(bytes.data(), bytes.size())) {
    std::string warnings, error;
    std::vector<uint8_t> image = gmconvConvert(bytes.data(), bytes.size(), &warnings, &error);
    if (image.empty()) return fail(std::string(input) + ": " + error);
    if (!warnings.empty()) std::fprintf(stderr, "gmplay: %s: %s\n", input, warnings.c_str());
    bytes.swap(image);
  }
#else
  if (looksLikeTrackerModule(bytes)) return fail("MOD/S3M/XM input needs gmconv");
#endif

  ModuleImage module;
  std::string reason;
  if (moduleRelocate(&module, bytes.data(), bytes.size(), &reason) != 0)
    return fail(std::string(input) + ": " + reason);
  const int channels = module_header(&module)->channelCount;
  Mixer* mixer = mixer_create(int(rate), channels, interp, &reason);
  if (mixer == nullptr) {
    moduleRelease(&module);
    return fail(reason);
  }
  Player* player = player_create(&module, mixer, &reason);
  if (player == nullptr) {
    mixer_destroy(mixer);
    moduleRelease(&module);
    return fail(reason);
  }

  int status = 0;
  Timeline tl;
  const bool offline = wavPath != nullptr || timeline;
  if (offline) {
    player_set_stop_at_end(player, true);
    if (timeline) player_set_row_callback(player, printRow, &tl);
    const uint64_t limit = uint64_t((seconds > 0 ? seconds : 30 * 60) * double(rate));
    WavWriter wav;
    std::string why;
    if (wavPath != nullptr && !wav_open(&wav, wavPath, int(rate), 2, 16, true, &why)) {
      status = fail(why);
    } else {
      constexpr int kChunk = 4096;
      std::vector<int16_t> buffer(2 * kChunk);
      while (!player_ended(player) && player_frame(player) < limit) {
        const int want = int(std::min<uint64_t>(kChunk, limit - player_frame(player)));
        int done;
        if (wavPath != nullptr) {
          done = player_render(player, buffer.data(), want);
          if (!wav_write(&wav, buffer.data(), size_t(done), &why)) {
            status = fail(why);
            break;
          }
        } else {
          done = player_skip(player, want);
        }
        if (done < want) break;
      }
      if (wavPath != nullptr && !wav_close(&wav, &why) && status == 0) status = fail(why);
    }
  } else {
    player_set_stop_at_end(player, once);
    status = playOnDevice(player, int(rate), int(bufferFrames), timeline, seconds, channels,
                          statsPath);
  }
  std::fflush(stdout);

  player_destroy(player);
  mixer_destroy(mixer);
  moduleRelease(&module);
  return status;
}
