// The video outputs: the ffmpeg program, started with an argument vector (never a shell), reads
// the pictures as raw rgb24 on its descriptor 3 and the audio as s16le on its descriptor 4.
// Both streams start at the same instant: picture k at k / 70 s (k / 60 s for .mp4) and audio
// frame n at n / 48000 s.
#include <cstring>
#include <deque>

#include "capture.h"
#include "fileio/fileio.h"

namespace {

constexpr int kVideoFd = 3;   // ffmpeg's descriptor for the pictures
constexpr int kAudioFd = 4;   // and for the audio
constexpr size_t kVideoPipe = 0, kAudioPipe = 1;  // the pipes to them, in that order
constexpr int kPipeBytes = 1 << 20;  // asked of the kernel; a few pictures in flight
constexpr int kUploadRate = 60;      // pictures per second of .mp4 captures
constexpr uint64_t kAudioLead = 3;     // retraces of audio sent ahead of a picture (2057 frames)
constexpr size_t kMaxPending = 16;     // pictures held back at most, should audio stop coming

class FfmpegSink : public CaptureSink {
 public:
  explicit FfmpegSink(bool upload) : upload_(upload) {}
  ~FfmpegSink() override { child_finish(&ffmpeg_, nullptr); }

  std::string start(const CaptureOptions& options) {
    std::string why;
    if (!child_start(&ffmpeg_, captureFfmpegArgs(options), {kVideoFd, kAudioFd}, kPipeBytes, &why)) return why;
    return {};
  }

  bool wantsPictures() const override { return true; }

  std::string picture(const uint8_t* screen, const uint8_t* palette) override {
    const uint64_t index = pictures_++;
    if (upload_) {
      // Output picture j (at j / 60 s) shows the newest 70 Hz picture, floor(j x 70 / 60): one
      // picture in seven is never shown and is dropped.
      bool wanted = false;
      while (nextUpload_ * kSoundRetraceRate / kUploadRate == index) {
        wanted = true;
        ++nextUpload_;
      }
      if (!wanted) return {};
    }
    std::vector<uint8_t> rgb;
    if (!spare_.empty()) {
      rgb = std::move(spare_.back());
      spare_.pop_back();
    }
    rgb.resize(size_t(kDisplayBytes) * 3);
    displayScreenToRgb(screen, palette, rgb.data());
    pending_.push_back(Pending{index, std::move(rgb)});
    return sendReady(false);
  }

  std::string audio(const int16_t* frames, int count) override {
    pcm_.resize(size_t(count) * 4);
    for (size_t i = 0; i < size_t(count) * 2; ++i) {
      const auto v = static_cast<uint16_t>(frames[i]);
      pcm_[i * 2] = uint8_t(v);
      pcm_[i * 2 + 1] = uint8_t(v >> 8);
    }
    if (std::string err = send(kAudioPipe, pcm_.data(), pcm_.size()); !err.empty()) return err;
    audioFrames_ += uint64_t(count);
    return sendReady(false);
  }

  std::string finish() override {
    if (ffmpeg_.pid == 0) return {};
    if (std::string err = sendReady(true); !err.empty()) return err;
    std::string why;
    if (!child_finish(&ffmpeg_, &why)) return why;
    return {};
  }

 private:
  struct Pending {
    uint64_t index;  // 70 Hz picture number
    std::vector<uint8_t> rgb;
  };

  // ffmpeg reads its first picture, then its first audio packet (1024 frames), before it reads
  // the two pipes side by side; a picture therefore goes out only once the audio is
  // kAudioLead retraces past its start, or when the capture ends (all).
  std::string sendReady(bool all) {
    while (!pending_.empty()) {
      const uint64_t needed = (pending_.front().index + kAudioLead) * kCaptureVideoRate /
                              kSoundRetraceRate;
      if (!all && audioFrames_ < needed && pending_.size() <= kMaxPending) break;
      Pending p = std::move(pending_.front());
      pending_.pop_front();
      const std::string err = send(kVideoPipe, p.rgb.data(), p.rgb.size());
      spare_.push_back(std::move(p.rgb));
      if (!err.empty()) return err;
    }
    return {};
  }

  std::string send(size_t pipe, const uint8_t* data, size_t size) {
    std::string why;
    if (!child_write(&ffmpeg_, pipe, data, size, &why)) return why;
    return {};
  }

