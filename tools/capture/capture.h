// capture: the show on the virtual clock and the offscreen display, written out frame by frame.
// This header is the tool's library (options, the session that receives the show's frames and
// audio, and the writers behind it); main.cpp ties it to the show's core, the tests drive it
// with synthetic frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"          // kShowEndPosition: the progress bar's 100 %
#include "display/display.h"    // the frame record, its size, conversions and log line
#include "soundkit/soundkit.h"  // kSoundRetraceRate: pictures per second of the master

constexpr int kCaptureVideoRate = 48000;   // mixing rate of .mkv and .mp4 captures (no resampling)
constexpr int kCaptureDefaultRate = 44100;
// The .mp4 upload copy's default size: 4:3 with every pixel an exact 10 x 12 block, the smallest
// such size whose blocks all have even sides, so that 4:2:0 colour (which every player plays)
// never mixes two pixels. `--size 1920x1440` is the lighter copy (4:4:4, 6 x 7.2 blocks).
constexpr int kCaptureUploadWidth = 3200;
constexpr int kCaptureUploadHeight = 2400;
constexpr int kCaptureUploadMaxWidth = 4096;  // 4096 x 3072, well inside H.264's largest level
constexpr int kCaptureMaxThreads = 16;

enum class CaptureKind {
  kNone,    // no --out: only the log (if any) and the progress
  kMaster,  // .mkv: every retrace at 70 fps, 320 x 200 RGB, FFV1, FLAC at 48 kHz
  kUpload,  // .mp4: 60 fps by dropping frames, --size (3200 x 2400), H.264, AAC
  kFrames,  // a directory: frame_RRRRRR.png (RRRRRR = retrace) and audio.wav
  kWav,     // .wav: the audio alone
  kRaw,     // .raw: the 64000 screen bytes of every written frame, back to back
};

struct CaptureOptions {
  std::string out;                  // --out PATH
  CaptureKind kind = CaptureKind::kNone;
  std::string log;                  // --log FILE
  uint32_t retraces = 0;            // --retraces N: stop after retrace N (0: at the show's end)
  bool hasFrom = false;             // --from POS given
  uint32_t from = 0;                // music position (order x 256 + row) of the first frame written
  uint32_t keyAt = 0;               // --key-at N: a key arrives at retrace N (0: never)
  uint32_t every = 1;               // --every N: every Nth written frame as PNG
  int rate = kCaptureDefaultRate;   // mixing rate, frames per second
  bool force = false;               // --force: existing output files are written over
  bool quiet = false;               // --quiet: no progress on standard error
  std::string ffmpeg = "ffmpeg";    // --ffmpeg PROGRAM, looked up in PATH when it has no '/'
  int width = kCaptureUploadWidth;  // --size WxH of the .mp4 upload copy
  int height = kCaptureUploadHeight;
  // --threads N: 1 converts and writes everything on the show's thread, in order; 2 or more
  // hand it to a writer thread beside the show, and spread PNG frames over N compressing
  // threads. The command line's default is the number of cores (at least 2).
  int threads = 1;
  std::string sheet;                // --sheet FILE.png: the contact sheet (see sheet.h)
  std::string sources;              // --sources DIR: the source pictures the sheet shows
  bool help = false;                // --help
  bool version = false;             // --version
};

// Reads the command line (argv[0] is the program). Returns "" or the reason it is refused, one
// line without the "capture: " prefix. Fills the kind from the --out path and the rate from the
// kind. Looks at the file system only to tell an existing directory from a file.
std::string captureParseArgs(int argc, const char* const* argv, CaptureOptions* options);

// A music position: decimal order x 256 + row, or ORDER:ROW with ROW 0..255.
bool captureParsePosition(const char* text, uint32_t* position);
// A decimal count in lo..hi, nothing else on the text (no sign, no spaces).
bool captureParseCount(const char* text, uint32_t lo, uint32_t hi, uint32_t* value);
// An upload size "WxH": exactly 4:3, even sides (so W is a multiple of 8), 320x240 up to
// kCaptureUploadMaxWidth wide.
bool captureParseSize(const char* text, int* width, int* height);
// The number of threads the command line uses when --threads is not given.
int captureDefaultThreads();
// The kind of output a --out path asks for (extension case-insensitive; an existing directory, a
// path ending in '/' or a last component without extension is a directory of frames). kNone
// when the extension is not one of ours.
CaptureKind captureKindOf(const std::string& path);

// "order:row" of a music position, for messages and the progress line.
std::string capturePositionText(uint32_t position);

// One output. Every call returns "" or the reason it failed; after a failure the session calls
// nothing more but finish.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Each drawn frame from the first written one on.
  virtual std::string frame(const DisplayFrame& frame);
  // Video outputs: the picture on display at each retrace from the origin on, exactly one call
  // per retrace in order (retraces without a drawn frame repeat the screen under the palette of
  // that retrace), so that picture k starts at k / 70 s.
  virtual bool wantsPictures() const { return false; }
  virtual std::string picture(const uint8_t* screen, const uint8_t* palette);
  // The audio from the origin on: interleaved 16-bit stereo frames at the mixing rate, audio
  // frame 0 at the same instant as picture 0.
  virtual std::string audio(const int16_t* frames, int count);
  // Completes the output (headers, the encoder's exit).
  virtual std::string finish() = 0;
};

