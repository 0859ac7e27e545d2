// The file writers of capture: PNG frames, WAV audio and raw screens.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "capture.h"
#include "fileio/fileio.h"
#include "handoff.h"

std::string CaptureSink::frame(const DisplayFrame&) { return {}; }
std::string CaptureSink::picture(const uint8_t*, const uint8_t*) { return {}; }
std::string CaptureSink::audio(const int16_t*, int) { return {}; }

namespace {

std::string errnoText() { return std::strerror(errno); }

// Opens a file for writing; without force an existing file is refused ("x": never written over).
std::FILE* openOutput(const std::string& path, bool force, std::string* err) {
  std::FILE* f = std::fopen(path.c_str(), force ? "wbe" : "wbxe");
  if (f == nullptr)
    *err = path + (errno == EEXIST ? ": already exists (use --force to write over it)"
                                   : ": " + errnoText());
  return f;
}

// ---- WAV ----

// 16-bit stereo PCM, written as it comes; the sizes go into the header at finish().
class WavSink : public CaptureSink {
 public:
  ~WavSink() override { wav_close(&wav_, nullptr); }

  std::string start(const std::string& path, int rate, bool force) {
    std::string why;
    if (!wav_open(&wav_, path, rate, 2, 16, force, &why)) return why;
    return {};
  }

  std::string audio(const int16_t* frames, int count) override {
    std::string why;
    if (!wav_write(&wav_, frames, size_t(count), &why)) return why;
    return {};
  }

  std::string finish() override {
    std::string why;
    if (!wav_close(&wav_, &why)) return why;
    return {};
  }

 private:
  WavWriter wav_;
};

// ---- raw screens ----

class RawSink : public CaptureSink {
 public:
  RawSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~RawSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string frame(const DisplayFrame& frame) override {
    if (std::fwrite(frame.screen, 1, kDisplayBytes, file_) != size_t(kDisplayBytes))
      return path_ + ": " + errnoText();
    return {};
  }
  std::string finish() override {
    if (file_ == nullptr) return {};
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok ? std::string{} : path_ + ": " + errnoText();
  }

 private:
  std::FILE* file_;
  std::string path_;
};

// ---- PNG frames ----

constexpr const char* kFramePrefix = "frame_";
constexpr const char* kFrameSuffix = ".png";
constexpr const char* kAudioName = "audio.wav";

// Each wanted frame becomes its own file, so frames may be compressed side by side: with two or
// more threads, frame() hands a copy to a pool and returns, and the pool's threads write the files
// in whatever order they finish (each file's bytes are the same either way).
class PngFramesSink : public CaptureSink {
 public:
  PngFramesSink(std::string dir, uint32_t every, bool force, int threads,
                std::unique_ptr<CaptureSink> wav)
      : dir_(std::move(dir)), every_(every), force_(force), wav_(std::move(wav)) {
    if (threads < 2) return;
    // Two frames per thread in circulation: one being compressed, one waiting.
    const size_t jobs = size_t(threads) * 2;
    free_ = std::make_unique<CaptureFifo<std::unique_ptr<Job>>>(jobs);
    full_ = std::make_unique<CaptureFifo<std::unique_ptr<Job>>>(jobs);
    for (size_t k = 0; k < jobs; ++k) free_->push(std::make_unique<Job>());
    for (int k = 0; k < threads; ++k) pool_.emplace_back([this] { compress(); });
  }
  ~PngFramesSink() override { stopPool(); }

  std::string frame(const DisplayFrame& frame) override {
    const bool wanted = count_ % every_ == 0;
    ++count_;
    if (!wanted) return {};
    if (pool_.empty()) return write(frame.retrace, frame.screen, frame.palette);
    if (std::string err = poolError(); !err.empty()) return err;
    std::unique_ptr<Job> job;
    free_->pop(&job);
    job->retrace = frame.retrace;
    std::memcpy(job->screen, frame.screen, kDisplayBytes);
    std::memcpy(job->palette, frame.palette, kDacBytes);
    full_->push(std::move(job));
    return {};
  }

  std::string audio(const int16_t* frames, int count) override {
    return wav_->audio(frames, count);
  }

