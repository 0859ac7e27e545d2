// The contact sheet of a capture: one frame of the show per scene, taken as the show draws it,
// set under the source pictures and palettes the show was built from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"

// A frame the sheet takes: the first one drawn at or after a music position, and its caption
// (the scene and what it mixes).
struct CaptureSheetShot {
  uint32_t position;  // order x 256 + row
  const char* caption;
};
// One shot per phase of the show, in the order they are drawn.
const std::vector<CaptureSheetShot>& captureSheetShots();

// A frame as the sheet took it.
struct CaptureSheetTaken {
  uint32_t retrace = 0, position = 0;
  uint32_t crc = 0;  // displayFrameCrc of the frame, as in the frame log
  std::vector<uint8_t> rgb;  // 320 x 200 x 3, the palette's 6-bit levels shown at 8 bits
  int x = 0, y = 0;          // its corner on the written sheet
};

class CaptureSheet {
 public:
  // Checks that the sheet's file is free (unless --force). Returns "" or the reason.
  std::string open(const CaptureOptions& options);
  // Every drawn frame, in order; keeps the ones the shots ask for.
  void onFrame(const DisplayFrame& frame);
  // Writes the sheet when every shot was taken. Returns "" or the reason.
  std::string finish();

  const std::vector<CaptureSheetTaken>& taken() const { return taken_; }
  // "sheet: retrace R position P crc C at X,Y: CAPTION" for taken shot k, without a newline.
  std::string reportLine(size_t k) const;

 private:
  CaptureOptions options_;
  std::vector<CaptureSheetTaken> taken_;
};
