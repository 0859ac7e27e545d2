// One capture: routes the show's frames and audio to the outputs and the frame log, starting at
// --from, keeping the video outputs at exactly one picture per retrace; with a writer thread,
// beside the show.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "capture.h"
#include "handoff.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string taken(const std::string& path) {
  return path + ": already exists (use --force to write over it)";
}

}  // namespace

// What the show's thread hands to the writer: one call of the outputs, with copies of the bytes
// it was given (the show draws its next frame into the same screen).
struct CaptureSession::Event {
  enum class Kind : uint8_t { kAudio, kFrame, kPicture };
  Kind kind = Kind::kAudio;
  bool withPicture = false;  // a frame that is also its retrace's picture
  uint32_t retrace = 0, position = 0;
  uint8_t screen[kDisplayBytes];
  uint8_t palette[kDacBytes];
  std::vector<int16_t> audio;  // interleaved stereo; keeps its capacity from one use to the next
};

struct CaptureSession::Writer {
  // Events in circulation: about half a second of frames and audio, 4 MB.
  static constexpr size_t kEvents = 64;
  CaptureFifo<std::unique_ptr<Event>> free{kEvents}, full{kEvents};
  std::unique_ptr<Event> filling;  // taken by the show's thread, being filled
  std::thread thread;
};

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession() {
  if (writer_) {
    writer_->full.close();
    writer_->thread.join();
  }
}

void CaptureSession::startWriter() {
  writer_ = std::make_unique<Writer>();
  for (size_t k = 0; k < Writer::kEvents; ++k) writer_->free.push(std::make_unique<Event>());
  writer_->thread = std::thread([this] {
    std::unique_ptr<Event> event;
    while (writer_->full.pop(&event)) {
      deliver(*event);  // after a failure, delivers nothing and only returns the events
      writer_->free.push(std::move(event));
    }
  });
}

CaptureSession::Event* CaptureSession::takeEvent() {
  writer_->free.pop(&writer_->filling);
  return writer_->filling.get();
}

void CaptureSession::postEvent() {
  writer_->full.push(std::move(writer_->filling));
}

void CaptureSession::deliver(const Event& e) {
  switch (e.kind) {
    case Event::Kind::kAudio:
      deliverAudio(e.audio.data(), int(e.audio.size() / 2));
      break;
    case Event::Kind::kFrame:
      deliverFrame(DisplayFrame{e.screen, e.palette, e.retrace, e.position});
      if (e.withPicture) deliverPicture(e.screen, e.palette);
      break;
    case Event::Kind::kPicture:
      deliverPicture(e.screen, e.palette);
      break;
  }
}

void CaptureSession::deliverAudio(const int16_t* frames, int count) {
  if (failed()) return;
  for (auto& sink : sinks_)
    if (std::string err = sink->audio(frames, count); !err.empty()) return fail(err);
}

void CaptureSession::deliverFrame(const DisplayFrame& frame) {
  if (failed()) return;
  if (log_ != nullptr) {
    if (std::fputs(displayFrameLogLine(frame).c_str(), log_) == EOF)
      return fail(options_.log + ": " + std::strerror(errno));
  }
  for (auto& sink : sinks_)
    if (std::string err = sink->frame(frame); !err.empty()) return fail(err);
}

void CaptureSession::deliverPicture(const uint8_t* screen, const uint8_t* palette) {
  if (failed()) return;
  for (auto& sink : sinks_) {
    if (!sink->wantsPictures()) continue;
    if (std::string err = sink->picture(screen, palette); !err.empty()) return fail(err);
  }
}

std::string CaptureSession::open(const CaptureOptions& options) {
  options_ = options;
  started_ = !options.hasFrom;
  uint32_t limit = options.retraces;
  if (options.keyAt != 0 && (limit == 0 || options.keyAt < limit)) limit = options.keyAt;
  progress_ = std::make_unique<CaptureProgress>(limit, ::isatty(2) == 1, options.quiet);

  // Everything is checked before anything is made, so that a refusal leaves no file behind.
  if (!options.force) {
    if (!options.log.empty() && exists(options.log)) return taken(options.log);
    const bool file = options.kind != CaptureKind::kFrames && options.kind != CaptureKind::kNone;
    if (file && exists(options.out)) return taken(options.out);
  }

  // The log first: it cannot fail half-way the way an encoder can, and is easy to take back.
  if (!options.log.empty()) {
    log_ = std::fopen(options.log.c_str(), options.force ? "we" : "wxe");
    if (log_ == nullptr)
      return errno == EEXIST ? taken(options.log) : options.log + ": " + std::strerror(errno);
  }

  std::unique_ptr<CaptureSink> sink;
  std::string err;
  switch (options.kind) {
    case CaptureKind::kNone:
      break;
    case CaptureKind::kMaster:
    case CaptureKind::kUpload:
      err = captureOpenFfmpeg(options, &sink);
      break;
    case CaptureKind::kFrames:
      err = captureOpenPngFrames(options.out, options.every, options.rate, options.force,
                                    options.threads, &sink);
      break;
    case CaptureKind::kWav:
      err = captureOpenWav(options.out, options.rate, options.force, &sink);
      break;
    case CaptureKind::kRaw:
      err = captureOpenRaw(options.out, options.force, &sink);
      break;
  }
  if (!err.empty()) {
    if (log_ != nullptr) {
      std::fclose(log_);
      log_ = nullptr;
      if (!options.force) ::unlink(options.log.c_str());  // made a moment ago, and empty
    }
    return err;
  }
  if (sink) addSink(std::move(sink));
  if (options.threads >= 2) startWriter();
  return {};
}