  std::string finish() override {
    stopPool();
    const std::string err = wav_->finish();
    const std::string png = poolError();
    return png.empty() ? err : png;
  }

 private:
  struct Job {
    uint32_t retrace = 0;
    uint8_t screen[kDisplayBytes];
    uint8_t palette[kDacBytes];
  };

  std::string write(uint32_t retrace, const uint8_t* screen, const uint8_t* palette) const {
    char name[40];
    std::snprintf(name, sizeof name, "%s%06u%s", kFramePrefix, unsigned{retrace}, kFrameSuffix);
    const std::string path = dir_ + name;
    uint8_t colours[kDacBytes];
    displayPaletteTo8(palette, colours);
    // A low compression level keeps a whole show's frames quick.
    const PngView view{kDisplayWidth, kDisplayHeight, PngFormat::kIndexed, screen, colours, 256};
    std::string why;
    if (!pngWrite(path, view, {3, force_}, &why)) return why;
    return {};
  }

  // A pool thread: compresses frames until the queue closes; after a failure it only returns the
  // frames, so that frame() never waits for a pool that stopped.
  void compress() {
    std::unique_ptr<Job> job;
    while (full_->pop(&job)) {
      if (poolError().empty())
        if (std::string err = write(job->retrace, job->screen, job->palette); !err.empty()) {
          std::lock_guard<std::mutex> lock(errorMutex_);
          if (error_.empty()) error_ = err;
        }
      free_->push(std::move(job));
    }
  }

  std::string poolError() {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
  }

  void stopPool() {
    if (pool_.empty()) return;
    full_->close();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
  }

  std::string dir_;  // ends in '/'
  uint32_t every_;
  bool force_;
  std::unique_ptr<CaptureSink> wav_;
  uint64_t count_ = 0;  // frames offered so far
  std::unique_ptr<CaptureFifo<std::unique_ptr<Job>>> free_, full_;
  std::vector<std::thread> pool_;
  std::mutex errorMutex_;
  std::string error_;  // the pool's first failure
};

// True when the directory holds a file this capture would write (frame_*.png, audio.wav).
bool holdsCaptureFiles(const std::string& dir, std::string* found) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  const size_t prefix = std::strlen(kFramePrefix), suffix = std::strlen(kFrameSuffix);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const bool frame = name.size() > prefix + suffix && name.compare(0, prefix, kFramePrefix) == 0 &&
                       name.compare(name.size() - suffix, suffix, kFrameSuffix) == 0;
    if (frame || name == kAudioName) {
      *found = dir + name;
      any = true;
      break;
    }
  }
  ::closedir(d);
  return any;
}

}  // namespace

std::string captureOpenWav(const std::string& path, int rate, bool force,
                            std::unique_ptr<CaptureSink>* sink) {
  auto wav = std::make_unique<WavSink>();
  if (std::string err = wav->start(path, rate, force); !err.empty()) return err;
  *sink = std::move(wav);
  return {};
}

std::string captureOpenRaw(const std::string& path, bool force,
                            std::unique_ptr<CaptureSink>* sink) {
  std::string err;
  std::FILE* file = openOutput(path, force, &err);
  if (file == nullptr) return err;
  *sink = std::make_unique<RawSink>(file, path);
  return {};
}

std::string captureOpenPngFrames(const std::string& dirIn, uint32_t every, int rate, bool force,
                                    int threads, std::unique_ptr<CaptureSink>* sink) {
  std::string dir = dirIn;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (::mkdir(dir.c_str(), 0777) != 0) return dir + ": cannot make the directory: " + errnoText();
  } else if (!S_ISDIR(st.st_mode)) {
    return dir + ": not a directory";
  }
  if (dir != "/") dir += '/';
  std::string found;
  if (!force && holdsCaptureFiles(dir, &found))
    return found + ": already exists (use --force to write over it)";
  std::unique_ptr<CaptureSink> wav;
  if (std::string err = captureOpenWav(dir + kAudioName, rate, force, &wav); !err.empty())
    return err;
  *sink =
      std::make_unique<PngFramesSink>(dir, every == 0 ? 1 : every, force, threads, std::move(wav));
  return {};
}
