// The contact sheet: the shots taken from the running show, drawn through the content library's
// sheet under the source pictures.
#include "sheet.h"

#include <sys/stat.h>

#include <cstdio>

#include "content.h"

namespace {

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Same packing as ORDER:ROW positions: at(4, 27) = 1051.
constexpr uint32_t at(uint32_t order, uint32_t row) { return order * 256 + row; }

}  // namespace

// The table is built once on first call. onFrame takes the shots in table order, so their
// positions must rise.
const std::vector<CaptureSheetShot>& captureSheetShots() {
  // One moment inside each phase (the phases begin at 0:0, 4:0, 6:0, 8:0, 10:0, 13:0, 15:0, 17:0,
  // 19:0 and 21:0), away from the flashes of the music's sync commands, where the mix shows well.
  static const std::vector<CaptureSheetShot> shots = {
      {at(2, 9), "LOGO OVER LOGOTAUS"},
      {at(4, 27), "PARADE OVER TAUSTA2"},
      {at(6, 53), "VELMOR IN TARNIK3, CAGEPAL2"},
      {at(8, 29), "CAGE OVER TAUSTA4, CAGEPAL3"},
      {at(10, 18), "PARADE OVER TAUSTA3"},
      {at(13, 51), "TEXTS IN KOSMUNA, CAGEPAL5"},
      {at(15, 27), "TEXTS IN KALRODIN, CAGEPAL5"},
      {at(17, 16), "TEXTS OVER TAUSTA4, CAGEPAL4"},
      {at(19, 9), "UKKO, TEXTS, TAUSTA5, CAGEPAL"},
      {at(21, 26), "CRED1 IN CAGEPAL6"},
  };
  return shots;
}

// Only checks; nothing is made here. Clearing taken_ lets a reused sheet start over.
std::string CaptureSheet::open(const CaptureOptions& options) {
  options_ = options;
  taken_.clear();
  if (!options.force && exists(options.sheet))
    return options.sheet + ": already exists (use --force to write over it)";
  return {};
}

// Only the next untaken shot is considered, and at most one is taken per frame. If one frame
// passes two shot positions, the second shot comes from the following frame. Example: the first
// frame whose position is at least at(2, 9) = 521 becomes shot 0.
void CaptureSheet::onFrame(const DisplayFrame& frame) {
  const std::vector<CaptureSheetShot>& shots = captureSheetShots();
  if (taken_.size() >= shots.size() || frame.position < shots[taken_.size()].position) return;
  CaptureSheetTaken t;
  t.retrace = frame.retrace;
  t.position = frame.position;
  t.crc = displayFrameCrc(frame);
  t.rgb.resize(size_t(kDisplayBytes) * 3);
  displayScreenToRgb(frame.screen, frame.palette, t.rgb.data());
  taken_.push_back(std::move(t));
}

std::string CaptureSheet::finish() {
  const std::vector<CaptureSheetShot>& shots = captureSheetShots();
  // Names the first missing shot; no file is written.
  if (taken_.size() < shots.size())
    return options_.sheet + ": the show ended before position " +
           capturePositionText(shots[taken_.size()].position) + " (" + shots[taken_.size()].caption +
           "); no sheet written";
  std::vector<SheetFrame> frames;
  for (size_t k = 0; k < taken_.size(); ++k) frames.push_back(SheetFrame{shots[k].caption, taken_[k].rgb});
  std::vector<SheetPlace> places;
  std::string why;
  if (!content_write_contact_sheet(options_.sources, frames, options_.sheet, &places, &why)) return why;
  // Bounded by both sizes, so a short places list leaves the remaining corners at 0,0.
  for (size_t k = 0; k < taken_.size() && k < places.size(); ++k) {
    taken_[k].x = places[k].x;
    taken_[k].y = places[k].y;
  }
  return {};
}

std::string CaptureSheet::reportLine(size_t k) const {
  // at() throws std::out_of_range for a k with no taken shot; eight hex digits plus the terminator
  // fill crc exactly.
  const CaptureSheetTaken& t = taken_.at(k);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", t.crc);
  return "sheet: retrace " + std::to_string(t.retrace) + " position " + std::to_string(t.position) +
         " crc " + crc + " at " + std::to_string(t.x) + "," + std::to_string(t.y) + ": " +
         captureSheetShots()[k].caption;
}