void CaptureSession::addSink(std::unique_ptr<CaptureSink> sink) {
  if (sink->wantsPictures()) pictures_ = true;
  sinks_.push_back(std::move(sink));
}

void CaptureSession::fail(const std::string& reason) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (error_.empty()) error_ = reason;
  failed_.store(true, std::memory_order_release);
}

void CaptureSession::emitPicture(const uint8_t* screen, const uint8_t* palette) {
  ++nextPicture_;
  if (!writer_) return deliverPicture(screen, palette);
  Event* e = takeEvent();
  e->kind = Event::Kind::kPicture;
  std::memcpy(e->screen, screen, kDisplayBytes);
  std::memcpy(e->palette, palette, kDacBytes);
  postEvent();
}

void CaptureSession::startAt(uint32_t retrace) {
  started_ = true;
  nextPicture_ = retrace;
}

void CaptureSession::onAudio(const int16_t* frames, int count) {
  if (!started_ || failed() || frames == nullptr || count <= 0) return;
  if (!writer_) return deliverAudio(frames, count);
  Event* e = takeEvent();
  e->kind = Event::Kind::kAudio;
  e->audio.assign(frames, frames + size_t(count) * 2);
  postEvent();
}

bool CaptureSession::onRetrace(uint32_t retrace, const uint8_t* palette) {
  // A retrace that passed without a drawn frame still shows the screen, under the palette its
  // callbacks left (black while the next scene loads): the video outputs repeat it.
  if (started_ && pictures_)
    while (!failed() && nextPicture_ < retrace) emitPicture(lastScreen_.data(), retracePalette_.data());
  std::memcpy(retracePalette_.data(), palette, kDacBytes);
  // A failed output ends the show as a key would, so that shutdown still runs in order.
  return failed() || (options_.keyAt != 0 && retrace >= options_.keyAt);
}

void CaptureSession::onFrame(const DisplayFrame& frame) {
  const uint32_t retrace = frame.retrace, position = frame.position;
  const uint8_t* screen = frame.screen;
  const uint8_t* palette = frame.palette;
  if (progress_) progress_->update(retrace, position);
  if (failed()) return;
  if (!started_) {
    if (position < options_.from) return;
    startAt(retrace);
  }
  ++framesWritten_;
  // As a rule the frame is also its retrace's picture, and goes over as one event.
  const bool picture = pictures_ && nextPicture_ == retrace;
  if (!writer_) {
    deliverFrame(frame);
    if (picture) deliverPicture(screen, palette);
  } else {
    Event* e = takeEvent();
    e->kind = Event::Kind::kFrame;
    e->withPicture = picture;
    e->retrace = retrace;
    e->position = position;
    std::memcpy(e->screen, screen, kDisplayBytes);
    std::memcpy(e->palette, palette, kDacBytes);
    postEvent();
  }
  if (!pictures_) return;
  if (!picture) {
    // Retraces without a picture before this one repeat the last screen; a second frame for one
    // retrace shows nothing new.
    while (!failed() && nextPicture_ < retrace)
      emitPicture(lastScreen_.data(), retracePalette_.data());
    if (failed() || nextPicture_ != retrace) return;
    emitPicture(screen, palette);
  } else {
    ++nextPicture_;
  }
  std::memcpy(lastScreen_.data(), screen, kDisplayBytes);
}

std::string CaptureSession::finish() {
  if (writer_) {
    // Everything handed over is written (or dropped after a failure) before the outputs finish.
    writer_->full.close();
    writer_->thread.join();
    writer_.reset();
  }
  if (!failed() && options_.hasFrom && !started_)
    fail("the show ended before position " + capturePositionText(options_.from) + " (" +
         std::to_string(options_.from) + "); nothing was written");
  for (auto& sink : sinks_)
    if (std::string err = sink->finish(); !err.empty()) fail(err);
  sinks_.clear();
  if (log_ != nullptr) {
    if (std::fclose(log_) != 0) fail(options_.log + ": " + std::strerror(errno));
    log_ = nullptr;
  }
  if (progress_) progress_->finish(framesWritten_, !failed());
  std::lock_guard<std::mutex> lock(errorMutex_);
  return error_;
}
