// The command line of capture.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>

#include "capture.h"

namespace {

// Mixing rates the sound kit accepts.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 48000;
// Upper bound of --every; a directory of PNG frames keeps one frame in every this many offered, so
// 1 keeps them all.
constexpr uint32_t kMaxEvery = 1000000;

// Follows symbolic links, so a link to a directory counts; any stat failure, such as a missing
// path, gives false.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each byte goes through unsigned char before std::tolower, since a negative char value is
// undefined there; used so that ".MKV" matches ".mkv".
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Accepts only plain decimal digits: no sign, space or empty text. The range lo..hi is inclusive,
// and *value is written only on success. Example: "0042" with lo 1 and hi 100 gives 42, while
// "101" fails inside the loop as soon as v passes hi.
bool captureParseCount(const char* text, uint32_t lo, uint32_t hi, uint32_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint64_t(*p - '0');
    if (v > hi) return false;  // also keeps v far from overflowing
  }
  if (v < lo) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Takes either a packed number or ORDER:ROW, packed as order × 256 + row; "4:27" gives 4 × 256 +
// 27 = 1051. The text is split at the first colon, so "1:2:3" fails on the row, and ":5" fails on
// its empty order.
bool captureParsePosition(const char* text, uint32_t* position) {
  if (text == nullptr) return false;
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return captureParseCount(text, 0, UINT32_MAX, position);
  const std::string order(text, colon);
  uint32_t o = 0, row = 0;
  // The largest order whose first row still fits a 32-bit position.
  if (!captureParseCount(order.c_str(), 0, UINT32_MAX >> 8, &o)) return false;
  if (!captureParseCount(colon + 1, 0, 255, &row)) return false;
  *position = (o << 8) | row;
  return true;
}

// Splits at the first 'x'. Width runs from kDisplayWidth to kCaptureUploadMaxWidth; the ratio test
// then ties the height to the width. Example: 640x480 passes (640 × 3 = 480 × 4, and 640 % 8 = 0),
// while 644x483 keeps the ratio but fails on 644 % 8.
bool captureParseSize(const char* text, int* width, int* height) {
  if (text == nullptr) return false;
  const char* x = std::strchr(text, 'x');
  if (x == nullptr) return false;
  const std::string w(text, x);
  uint32_t wv = 0, hv = 0;
  if (!captureParseCount(w.c_str(), kDisplayWidth, kCaptureUploadMaxWidth, &wv)) return false;
  if (!captureParseCount(x + 1, 1, kCaptureUploadMaxWidth, &hv)) return false;
  // 4:3 with both sides even: W = 8k, H = 6k.
  if (wv * 3 != hv * 4 || wv % 8 != 0) return false;
  *width = int(wv);
  *height = int(hv);
  return true;
}

// hardware_concurrency may report 0 when unknown, which this clamps to 2; the result always lies
// in 2..8.
int captureDefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 2 : cores > 8 ? 8 : int(cores);
}

// Inverse of the ORDER:ROW packing: 1051 gives "4:27".
std::string capturePositionText(uint32_t position) {
  return std::to_string(position >> 8) + ":" + std::to_string(position & 255);
}

// A trailing slash, an existing directory, or a base name with no dot or only a leading dot means
// a frames directory. Otherwise the last extension of the base name decides, in any case; dots in
// folder names are ignored. "out/Show.MP4" gives kUpload, and an unknown extension gives kNone for
// the caller to reject.
CaptureKind captureKindOf(const std::string& path) {
  if (path.empty()) return CaptureKind::kNone;
  if (path.back() == '/' || isDirectory(path)) return CaptureKind::kFrames;
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return CaptureKind::kFrames;  // "frames", ".frames"
  const std::string ext = lower(base.substr(dot));
  if (ext == ".mkv") return CaptureKind::kMaster;
  if (ext == ".mp4") return CaptureKind::kUpload;
  if (ext == ".wav") return CaptureKind::kWav;
  if (ext == ".raw") return CaptureKind::kRaw;
  return CaptureKind::kNone;
}

