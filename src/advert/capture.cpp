// Capture on the virtual clock: 70 frames and 50 timer ticks per second, every frame written.
// The advert shares no code with the demo and its tools, so its PNG frames and the pipe to ffmpeg
// are its own here rather than the fileio library's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "advert.h"

extern char** environ;

namespace advert {

namespace {

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string errnoText() { return std::strerror(errno); }

// Where the frames go. open() reports a reason or nothing; write() likewise.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::string write(const Frame& frame, const Palette& palette, uint64_t index) = 0;
  virtual std::string finish() { return {}; }
};

class PngDirectory : public Sink {
 public:
  explicit PngDirectory(std::string dir) : dir_(std::move(dir)) {}
  std::string write(const Frame& frame, const Palette& palette, uint64_t index) override {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(index));
    return png_write_indexed(dir_ + name, frame.data(), kWidth, kHeight, palette);
  }

 private:
  std::string dir_;
};

class RawFile : public Sink {
 public:
  explicit RawFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~RawFile() override {
    if (file_) std::fclose(file_);
  }
  std::string write(const Frame& frame, const Palette&, uint64_t) override {
    if (std::fwrite(frame.data(), 1, frame.size(), file_) != frame.size())
      return path_ + ": " + errnoText();
    return {};
  }
  std::string finish() override {
    const int rc = std::fclose(file_);
    file_ = nullptr;
    return rc == 0 ? std::string{} : path_ + ": " + errnoText();
  }

 private:
  std::FILE* file_;
  std::string path_;
};

// Frames go to the ffmpeg program through a pipe as 24-bit RGB; ffmpeg is started with an
// argument vector, never through a shell.
class FfmpegVideo : public Sink {
 public:
  ~FfmpegVideo() override {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
    std::signal(SIGPIPE, oldPipe_);
  }

  // mp4: 60 frames per second by dropping frames, each pixel enlarged 10 x 12 (3200 x 2400),
  // H.264. mkv: every 70 Hz frame, lossless FFV1 at 320 x 200.
  std::string start(const std::string& path, bool mp4) {
    mp4_ = mp4;
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-n",
                                      "-f", "rawvideo", "-pixel_format", "rgb24",
                                      "-video_size", "320x200", "-framerate", mp4 ? "60" : "70",
                                      "-i", "pipe:0"};
    const std::vector<std::string> tail =
        mp4 ? std::vector<std::string>{"-vf", "scale=3200:2400:flags=neighbor", "-c:v", "libx264",
                                       "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                                       "-movflags", "+faststart", path}
            : std::vector<std::string>{"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", path};
    args.insert(args.end(), tail.begin(), tail.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "cannot make a pipe for ffmpeg: " + errnoText();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);  // dup2 clears close-on-exec
    const int rc = ::posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      pid_ = 0;
      return std::string("cannot start ffmpeg: ") + std::strerror(rc);
    }
    fd_ = fds[1];
    // A stopped ffmpeg shows up as a write error, not as a signal that ends us.
    oldPipe_ = std::signal(SIGPIPE, SIG_IGN);
    return {};
  }

  std::string write(const Frame& frame, const Palette& palette, uint64_t index) override {
    if (mp4_) {
      // Output frame k (at k / 60 s) shows the newest 70 Hz frame, floor(k x 7 / 6): a frame
      // is sent once if some k lands on it and dropped otherwise.
      bool wanted = false;
      while (nextOut_ * 7 / 6 == index) {
        wanted = true;
        ++nextOut_;
      }
      if (!wanted) return {};
    }
    for (int i = 0; i < kFrameBytes; ++i) {
      const uint8_t* c = &palette[frame[i] * 3];
      rgb_[i * 3] = dacTo8(c[0]);
      rgb_[i * 3 + 1] = dacTo8(c[1]);
      rgb_[i * 3 + 2] = dacTo8(c[2]);
    }
    const uint8_t* p = rgb_.data();
    size_t left = rgb_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "ffmpeg stopped taking frames: " + errnoText();
      p += n;
      left -= static_cast<size_t>(n);
    }
    return {};
  }

  std::string finish() override {
    ::close(fd_);
    fd_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ffmpeg failed to write the video";
    return {};
  }

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
  bool mp4_ = false;
  uint64_t nextOut_ = 0;
  void (*oldPipe_)(int) = SIG_DFL;
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(kFrameBytes * 3);
};

std::string openSink(const std::string& path, std::unique_ptr<Sink>& sink) {
  if (endsWith(path, ".mkv") || endsWith(path, ".mp4")) {
    if (exists(path)) return path + ": already exists, not overwriting it";
    auto video = std::make_unique<FfmpegVideo>();
    if (std::string err = video->start(path, endsWith(path, ".mp4")); !err.empty()) return err;
    sink = std::move(video);
    return {};
  }
  if (endsWith(path, ".raw")) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr)
      return path + (errno == EEXIST ? ": already exists, not overwriting it" : ": " + errnoText());
    sink = std::make_unique<RawFile>(file, path);
    return {};
  }
  if (endsWith(path, ".wav")) return path + ": the advert has no sound to write";
  if (!isDirectory(path)) {
    if (exists(path)) return path + ": not a directory, and not a .raw, .mkv or .mp4 file";
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.find('.') != std::string::npos)
      return path + ": unknown kind of output (use a directory, .raw, .mkv or .mp4)";
    if (::mkdir(path.c_str(), 0777) != 0) return path + ": " + errnoText();
  }
  // Frames of an earlier capture are not written over (checked for the first one here, so
  // that nothing is written; later ones are refused as they come).
  if (const std::string first = path + "/frame_000000.png"; exists(first))
    return first + ": already exists, not overwriting it";
  sink = std::make_unique<PngDirectory>(path);
  return {};
}

}  // namespace

std::string advert_capture(const std::string& pathIn, uint64_t frames) {
  std::string path = pathIn;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return "empty capture path";

  const std::string logPath = path + ".log";
  if (exists(logPath)) return logPath + ": already exists, not overwriting it";

  // "x": the log is never written over; "e": ffmpeg does not inherit it.
  std::FILE* log = std::fopen(logPath.c_str(), "wxe");
  if (log == nullptr) return logPath + ": " + errnoText();
  std::unique_ptr<Sink> sink;
  if (std::string err = openSink(path, sink); !err.empty()) {
    std::fclose(log);
    ::unlink(logPath.c_str());  // made a moment ago, and empty
    return err;
  }

  std::unique_ptr<Advert> advert = advert_create();
  TickClock clock;
  std::string err;
  for (uint64_t f = 0; f < frames && err.empty(); ++f) {
    // The ticks due by this frame's start, then the picture as the frame loop composes it.
    while (clock.ticksRun < virtualTicksAtFrame(f)) {
      advertTick(advert->timer);
      ++clock.ticksRun;
    }
    const FrameInfo info = advert_compose_frame(*advert);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), advert->work.data(), kFrameBytes);
    std::fprintf(log, "%llu %u %d %u %08lx\n", static_cast<unsigned long long>(f),
                 unsigned{info.angle}, int{info.centre}, unsigned{info.noise}, crc);
    err = sink->write(advert->work, advert->palette, f);
  }
  if (err.empty()) err = sink->finish();
  const bool logOk = std::fclose(log) == 0;
  if (err.empty() && !logOk) err = logPath + ": " + errnoText();
  return err;
}

}  // namespace advert
