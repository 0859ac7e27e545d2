// File plumbing shared by the show's display and the tools: PNG pictures (libpng), 16-bit PCM
// WAV files, and a child program fed through pipes. Knows nothing of the show.
//
// Every call that can fail returns false and writes a one-line reason into `why` (may be null);
// the reason names the file or the program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- PNG ----------------------------------------------------------------------------------------

// The pixel layouts pictures are handed over in, 8 bits a sample, rows back to back.
enum class PngFormat {
  kIndexed,  // 1 byte a pixel: a palette index
  kGrey,     // 1 byte a pixel: a level
  kRgb,      // 3 bytes a pixel: red, green, blue
};

// Largest picture read: the picture format's 16-bit sides, and at most this many pixels, so that
// a damaged header cannot make a reader allocate gigabytes.
constexpr uint32_t kPngMaxSide = 65535;
constexpr uint64_t kPngMaxPixels = uint64_t(1) << 26;

// A picture read from a PNG file.
struct PngImage {
  uint32_t width = 0, height = 0;
  PngFormat format = PngFormat::kRgb;
  std::vector<uint8_t> palette;  // kIndexed: 3 bytes (R, G, B) an entry, 1..256 entries
  std::vector<uint8_t> pixels;   // width x height pixels of `format`
  // The file as stored: PNG colour type (0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA) and
  // bits a sample (1, 2, 4, 8 or 16).
  int fileColourType = -1;
  int fileBitDepth = 0;
};

// Reads any PNG. Palette files keep their indices (1, 2 and 4-bit ones unpacked to bytes, indices
// past the palette kept) and their palette; grey and grey + alpha files become kGrey (1, 2 and
// 4-bit levels scaled to 0..255), RGB and RGBA files kRgb. Alpha and transparency are dropped and
// 16-bit samples keep their high byte. Interlaced files are read too.
bool pngRead(const std::string& path, PngImage* image, std::string* why);

// The picture as 8-bit RGB, 3 bytes a pixel: palette entries looked up (indices past the palette
// are black), levels repeated into the three components.
std::vector<uint8_t> pngToRgb(const PngImage& image);

// A picture to write, borrowed from the caller.
struct PngView {
  uint32_t width = 0, height = 0;
  PngFormat format = PngFormat::kRgb;
  const uint8_t* pixels = nullptr;   // width x height pixels of `format`
  const uint8_t* palette = nullptr;  // kIndexed: 3 bytes (8-bit R, G, B) an entry
  int paletteEntries = 0;            // kIndexed: 1..256
};

struct PngWriteOptions {
  int compression = -1;  // zlib level 0..9; -1 for libpng's default
  bool replace = true;   // false: an existing file is left as it is and the write fails
};

// Writes an 8-bit PNG of the view's format, non-interlaced, without ancillary chunks, so that the
// bytes depend only on the picture and the compression level (palette files unfiltered, grey and
// RGB ones with libpng's adaptive filters, as libpng chooses by default). A failed write removes
// what it had made.
bool pngWrite(const std::string& path, const PngView& picture, const PngWriteOptions& options,
              std::string* why);

// ---- WAV ----------------------------------------------------------------------------------------

// The RIFF size fields are 32-bit: the sample bytes of one file stay below this.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFu - 36;

// A PCM WAV file written as it goes: a 44-byte header with the sizes at zero, the samples, and
// the sizes patched in by wav_close.
struct WavWriter {
  std::FILE* file = nullptr;
  std::string path;
  int rate = 0, channels = 0, bits = 0;
  uint64_t dataBytes = 0;       // sample bytes written so far
  bool failed = false;          // a write failed or was refused
  std::vector<uint8_t> buffer;  // samples in file order
};

// Creates the file: `channels` 1 or 2, `bits` 16 (signed little-endian) or 8 (unsigned), `rate`
// frames a second. With replace false an existing file is left as it is and the call fails.
bool wav_open(WavWriter* wav, const std::string& path, int rate, int channels, int bits,
              bool replace, std::string* why);
// Appends `frames` frames of interleaved 16-bit samples (16-bit files only).
bool wav_write(WavWriter* wav, const int16_t* samples, size_t frames, std::string* why);
// Appends sample bytes exactly as the file stores them (8-bit unsigned, or 16-bit little-endian),
// a whole number of frames.
bool wav_write_bytes(WavWriter* wav, const uint8_t* bytes, size_t count, std::string* why);
// Pads an odd data chunk to an even length, writes the sizes of what was written into the header
// and closes the file. Fails when that fails, or when an earlier write had failed (the samples
// before it are still a complete file). With no file open it does nothing.
bool wav_close(WavWriter* wav, std::string* why);

// A WAV file read back whole (the tests' reader): PCM, 8 or 16 bits, any chunk order.
struct WavData {
  int rate = 0, channels = 0, bits = 0;
  uint64_t fileBytes = 0;        // the file's length
  uint32_t riffBytes = 0;        // the RIFF chunk's size field
  uint32_t dataBytes = 0;        // the data chunk's size field
  std::vector<uint8_t> bytes;    // the sample bytes present in the file (may differ from dataBytes)
  std::vector<int16_t> samples;  // 16-bit files: the samples, interleaved
};
bool wavRead(const std::string& path, WavData* wav, std::string* why);

// ---- A child program fed through pipes ---------------------------------------------------------

// A program started with an argument vector, never through a shell: standard input from
// /dev/null, standard error into a temporary file (its last line explains a failure), and one
// pipe per descriptor asked for, whose write ends stay here.
struct ChildProgram {
  pid_t pid = 0;
  std::string program;         // argv[0], for the messages
  std::vector<int> fds;        // write ends, in the order of the descriptors asked for; -1 closed
  std::FILE* errors = nullptr;  // the child's standard error
};

// Starts argv[0] (looked up in PATH when it holds no '/'). The child reads pipe k on descriptor
// childFds[k] (3 and above); pipeBytes asks the kernel for pipes of that size (0: the default).
// SIGPIPE is ignored from then on here, so a child that stops reading shows as a failed write.
bool child_start(ChildProgram* child, const std::vector<std::string>& argv,
                 const std::vector<int>& childFds, int pipeBytes, std::string* why);
// Writes all of `size` bytes into pipe k. When the child stops reading, waits for it and fails
// with how it ended.
bool child_write(ChildProgram* child, size_t k, const void* data, size_t size, std::string* why);
// Closes the pipes and waits for the child. Fails unless it exited with status 0:
// "PROGRAM failed (exit status N): its last line" (or "(signal N)"). Safe to call twice.
bool child_finish(ChildProgram* child, std::string* why);
