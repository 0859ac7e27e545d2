// Screenshots as indexed PNG files: the picture as it is, and its 4:3 enlargement.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "fileio/fileio.h"

namespace {

// 1600 by 1200 is 4:3, so each picture pixel becomes a block 5 wide by 6 high.
constexpr int kWideWidth = 1600;   // 320 x 5
constexpr int kWideHeight = 1200;  // 200 x 6

// Only a missing file frees a name, so any doubt about a name skips it rather than risking an
// overwrite.
bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return errno != ENOENT;  // unreadable counts as taken
  std::fclose(f);
  return true;
}

// Creates and writes a new indexed PNG with the palette widened to 8 bits; never replaces a
// file. Returns "" or the reason.
std::string writeNew(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette6) {
  uint8_t palette[kDacBytes];
  displayPaletteTo8(palette6, palette);
  const PngView view{uint32_t(width), uint32_t(height), PngFormat::kIndexed, pixels, palette, 256};
  std::string why;
  if (!pngWrite(path, view, {-1, false}, &why)) return why;
  return "";
}

}  // namespace

bool displaySaveScreenshot(const uint8_t* screen, const uint8_t* palette6,
                           const std::string& prefix, std::string* path, std::string* why) {
  if (path != nullptr) path->clear();
  // The enlargement is built once, before the name search; it holds 1,920,000 bytes.
  std::vector<uint8_t> wide(static_cast<size_t>(kWideWidth) * kWideHeight);
  // Output pixel (x, y) copies picture pixel (x / 5, y / 6); for example, (7, 13) reads column 1
  // of row 2.
  for (int y = 0; y < kWideHeight; ++y)
    for (int x = 0; x < kWideWidth; ++x)
      wide[static_cast<size_t>(y) * kWideWidth + x] = screen[(y / 6) * kDisplayWidth + x / 5];

  // Numbers are tried from 1 upward and the first free pair wins: prefix-001.png and
  // prefix-001-4x3.png, then 002. Past 999 the names grow to four and five digits.
  for (int n = 1; n < 100000; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03d", n);
    const std::string plain = prefix + number + ".png";
    const std::string enlarged = prefix + number + "-4x3.png";
    // A number is skipped if either name exists, so the two files of a screenshot always share one
    // number.
    if (exists(plain) || exists(enlarged)) continue;
    std::string failure = writeNew(plain, kDisplayWidth, kDisplayHeight, screen, palette6);
    if (failure.empty()) {
      failure = writeNew(enlarged, kWideWidth, kWideHeight, wide.data(), palette6);
      // A failed enlargement removes the plain file too, leaving no half pair behind.
      if (!failure.empty()) std::remove(plain.c_str());
    }
    if (!failure.empty()) {
      if (why != nullptr) *why = "cannot save the screenshot: " + failure;
      return false;
    }
    if (path != nullptr) *path = plain;
    return true;
  }
  // This is reached only when every number from 1 to 99999 is taken.
  if (why != nullptr) *why = "cannot save the screenshot: no free file name for " + prefix;
  return false;
}
