// The file writers of capture: PNG frames, WAV audio, raw screens, and the frame log's line.
#include <dirent.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "capture.h"

std::string CaptureSink::frame(uint32_t, const uint8_t*, const uint8_t*) { return {}; }
std::string CaptureSink::picture(const uint8_t*, const uint8_t*) { return {}; }
std::string CaptureSink::audio(const int16_t*, int) { return {}; }

uint32_t capture_frameCrc(const uint8_t* screen, const uint8_t* palette) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, screen, kCaptureScreenBytes);
  crc = crc32(crc, palette, kCapturePaletteBytes);
  return static_cast<uint32_t>(crc);
}

std::string capture_logLine(uint32_t retrace, uint32_t position, uint32_t crc) {
  char line[48];
  std::snprintf(line, sizeof line, "%u %u %08x\n", unsigned{retrace}, unsigned{position},
                unsigned{crc});
  return line;
}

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

void putLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v);
  putLe16(p + 2, v >> 16);
}

constexpr int kWavHeaderBytes = 44;
constexpr int kWavChannels = 2;
constexpr int kWavBlockAlign = kWavChannels * 2;  // bytes per stereo frame of 16-bit samples
// The RIFF size fields are 32-bit: the data may not pass this many bytes.
constexpr uint64_t kWavMaxData = 0xFFFFFFFFu - (kWavHeaderBytes - 8);

// 16-bit stereo PCM. The header is written with the sizes at zero and completed by finish().
class WavSink : public CaptureSink {
 public:
  WavSink(std::FILE* file, std::string path, int rate)
      : file_(file), path_(std::move(path)), rate_(rate) {}
  ~WavSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  std::string start() { return writeHeader(); }

  std::string audio(const int16_t* frames, int count) override {
    const size_t bytes = size_t(count) * kWavBlockAlign;
    if (dataBytes_ + bytes > kWavMaxData) return path_ + ": audio too long for a WAV file";
    buffer_.resize(bytes);
    for (size_t i = 0; i < size_t(count) * kWavChannels; ++i)
      putLe16(&buffer_[i * 2], uint16_t(frames[i]));
    if (std::fwrite(buffer_.data(), 1, bytes, file_) != bytes) return path_ + ": " + errnoText();
    dataBytes_ += bytes;
    return {};
  }

  std::string finish() override {
    if (file_ == nullptr) return {};
    std::string err;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) err = path_ + ": " + errnoText();
    if (err.empty()) err = writeHeader();
    if (std::fclose(file_) != 0 && err.empty()) err = path_ + ": " + errnoText();
    file_ = nullptr;
    return err;
  }

 private:
  std::string writeHeader() {
    uint8_t h[kWavHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, uint32_t(kWavHeaderBytes - 8 + dataBytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);  // size of the format record
    putLe16(h + 20, 1);   // PCM
    putLe16(h + 22, kWavChannels);
    putLe32(h + 24, uint32_t(rate_));
    putLe32(h + 28, uint32_t(rate_) * kWavBlockAlign);
    putLe16(h + 32, kWavBlockAlign);
    putLe16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, uint32_t(dataBytes_));
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) return path_ + ": " + errnoText();
    return {};
  }

  std::FILE* file_;
  std::string path_;
  int rate_;
  uint64_t dataBytes_ = 0;
  std::vector<uint8_t> buffer_;
};

// ---- raw screens ----

class RawSink : public CaptureSink {
 public:
  RawSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~RawSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string frame(uint32_t, const uint8_t* screen, const uint8_t*) override {
    if (std::fwrite(screen, 1, kCaptureScreenBytes, file_) != size_t(kCaptureScreenBytes))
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

struct PngFailure {
  std::jmp_buf jump;
  char message[160] = "";
};

void pngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(failure->jump, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// One 8-bit indexed PNG with the 256-entry palette expanded from the DAC's 6 bits. Kept apart
// from any C++ object with a destructor, because libpng leaves through longjmp.
bool writeIndexedPng(std::FILE* file, const uint8_t* screen, const png_color* palette,
                     PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, pngError, pngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(failure->jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Indexed pictures compress best unfiltered; a low level keeps a whole show's frames quick.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, kCaptureWidth, kCaptureHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < kCaptureHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(screen + y * kCaptureWidth));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

constexpr const char* kFramePrefix = "frame_";
constexpr const char* kFrameSuffix = ".png";
constexpr const char* kAudioName = "audio.wav";

class PngFramesSink : public CaptureSink {
 public:
  PngFramesSink(std::string dir, uint32_t every, bool force, std::unique_ptr<CaptureSink> wav)
      : dir_(std::move(dir)), every_(every), force_(force), wav_(std::move(wav)) {}

  std::string frame(uint32_t retrace, const uint8_t* screen, const uint8_t* palette) override {
    const bool wanted = count_ % every_ == 0;
    ++count_;
    if (!wanted) return {};
    char name[40];
    std::snprintf(name, sizeof name, "%s%06u%s", kFramePrefix, unsigned{retrace}, kFrameSuffix);
    const std::string path = dir_ + name;
    std::string err;
    std::FILE* file = openOutput(path, force_, &err);
    if (file == nullptr) return err;
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i].red = capture_dacTo8(palette[i * 3]);
      colours[i].green = capture_dacTo8(palette[i * 3 + 1]);
      colours[i].blue = capture_dacTo8(palette[i * 3 + 2]);
    }
    PngFailure failure;
    const bool ok = writeIndexedPng(file, screen, colours, &failure);
    const bool closed = std::fclose(file) == 0;
    if (!ok) return path + ": " + (failure.message[0] ? failure.message : "cannot write PNG");
    if (!closed) return path + ": " + errnoText();
    return {};
  }

  std::string audio(const int16_t* frames, int count) override { return wav_->audio(frames, count); }
  std::string finish() override { return wav_->finish(); }

 private:
  std::string dir_;  // ends in '/'
  uint32_t every_;
  bool force_;
  std::unique_ptr<CaptureSink> wav_;
  uint64_t count_ = 0;  // frames offered so far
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

std::string capture_openWav(const std::string& path, int rate, bool force,
                            std::unique_ptr<CaptureSink>* sink) {
  std::string err;
  std::FILE* file = openOutput(path, force, &err);
  if (file == nullptr) return err;
  auto wav = std::make_unique<WavSink>(file, path, rate);
  if (err = wav->start(); !err.empty()) return err;
  *sink = std::move(wav);
  return {};
}

std::string capture_openRaw(const std::string& path, bool force,
                            std::unique_ptr<CaptureSink>* sink) {
  std::string err;
  std::FILE* file = openOutput(path, force, &err);
  if (file == nullptr) return err;
  *sink = std::make_unique<RawSink>(file, path);
  return {};
}

std::string capture_openPngFrames(const std::string& dirIn, uint32_t every, int rate, bool force,
                                  std::unique_ptr<CaptureSink>* sink) {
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
  if (std::string err = capture_openWav(dir + kAudioName, rate, force, &wav); !err.empty())
    return err;
  *sink = std::make_unique<PngFramesSink>(dir, every == 0 ? 1 : every, force, std::move(wav));
  return {};
}
