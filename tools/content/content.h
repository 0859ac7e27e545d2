// Default content of the show, drawn in code: every picture, palette, text picture and animation
// strip, written as ordinary PNG files that an image editor can open and replace. datatool turns
// them into the archive entries (pictures: palettised PNG -> picture format; strips: greyscale
// PNG -> frames of a 128-byte header and 192x128 level bytes).
//
// Everything is deterministic: integer and IEEE double arithmetic without fused multiply-adds and
// without the C library's transcendental functions, one thread, no clock, no system random. The
// same build writes the same files on every machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ContentKind {
  Picture,  // palettised 8-bit PNG with exactly 256 palette entries
  Strip,    // greyscale 8-bit PNG, 192 wide, 128 rows per frame, frame f at rows 128f..128f+127
};

struct ContentSource {
  std::string file;   // file name in the output directory, e.g. "logo.png"
  std::string entry;  // the archive entry made from it, e.g. "logo.raw"
  int archive;        // 1: tavik1.dat, 2: tavik2.dat
  ContentKind kind;
  int frames;         // strips: number of frames; pictures: 0
};

// Every source file the generator writes, in the order the archives list them.
const std::vector<ContentSource>& content_sources();

// Receives one short progress line per file written.
using ContentProgress = std::function<void(const std::string& line)>;

// Write the pictures (archive 1), the strips (archive 2) or both into the existing directory
// `dir`. On failure: false, with a one-line reason in *why.
bool content_write_pictures(const std::string& dir, std::string* why,
                            const ContentProgress& progress = {});
bool content_write_strips(const std::string& dir, std::string* why,
                          const ContentProgress& progress = {});
bool content_write_all(const std::string& dir, std::string* why,
                       const ContentProgress& progress = {});

// A frame of the show for the contact sheet: 320 x 200 pixels, 8-bit RGB, and what it shows.
constexpr int kSheetFrameWidth = 320;
constexpr int kSheetFrameHeight = 200;
struct SheetFrame {
  std::string caption;
  std::vector<uint8_t> rgb;  // kSheetFrameWidth x kSheetFrameHeight x 3 bytes, rows top down
};
// Where a frame landed on the sheet: its top left corner, in sheet pixels.
struct SheetPlace {
  int x = 0, y = 0;
};

// Reads the sources written into `dir` and renders one RGB overview picture of all of them:
// pictures with their palettes, level palettes as swatches and as the colours of their levels,
// text screens and a few frames of each strip as grey levels; then `frames`, each
// with its caption, their corners in *places (when given). On failure: false, with a one-line
// reason in *why.
bool content_write_contact_sheet(const std::string& dir, const std::vector<SheetFrame>& frames,
                                 const std::string& png, std::vector<SheetPlace>* places,
                                 std::string* why);

// Sizes and value ranges the scenes rely on.
constexpr int kStripWidth = 192;
constexpr int kStripFrameHeight = 128;
// A strip byte s is echoed into a canvas as d := (d + 4s) >> 1 with every byte masked to 7 bits;
// d stays below 128, so 4s <= 128 keeps every sum below 256 (no carry into the neighbouring
// byte) and the canvas settles at 4s - 1 <= 127.
constexpr int kStripLevelMax = 32;
// The text trail echoes d := (d + 2s) >> 1 (7-bit masked): bytes up to 64 settle at 2s - 1
// <= 127 without carries.
constexpr int kTextLevelMax = 64;
// The credits fade in the same way (2c - 1 <= 127), then a grain of 0..15 is added to the index.
constexpr int kCreditsLevelMax = 64;
// Highest level an echoed layer can hold, and the grain the scenes add on top of it.
constexpr int kEchoLevelMax = 127;
static_assert(kEchoLevelMax + 4 * kStripLevelMax < 256, "strip echo would carry");
static_assert(kEchoLevelMax + 2 * kTextLevelMax < 256, "text echo would carry");
static_assert(kEchoLevelMax + 2 * kCreditsLevelMax < 256, "credits echo would carry");
// Picture indices 1..15 of the logo and the parade pictures are edge opacities r/16.
constexpr int kEdgeLevels = 16;