  bool upload_;
  ChildProgram ffmpeg_;
  uint64_t pictures_ = 0, nextUpload_ = 0;
  uint64_t audioFrames_ = 0;  // audio frames sent
  std::deque<Pending> pending_;
  std::vector<std::vector<uint8_t>> spare_;  // picture buffers to reuse
  std::vector<uint8_t> pcm_;
};

}  // namespace

std::vector<std::string> captureFfmpegArgs(const CaptureOptions& o) {
  const bool upload = o.kind == CaptureKind::kUpload;
  const std::string rate = std::to_string(kCaptureVideoRate);
  std::vector<std::string> a = {
      o.ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", o.force ? "-y" : "-n",
      // The pictures: 320 x 200 rgb24, one per retrace (or per 1/60 s after dropping).
      // Nothing to probe: the formats are given, and reading ahead would stall the pipes.
      "-thread_queue_size", "64", "-probesize", "32", "-analyzeduration", "0",
      "-f", "rawvideo", "-pixel_format", "rgb24",
      "-video_size", std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight),
      "-framerate", std::to_string(upload ? kUploadRate : kSoundRetraceRate),
      "-i", "pipe:" + std::to_string(kVideoFd),
      // The audio: 16-bit little-endian stereo at the capture's mixing rate.
      "-thread_queue_size", "64", "-probesize", "32", "-analyzeduration", "0",
      "-f", "s16le", "-ar", rate, "-ac", "2",
      "-i", "pipe:" + std::to_string(kAudioFd),
      "-map", "0:v", "-map", "1:a"};
  std::vector<std::string> tail;
  if (upload) {
    // ffmpeg enlarges the small picture itself, nearest-neighbour, so that every pixel becomes a
    // solid block (10 x 12 at 3200 x 2400; 6 x 7.2 on average at 1920 x 1440: rows of 7 and 8)
    // and the pipe carries 64000 pixels a picture, not millions. x264's fastest preset with its entropy coder, 8x8 transform
    // and intra 8x8 back on: the blocks are flat, the motion search finds little, and these three
    // halve the size for a tenth more time. No deblocking (its smoothing would soften the blocks'
    // edges) and no adaptive quantization (the preset leaves both off).
    const std::string format = captureUploadPixelFormat(o.width, o.height);
    const std::string scale = "scale=" + std::to_string(o.width) + ":" + std::to_string(o.height) +
                              ":flags=neighbor:out_color_matrix=bt709:out_range=tv,format=" + format;
    tail = {"-vf", scale, "-c:v", "libx264", "-preset", "ultrafast",
            "-x264-params", "cabac=1:8x8dct=1:partitions=i8x8,i4x4", "-crf", "18",
            // one encoding thread a core, not x264's one and a half: each holds pictures of the
            // full size (11.5 MB at 3200 x 2400), and the third bought no time on two cores
            "-threads", std::to_string(o.threads < 2 ? 2 : o.threads),
            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
            "-color_range", "tv", "-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart"};
  } else {
    // Lossless: FFV1 on the RGB bytes as they are, FLAC for the audio. The range coder makes the
    // file a third smaller than the default Golomb-Rice one for a quarter more time; four slices
    // let two threads share each picture.
    tail = {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1", "-coder", "1",
            "-context", "0", "-slices", "4", "-threads", "2", "-pix_fmt", "bgr0", "-c:a", "flac"};
  }
  a.insert(a.end(), tail.begin(), tail.end());
  // "file:" keeps a path that starts with '-' or holds a ':' from being read as an option or a
  // protocol.
  a.push_back("file:" + o.out);
  return a;
}

std::string captureUploadPixelFormat(int width, int height) {
  // 4:2:0 shares one colour between 2 x 2 output pixels; that never mixes two source pixels only
  // when every block is an even number of pixels wide and high (3200 x 2400: 10 x 12). Any other
  // size keeps full colour, or the colours of one-pixel detail would bleed into their neighbours.
  const bool evenBlocks = width % (2 * kDisplayWidth) == 0 && height % (2 * kDisplayHeight) == 0;
  return evenBlocks ? "yuv420p" : "yuv444p";
}

std::string captureOpenFfmpeg(const CaptureOptions& options, std::unique_ptr<CaptureSink>* sink) {
  auto ffmpeg = std::make_unique<FfmpegSink>(options.kind == CaptureKind::kUpload);
  if (std::string err = ffmpeg->start(options); !err.empty()) return err;
  *sink = std::move(ffmpeg);
  return {};
}
