/*
 * Implements the capture tests' helpers: scratch folders and file reads, a child-program runner
 * with PATH lookup, and the synthetic frames and audio that tests feed a capture session, together
 * with the pictures and samples expected back. syntheticFrame, flatFrame, expectedRgb, audioSample
 * and retraceAudio depend only on their arguments. A test can therefore rebuild the expected
 * output of any retrace instead of storing what it fed. readPngRgb reads a result back through the
 * program's own PNG code for comparison.
 */
#include "capture_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fileio/fileio.h"
#include "support/program_run.h"

std::string freshDir() {
  return test_support::testFolder("capture");
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, not a failure.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir returns names in no set order, so the list is sorted for stable comparisons.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
  return test_support::lines(text);
}


RunResult runProgram(const std::vector<std::string>& args) {
  const test_support::RunResult r = test_support::runArgs(args);
  // Never launching the program fails the test; a signal is left to the caller.
  if (r.status == -1 && r.err.rfind("cannot start", 0) == 0) ADD_FAILURE() << r.err;
  return {r.status, r.out, r.err};
}

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream dirs(path);
  std::string dir;
  // Empty PATH parts are skipped, and a name counts as found when some folder holds a file of that
  // name that this process may execute.
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

SyntheticFrame syntheticFrame(uint32_t seed) {
  SyntheticFrame f;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) f.screen[y * 320 + x] = uint8_t(x + 3 * y + seed * 17);
  for (int i = 0; i < 256; ++i) {
    // Each channel is masked to 6 bits, the range of palette levels.
    f.palette[i * 3] = uint8_t((i + seed) & 63);
    f.palette[i * 3 + 1] = uint8_t((i * 7 + seed * 3) & 63);
    f.palette[i * 3 + 2] = uint8_t((255 - i + seed * 5) & 63);
  }
  return f;
}

SyntheticFrame flatFrame(uint8_t r, uint8_t g, uint8_t b) {
  SyntheticFrame f;
  f.palette[0] = r;
  f.palette[1] = g;
  f.palette[2] = b;
  return f;
}

std::vector<uint8_t> expectedRgb(const SyntheticFrame& frame) {
  std::vector<uint8_t> rgb(64000 * 3);
  for (int i = 0; i < 64000; ++i)
    for (int c = 0; c < 3; ++c) {
      const int v = frame.palette[frame.screen[i] * 3 + c] & 63;
      // 6-bit to 8-bit: 63 becomes 252 + 3 = 255 and 0 stays 0, so the full range maps onto the
      // full range.
      rgb[i * 3 + c] = uint8_t(v * 4 + v / 16);
    }
  return rgb;
}

int16_t audioSample(uint64_t frame, int channel) {
  // A pattern that reaches both signs and changes in every sample.
  return int16_t(uint16_t(frame * 2654435761u >> 7) ^ uint16_t(channel ? 0x5A5A : 0));
}

std::vector<int16_t> retraceAudio(uint32_t retrace, int rate) {
  // Retrace k covers audio frames from floor((k-1) x rate / 70) up to, but not including, floor(k
  // x rate / 70), so consecutive retraces tile the stream with no gap or overlap. At 48000 Hz,
  // retrace 1 is frames 0..684 and retrace 2 is frames 685..1370.
  const uint64_t first = uint64_t(retrace - 1) * uint64_t(rate) / 70;
  const uint64_t last = uint64_t(retrace) * uint64_t(rate) / 70;
  std::vector<int16_t> s;
  for (uint64_t f = first; f < last; ++f) {
    s.push_back(audioSample(f, 0));
    s.push_back(audioSample(f, 1));
  }
  return s;
}

RgbPicture readPngRgb(const std::string& path) {
  RgbPicture pic;
  PngImage image;
  // A file that cannot be read gives width and height 0 and no pixels.
  if (!pngRead(path, &image, nullptr)) return pic;
  pic.width = int(image.width);
  pic.height = int(image.height);
  pic.rgb = pngToRgb(image);
  return pic;
}
