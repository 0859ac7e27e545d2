// Render speed of gmplay against libopenmpt and libxmp on the same modules, at the same rate
// (44100 Hz, 16-bit stereo) with linear interpolation, one playthrough each.
//
//   gmplay_wav/M   the gmplay program: load, convert, render and write a WAV (CPU time of the
//                  child process)
//   sound_lib/M    the same render in process through the sound library (no process, no file)
//   libopenmpt/M   load and render with libopenmpt (interpolation filter length 2: linear)
//   libxmp/M       load and render with libxmp (XMP_INTERP_LINEAR)
//
// Everything is timed in CPU seconds, so that other work on a shared machine counts little.
// After the runs a table gives each library's time divided by gmplay's: how many times faster
// gmplay renders. The modules are those of the reference comparison (Debian packages
// tecnoballz-data, gweled, pekka-kana-2-data); missing ones are skipped.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gmconv_lib.h"
#include "music/music.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 4096;  // frames per render call, for every player

struct Subject {
  const char* name;
  const char* path;
};

const Subject kSubjects[] = {
    {"high-score.mod", "/usr/share/games/tecnoballz/musics/high-score.mod"},
    {"tecnoballz.mod", "/usr/share/games/tecnoballz/musics/tecnoballz.mod"},
    {"autonom.s3m", "/usr/share/sounds/gweled/autonom.s3m"},
    {"intro.xm", "/usr/share/games/pekka-kana-2/data/music/intro.xm"},
    {"song05.xm", "/usr/share/games/pekka-kana-2/data/music/song05.xm"},
};

std::vector<uint8_t> readAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void setFrames(benchmark::State& state, int64_t framesPerIteration) {
  state.counters["frames_per_s"] = benchmark::Counter(
      double(framesPerIteration), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_realtime"] = benchmark::Counter(
      double(framesPerIteration) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// CPU seconds (user + system) used so far by finished child processes.
double childCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Times the gmplay program by the CPU time of the child (the shell and gmplay), so that other
// work on the machine does not count; the in-process subjects are timed by CPU time too.
void gmplayWav(benchmark::State& state, const Subject s) {
  const std::string wav = (fs::temp_directory_path() /
                           ("render-bench-" + std::to_string(getpid()) + ".wav")).string();
  const std::string command = "exec " + std::string(TAVIK_BIN_DIR) +
                              "/gmplay --once --interp linear --rate " + std::to_string(kRate) +
                              " --wav '" + wav + "' '" + s.path + "' 2>/dev/null";
  for (auto _ : state) {
    fs::remove(wav);
    const double before = childCpuSeconds();
    int status = std::system(command.c_str());
    state.SetIterationTime(childCpuSeconds() - before);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gmplay failed");
      break;
    }
  }
  const int64_t frames = fs::exists(wav) ? int64_t(fs::file_size(wav) - 44) / 4 : 0;
  fs::remove(wav);
  setFrames(state, frames);
}

void soundLib(benchmark::State& state, const Subject s) {
  std::vector<uint8_t> input = readAll(s.path);
  std::string error;
  const std::vector<uint8_t> image = gmconvConvert(input.data(), input.size(), nullptr, &error);
  if (image.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<int16_t> out(size_t(kChunk) * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    std::vector<uint8_t> copy = image;  // relocation decodes in place
    ModuleImage module;
    std::string why;
    if (moduleRelocate(&module, copy.data(), copy.size(), &why) != 0) {
      state.SkipWithError(why.c_str());
      break;
    }
    Mixer* mixer = mixer_create(kRate, module_header(&module)->channelCount, MixerInterpolation::kLinear);
    Player* player = player_create(&module, mixer);
    player_set_stop_at_end(player, true);
    frames = 0;
    int n;
    while ((n = player_render(player, out.data(), kChunk)) > 0) {
      frames += n;
      benchmark::DoNotOptimize(out.data());
      if (n < kChunk) break;
    }
    player_destroy(player);
    mixer_destroy(mixer);
    moduleRelease(&module);
  }
  setFrames(state, frames);
}

void libopenmpt(benchmark::State& state, const Subject s) {
  const std::vector<uint8_t> input = readAll(s.path);
  std::vector<int16_t> out(size_t(kChunk) * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    openmpt_module* m = openmpt_module_create_from_memory2(input.data(), input.size(), nullptr,
                                                           nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr);
    if (!m) {
      state.SkipWithError("libopenmpt cannot load");
      break;
    }
    openmpt_module_set_repeat_count(m, 0);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    frames = 0;
    size_t n;
    while ((n = openmpt_module_read_interleaved_stereo(m, kRate, kChunk, out.data())) > 0) {
      frames += int64_t(n);
      benchmark::DoNotOptimize(out.data());
    }
    openmpt_module_destroy(m);
  }
  setFrames(state, frames);
}

void libxmp(benchmark::State& state, const Subject s) {
  std::vector<uint8_t> input = readAll(s.path);
  std::vector<int16_t> out(size_t(kChunk) * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    xmp_context c = xmp_create_context();
    if (xmp_load_module_from_memory(c, input.data(), long(input.size())) != 0) {
      xmp_free_context(c);
      state.SkipWithError("libxmp cannot load");
      break;
    }
    xmp_start_player(c, kRate, 0);
    xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    frames = 0;
    while (xmp_play_buffer(c, out.data(), int(out.size() * sizeof(int16_t)), 1) == 0) {
      frames += kChunk;
      benchmark::DoNotOptimize(out.data());
    }
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
  }
  setFrames(state, frames);
}

// Keeps the real time of every run so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // One run, or the median of repetitions (--benchmark_repetitions=N).
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      std::string name = r.benchmark_name();
      if (median) name = name.substr(0, name.size() - std::string("_median").size());
      // The program's runs carry "/manual_time": they are timed by the child's CPU time.
      const size_t manual = name.find("/manual_time");
      if (manual != std::string::npos) seconds[name.substr(0, manual)] = r.GetAdjustedRealTime();
      else seconds[name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Subject& s : kSubjects) {
    if (!fs::exists(s.path)) {
      std::fprintf(stderr, "skipping %s: %s not installed\n", s.name, s.path);
      continue;
    }
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("gmplay_wav/" + n).c_str(), gmplayWav, s)
        ->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark(("sound_lib/" + n).c_str(), soundLib, s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libopenmpt/" + n).c_str(), libopenmpt, s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libxmp/" + n).c_str(), libxmp, s)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;  // plain text, no colour codes
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nspeed of gmplay (--wav, whole program) and of the sound library in process,\n"
              "as times faster than each reference (target: >= 2 x libopenmpt, >= 1 x libxmp)\n");
  std::printf("%-16s %14s %14s %14s %14s\n", "module", "wav/openmpt", "wav/xmp", "lib/openmpt",
              "lib/xmp");
  for (const Subject& s : kSubjects) {
    const std::string n = s.name;
    auto t = [&](const char* who) {
      auto it = reporter.seconds.find(std::string(who) + "/" + n);
      return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    const double wav = t("gmplay_wav"), lib = t("sound_lib"), mpt = t("libopenmpt"), xmp = t("libxmp");
    if (wav <= 0 || lib <= 0 || mpt <= 0 || xmp <= 0) continue;
    std::printf("%-16s %13.2fx %13.2fx %13.2fx %13.2fx\n", s.name, mpt / wav, xmp / wav, mpt / lib,
                xmp / lib);
  }
  benchmark::Shutdown();
  return 0;
}
