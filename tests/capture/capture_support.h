// Helpers of the capture tests: scratch directories, files, child programs, synthetic frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"

// A fresh empty directory for the running test, ending in '/'.
std::string freshDir();

std::vector<uint8_t> readBytes(const std::string& path);
// The names in a directory (no "." or ".."), sorted.
std::vector<std::string> listDir(const std::string& dir);
bool fileExists(const std::string& path);
std::vector<std::string> linesOf(const std::string& text);

struct RunResult {
  int exitCode = -1;  // -1: did not exit normally (a signal)
  std::string out, err;
};
// Runs a program (looked up in PATH when it has no '/') with an argument vector, no shell.
RunResult runProgram(const std::vector<std::string>& argv);
// True when the program can be found in PATH.
bool haveProgram(const std::string& name);

// A synthetic frame: a screen of palette indices and a 6-bit palette, both derived from a seed,
// every index used and every palette entry different from its neighbours.
struct SyntheticFrame {
  std::vector<uint8_t> screen = std::vector<uint8_t>(64000);
  std::vector<uint8_t> palette = std::vector<uint8_t>(768);
  // The frame record the show would hand its output for this frame.
  DisplayFrame record(uint32_t retrace, uint32_t position) const {
    return DisplayFrame{screen.data(), palette.data(), retrace, position};
  }
};
SyntheticFrame syntheticFrame(uint32_t seed);
// A frame of one flat colour (index 0 everywhere, entry 0 = r, g, b; 6-bit).
SyntheticFrame flatFrame(uint8_t r, uint8_t g, uint8_t b);

// The 8-bit RGB picture a frame shows: each 6-bit level v becomes v x 4 + v / 16.
std::vector<uint8_t> expectedRgb(const SyntheticFrame& frame);

// Audio of one retrace at a rate: the frames from floor((k-1) x rate / 70) to floor(k x rate / 70),
// interleaved stereo, each sample a function of its frame number and channel.
std::vector<int16_t> retraceAudio(uint32_t retrace, int rate);
int16_t audioSample(uint64_t frame, int channel);

// A PNG read back as 8-bit RGB (palettes expanded). Empty on failure.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
RgbPicture readPngRgb(const std::string& path);