// Parses into a local copy and writes *options only on success, so on error the caller's struct is
// untouched. Returns "" or the first error found.
std::string captureParseArgs(int argc, const char* const* argv, CaptureOptions* options) {
  CaptureOptions o;
  // These record which options were given explicitly, for the checks after the loop.
  bool rateGiven = false, everyGiven = false, sizeGiven = false;
  o.threads = captureDefaultThreads();
  // Held apart from o.rate, because video kinds override it and the kind is known only after the
  // loop.
  uint32_t rate = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // "--name=value" as well as "--name value".
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        hasValue = true;
      }
    }
    // Uses the inline value, or else consumes the next argument by advancing i, so the value is
    // not parsed again as an option. A next argument starting with '-' is taken as the value.
    auto needValue = [&](std::string* out) -> std::string {
      if (!hasValue) {
        if (i + 1 >= argc) return arg + " needs a value";
        value = argv[++i];
      }
      *out = value;
      return {};
    };
    // A switch given with "=value" is refused rather than ignored.
    auto flag = [&](bool* out) -> std::string {
      if (hasValue) return arg + " takes no value";
      *out = true;
      return {};
    };
    std::string text, err;
    if (arg == "--help" || arg == "-h") {
      err = flag(&o.help);
    } else if (arg == "--version") {
      err = flag(&o.version);
    } else if (arg == "--force") {
      err = flag(&o.force);
    } else if (arg == "--quiet") {
      err = flag(&o.quiet);
    } else if (arg == "--out") {
      // "--out=" gives an empty value without error from needValue, so each path option checks for
      // emptiness itself.
      if ((err = needValue(&o.out)).empty() && o.out.empty()) err = "--out needs a path";
    } else if (arg == "--log") {
      if ((err = needValue(&o.log)).empty() && o.log.empty()) err = "--log needs a path";
    } else if (arg == "--sheet") {
      if ((err = needValue(&o.sheet)).empty() && o.sheet.empty()) err = "--sheet needs a path";
    } else if (arg == "--sources") {
      if ((err = needValue(&o.sources)).empty() && o.sources.empty()) err = "--sources needs a folder";
    } else if (arg == "--ffmpeg") {
      if ((err = needValue(&o.ffmpeg)).empty() && o.ffmpeg.empty()) err = "--ffmpeg needs a program";
    } else if (arg == "--retraces") {
      if ((err = needValue(&text)).empty() && !captureParseCount(text.c_str(), 1, UINT32_MAX, &o.retraces))
        err = "--retraces: not a retrace count (1 to 4294967295): '" + text + "'";
    } else if (arg == "--key-at") {
      if ((err = needValue(&text)).empty() && !captureParseCount(text.c_str(), 1, UINT32_MAX, &o.keyAt))
        err = "--key-at: not a retrace number (1 to 4294967295): '" + text + "'";
    } else if (arg == "--every") {
      everyGiven = true;
      if ((err = needValue(&text)).empty() && !captureParseCount(text.c_str(), 1, kMaxEvery, &o.every))
        err = "--every: not a frame count (1 to " + std::to_string(kMaxEvery) + "): '" + text + "'";
    } else if (arg == "--rate") {
      rateGiven = true;
      if ((err = needValue(&text)).empty() && !captureParseCount(text.c_str(), kMinRate, kMaxRate, &rate))
        err = "--rate: not a mixing rate (" + std::to_string(kMinRate) + " to " +
              std::to_string(kMaxRate) + " Hz): '" + text + "'";
    } else if (arg == "--size") {
      sizeGiven = true;
      if ((err = needValue(&text)).empty() &&
          !captureParseSize(text.c_str(), &o.width, &o.height))
        err = "--size: not a 4:3 size with even sides from 320x240 to " +
              std::to_string(kCaptureUploadMaxWidth) + "x" +
              std::to_string(kCaptureUploadMaxWidth / 4 * 3) + ": '" + text + "'";
    } else if (arg == "--threads") {
      uint32_t n = 0;
      if ((err = needValue(&text)).empty()) {
        if (captureParseCount(text.c_str(), 1, kCaptureMaxThreads, &n))
          o.threads = int(n);
        else
          err = "--threads: not a thread count (1 to " + std::to_string(kCaptureMaxThreads) +
                "): '" + text + "'";
      }
    } else if (arg == "--from") {
      o.hasFrom = true;
      if ((err = needValue(&text)).empty() && !captureParsePosition(text.c_str(), &o.from))
        err = "--from: not a music position (ORDER:ROW, or order x 256 + row): '" + text + "'";
    } else if (arg.size() > 1 && arg[0] == '-') {
      err = "unknown option " + arg + " (see --help)";
    } else {
      err = "unexpected argument '" + arg + "' (the output is given with --out)";
    }
    // Parsing stops at the first error; later arguments are not examined.
    if (!err.empty()) return err;
  }
  // Help and version skip every cross-check, so "--help --every 2" succeeds.
  if (o.help || o.version) {
    *options = o;
    return {};
  }

  if (!o.out.empty()) {
    o.kind = captureKindOf(o.out);
    if (o.kind == CaptureKind::kNone)
      return "--out " + o.out + ": unknown kind of output (use .mkv, .mp4, .wav, .raw or a directory)";
  }
  // These checks run after the kind is set from --out, since the kind decides which options apply.
  if (everyGiven && o.kind != CaptureKind::kFrames)
    return "--every applies only to a directory of PNG frames";
  if (sizeGiven && o.kind != CaptureKind::kUpload)
    return "--size applies only to an .mp4 upload copy";
  // Video outputs force kCaptureVideoRate; an explicit --rate is accepted only if it equals that
  // rate. Other kinds keep the option's default unless --rate was given.
  const bool video = o.kind == CaptureKind::kMaster || o.kind == CaptureKind::kUpload;
  if (video) {
    if (rateGiven && rate != uint32_t(kCaptureVideoRate))
      return "--rate: video is always mixed at " + std::to_string(kCaptureVideoRate) + " Hz";
    o.rate = kCaptureVideoRate;
  } else if (rateGiven) {
    o.rate = int(rate);
  }
  // Paths are compared as text only, so two spellings of one file are not matched.
  if (!o.log.empty() && !o.out.empty() && o.log == o.out)
    return "--log and --out name the same file";
  // --sheet and --sources must be given together.
  if (!o.sheet.empty() && o.sources.empty())
    return "--sheet needs --sources DIR, the folder of the show's source pictures";
  if (o.sheet.empty() && !o.sources.empty()) return "--sources applies only to --sheet";
  if (!o.sheet.empty() && (o.sheet == o.out || o.sheet == o.log))
    return "--sheet names the same file as --out or --log";
  *options = o;
  return {};
}