// The writers, each created on an output that was checked to be free (or --force). They return
// "" or a reason. PNG frames are compressed on `threads` threads at once when it is 2 or more
// (finish() waits for them), else on the caller's.
std::string captureOpenPngFrames(const std::string& dir, uint32_t every, int rate, bool force,
                                    int threads, std::unique_ptr<CaptureSink>* sink);
std::string captureOpenWav(const std::string& path, int rate, bool force,
                            std::unique_ptr<CaptureSink>* sink);
std::string captureOpenRaw(const std::string& path, bool force,
                            std::unique_ptr<CaptureSink>* sink);
// The ffmpeg program (options.ffmpeg) started with an argument vector and fed through two pipes:
// rgb24 pictures and s16le audio at kCaptureVideoRate.
std::string captureOpenFfmpeg(const CaptureOptions& options, std::unique_ptr<CaptureSink>* sink);
// The argument vector given to ffmpeg (video on descriptor 3, audio on descriptor 4).
std::vector<std::string> captureFfmpegArgs(const CaptureOptions& options);
// The pixel format of the upload copy at a size: yuv420p when every pixel's block has even sides
// aligned to even coordinates, else yuv444p.
std::string captureUploadPixelFormat(int width, int height);

// Progress on standard error: a redrawn bar when it is a terminal, else a plain line at every
// tenth of the way. The end is the earlier of the retrace limit and the show's last position.
class CaptureProgress {
 public:
  CaptureProgress(uint32_t retraceLimit, bool terminal, bool quiet);
  void update(uint32_t retrace, uint32_t position);
  // Clears the bar; on success, one closing line with the count and the time taken.
  void finish(uint32_t framesWritten, bool ok);

 private:
  double fraction(uint32_t retrace, uint32_t position) const;
  void draw(uint32_t retrace, uint32_t position, double f, double elapsed);

  uint32_t limit_;
  bool terminal_, quiet_;
  double start_ = 0, lastDraw_ = -1;
  int lastTenth_ = 0;
  bool drawn_ = false;
};

// One capture: receives the show's hooks in the order the virtual clock calls them, for each
// retrace R: audio(R) (the frames that belong before R), retrace(R), then the frame of R.
// With options.threads >= 2 the outputs and the log are written by a thread of the session's own:
// the hooks copy what they are given into a short queue and return, and the writer thread offers
// it to the outputs in the very order a single thread would, so the files are the same bytes.
class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  // Checks that the outputs are free (unless --force), creates the directory, opens the files
  // and starts ffmpeg. Returns "" or the reason.
  std::string open(const CaptureOptions& options);
  // Adds an output (tests give synthetic sinks here; open() adds the real ones). Before the first
  // hook only.
  void addSink(std::unique_ptr<CaptureSink> sink);

  void onAudio(const int16_t* frames, int count);
  // `palette` is the DAC as it stands after the retrace's callbacks. Returns true when a key
  // should arrive now: at --key-at, or to end the show early after an output failed (with a
  // writer thread, a few retraces after the failure).
  bool onRetrace(uint32_t retrace, const uint8_t* palette);
  void onFrame(const DisplayFrame& frame);

  // Finishes every output and the log. Returns "" or the first failure of the whole capture.
  std::string finish();

  uint32_t framesWritten() const { return framesWritten_; }
  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  struct Event;
  struct Writer;

  void fail(const std::string& reason);
  void emitPicture(const uint8_t* screen, const uint8_t* palette);
  void startAt(uint32_t retrace);
  void startWriter();
  // A free event to fill (waits while the writer is behind), and handing it over.
  Event* takeEvent();
  void postEvent();
  void deliver(const Event& event);

  // What reaches the outputs and the log, on the writer thread when there is one.
  void deliverAudio(const int16_t* frames, int count);
  void deliverFrame(const DisplayFrame& frame);
  void deliverPicture(const uint8_t* screen, const uint8_t* palette);

  CaptureOptions options_;
  std::vector<std::unique_ptr<CaptureSink>> sinks_;
  bool pictures_ = false;  // some sink takes one picture per retrace
  std::FILE* log_ = nullptr;
  std::unique_ptr<CaptureProgress> progress_;
  std::unique_ptr<Writer> writer_;  // the writer thread, with options.threads >= 2

  bool started_ = true;        // frames and audio are being written (false until --from)
  uint32_t nextPicture_ = 0;   // the next retrace whose picture the video outputs get
  std::vector<uint8_t> lastScreen_ = std::vector<uint8_t>(kDisplayBytes, 0);
  std::vector<uint8_t> retracePalette_ = std::vector<uint8_t>(kDacBytes, 0);
  uint32_t framesWritten_ = 0;
  std::mutex errorMutex_;  // error_ is set from either thread
  std::string error_;
  std::atomic<bool> failed_{false};
};
