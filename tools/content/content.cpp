/*
 * Writes each source file of the show as a PNG and lists them all. content_sources builds, on its
 * first call, one static list giving each file's archive entry, archive number, kind and frame
 * count. A Writer carries the output directory, the error slot and the progress callback, and
 * counts files as they are written. write_pictures and write_strips call the generators in the
 * same order as the list. The public entry points take the progress total from that list, and each
 * stops at the first failed write, leaving the files already written in place.
 */
#include "content.h"

#include <cstdio>
#include <map>

#include "fileio/fileio.h"
#include "gen.h"

namespace {

using namespace ct;

// Pictures go to archive 1 under a ".raw" entry and carry a frame count of 0.
ContentSource picture(const std::string& base) {
  return {base + ".png", base + ".raw", 1, ContentKind::Picture, 0};
}

// Strips go to archive 2 under a ".dat" entry, with the frame count the caller gives.
ContentSource strip(const std::string& base, int frames) {
  return {base + ".png", base + ".dat", 2, ContentKind::Strip, frames};
}

// An empty dir means the file name alone; the slash test keeps "out/" from becoming
// "out//logo.png".
std::string join(const std::string& dir, const std::string& file) {
  if (dir.empty()) return file;
  return dir.back() == '/' ? dir + file : dir + "/" + file;
}

struct Writer {
  std::string dir;
  std::string* why;
  // Held by reference to the caller's callback, so a Writer lives only as long as the entry point
  // that built it.
  const ContentProgress& progress;
  int done = 0;
  int total = 0;

  // Called only after a successful write, so `done` counts files really on disk; for example, the
  // first file prints "content: logo.png (1/N)", with the name padded to 14 columns.
  void report(const std::string& file) {
    ++done;
    if (progress) {
      char line[160];
      std::snprintf(line, sizeof line, "content: %-14s (%d/%d)", file.c_str(), done, total);
      progress(line);
    }
  }

  bool picture(const std::string& base, const IndexedImage& img) {
    std::string file = base + ".png";
    // All 256 palette entries are written, which matches the 768-byte palette that the contact
    // sheet's loader requires.
    const PngView view{uint32_t(img.w), uint32_t(img.h), PngFormat::kIndexed, img.px.data(),
                       img.pal.rgb.data(), 256};
    if (!pngWrite(join(dir, file), view, {kContentPngLevel}, why)) return false;
    report(file);
    return true;
  }

  bool strip(const std::string& base, const GreyImage& img) {
    std::string file = base + ".png";
    const PngView view{uint32_t(img.w), uint32_t(img.h), PngFormat::kGrey, img.px.data()};
    if (!pngWrite(join(dir, file), view, {kContentPngLevel}, why)) return false;
    report(file);
    return true;
  }
};

// Adds 1 for each list entry of the given kind, since a bool converts to 0 or 1.
int count_kind(ContentKind kind) {
  int n = 0;
  for (const ContentSource& s : content_sources()) n += s.kind == kind;
  return n;
}

bool write_pictures(Writer& w) {
  if (!w.picture("logo", make_logo())) return false;
  if (!w.picture("logotaus", make_logo_background())) return false;
  std::vector<IndexedImage> parade = make_parade();
  // Names come from parade_names by position, so make_parade must return its pictures in that
  // order.
  for (size_t i = 0; i < parade.size(); ++i)
    if (!w.picture(parade_names()[i], parade[i])) return false;
  for (int b = 2; b <= 5; ++b)
    if (!w.picture("tausta" + std::to_string(b), make_background(b))) return false;
  if (!w.picture("tarnik3", make_panorama_sky())) return false;
  if (!w.picture("kosmuna", make_panorama_cosmos())) return false;
  if (!w.picture("kalrodin", make_panorama_land())) return false;
  for (const char* p : {"cagepal", "cagepal2", "cagepal3", "cagepal4", "cagepal5", "cagepal6"})
    if (!w.picture(p, make_level_palette(p))) return false;
  for (int k = 0; k < 7; ++k)
    if (!w.picture("txt" + std::to_string(k + 1), make_text_screen(k))) return false;
  return w.picture("cred1", make_credits());
}

bool write_strips(Writer& w) {
  if (!w.strip("velmor", make_strip_dancer())) return false;
  if (!w.strip("cage", make_strip_cage())) return false;
  return w.strip("ukko", make_strip_walker());
}

}  // namespace

const std::vector<ContentSource>& content_sources() {
  // The list is built once, on the first call, by a function-local static, and every later call
  // returns the same vector.
  static const std::vector<ContentSource> list = [] {
    std::vector<ContentSource> v;
    v.push_back(picture("logo"));
    v.push_back(picture("logotaus"));
    for (const std::string& n : parade_names()) v.push_back(picture(n));
    for (const char* n : {"tausta2", "tausta3", "tausta4", "tausta5", "tarnik3", "kosmuna",
                          "kalrodin", "cagepal", "cagepal2", "cagepal3", "cagepal4", "cagepal5",
                          "cagepal6", "txt1", "txt2", "txt3", "txt4", "txt5", "txt6", "txt7",
                          "cred1"})
      v.push_back(picture(n));
    v.push_back(strip("velmor", 72));
    v.push_back(strip("cage", 120));
    v.push_back(strip("ukko", 33));
    return v;
  }();
  return list;
}

bool content_write_pictures(const std::string& dir, std::string* why,
                            const ContentProgress& progress) {
  Writer w{dir, why, progress, 0, count_kind(ContentKind::Picture)};
  return write_pictures(w);
}

bool content_write_strips(const std::string& dir, std::string* why,
                          const ContentProgress& progress) {
  Writer w{dir, why, progress, 0, count_kind(ContentKind::Strip)};
  return write_strips(w);
}

bool content_write_all(const std::string& dir, std::string* why,
                       const ContentProgress& progress) {
  Writer w{dir, why, progress, 0, int(content_sources().size())};
  // `&&` writes the strips only after every picture has succeeded; one Writer serves both, so the
  // count runs on from the pictures up to the full list size.
  return write_pictures(w) && write_strips(w);
}
