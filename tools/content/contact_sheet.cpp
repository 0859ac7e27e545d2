// Contact sheet: every source file the generator wrote, read back from its PNG and shown with its
// palette, then the frames of the show the caller hands in (one per scene, as the show drew
// them), each with its caption.
#include <algorithm>
#include <cstdio>
#include <map>

#include "content.h"
#include "font.h"
#include "fileio/fileio.h"
#include "gen.h"

namespace {

using namespace ct;

// Wide enough for the widest row: seven parade columns 266 apart, and five frames 330 apart.
constexpr int kSheetWidth = 2000;
// Upper bound used only for the first allocation; the sheet is cut to its real height at the end,
// and a section reaching past the bound loses the pixels that fall off, because put drops them.
constexpr int kSourcesMaxHeight = 3200;  // the sources' sections take about 2700 pixels
constexpr int kFramesPerRow = 5;
// 320 for the frame itself plus a 10-pixel gap.
constexpr int kFrameStep = 330;  // a frame and its gap, in sheet pixels

// A source picture as the sheet draws it: palette indices (3 bytes an entry in `palette`) or grey
// levels, one byte a pixel.
struct SourcePicture {
  int width = 0, height = 0;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;
};

// An RGB canvas, rows top down, that starts filled with one grey level.
struct Sheet {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGB
  // The byte count is computed in size_t, so width * height * 3 cannot overflow int.
  Sheet(int width, int height, uint8_t grey = 24) : w(width), h(height), px(size_t(width) * height * 3, grey) {}
  void put(int x, int y, const uint8_t* c) {
    // Writes outside the canvas are silently ignored, so every drawing routine below may run past
    // the edges.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* d = &px[(size_t(y) * w + x) * 3];
    d[0] = c[0], d[1] = c[1], d[2] = c[2];
  }
};

// Indexed picture drawn through its palette, each pixel as a scale x scale block; index 0 of
// pictures whose index 0 means "empty" shows a checkerboard.
void blit_indexed(Sheet& s, int x0, int y0, const SourcePicture& p, int scale, bool zero_empty = false) {
  // The loop runs over output pixels and divides by scale to find the source pixel; with scale 2,
  // output (5, 3) reads source (2, 1).
  for (int y = 0; y < p.height * scale; ++y) {
    for (int x = 0; x < p.width * scale; ++x) {
      uint8_t v = p.pixels[size_t(y / scale) * p.width + x / scale];
      if (zero_empty && v == 0) {
        // Squares of 8 sheet pixels alternate between greys 90 and 60, whatever the scale.
        uint8_t g = ((x / 8 + y / 8) & 1) ? 90 : 60;
        uint8_t c[3] = {g, g, g};
        s.put(x0 + x, y0 + y, c);
      } else {
        // Reads 3 bytes at index v * 3, so the palette must hold all 256 entries; load_all checks
        // this for pictures.
        s.put(x0 + x, y0 + y, &p.palette[v * 3]);
      }
    }
  }
}

// Levels 0..top of a level picture drawn as grey, 0 black and top white: `count` pixels from
// pixel `first` on, in rows of the picture's width (past the end: black).
void blit_levels(Sheet& s, int x0, int y0, const SourcePicture& p, size_t first, size_t count, int top) {
  // Output position i is placed by the picture's width, so a start of half a row makes each drawn
  // row run from mid-row into the next.
  for (size_t i = 0; i < count; ++i) {
    size_t j = first + i;
    int v = j < p.pixels.size() ? std::min(top, int(p.pixels[j])) : 0;
    // Levels map linearly onto 0..255: with top 64, level 32 gives 127, and anything above top is
    // drawn as top first.
    uint8_t g = uint8_t(v * 255 / top);
    uint8_t c[3] = {g, g, g};
    s.put(x0 + int(i % size_t(p.width)), y0 + int(i / size_t(p.width)), c);
  }
}

// A palette as 16 x 16 swatches of `cell` pixels.
void blit_palette(Sheet& s, int x0, int y0, const uint8_t* pal, int cell) {
  // Entry i lands at column i % 16, row i / 16; entry 37 sits at column 5, row 2.
  for (int i = 0; i < 256; ++i)
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) s.put(x0 + (i % 16) * cell + x, y0 + (i / 16) * cell + y, &pal[i * 3]);
}

// Draws text as anti-aliased capsule strokes from layout_text, only ever brightening the pixels
// beneath.
void label(Sheet& s, int x, int baseline, const std::string& text, double unit = 1.4) {
  TextStyle st;
  st.unit = unit;
  st.weight = 0.6;
  st.spacing = 1.2;
  std::vector<Stroke> strokes = layout_text(text, x, baseline, st);
  for (const Stroke& k : strokes) {
    // Each stroke's bounding box is widened by its radius plus one pixel, so the soft edge is not
    // cut off.
    int xa = int(std::min(k.a.x, k.b.x) - k.r - 1), xb = int(std::max(k.a.x, k.b.x) + k.r + 1);
    int ya = int(std::min(k.a.y, k.b.y) - k.r - 1), yb = int(std::max(k.a.y, k.b.y) + k.r + 1);
    for (int y = ya; y <= yb; ++y) {
      for (int xx = xa; xx <= xb; ++xx) {
        if (xx < 0 || y < 0 || xx >= s.w || y >= s.h) continue;
        // Coverage is 0.5 minus the signed distance, clamped: a pixel centre on the edge gets half
        // coverage, and one at least half a pixel inside gets full.
        double cov = dm::clamp01(0.5 - sd_capsule(Vec2{xx + 0.5, y + 0.5}, k.a, k.b, k.r, k.r));
        uint8_t* d = &s.px[(size_t(y) * s.w + xx) * 3];
        // Taking the maximum lets overlapping strokes join without adding up and never darkens the
        // background; full coverage gives 235.
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::max(double(d[c]), 235.0 * cov));
      }
    }
  }
}

// Keyed by file name without ".png"; operator[] uses at(), so asking for a name that was not
// loaded throws std::out_of_range instead of adding an empty picture.
struct Sources {
  std::map<std::string, SourcePicture> by_name;
  const SourcePicture& operator[](const std::string& n) const { return by_name.at(n); }
};

// Each section takes the y of its top edge and returns the y just below what it drew, so the
// sections must run in sequence.
int section_logo(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "LOGO AND LOGOTAUS WITH THEIR PALETTES", 1.8);
  y += 26;
  blit_indexed(s, 10, y, src["logo"], 1, true);
  blit_palette(s, 530, y, src["logo"].palette.data(), 8);
  blit_indexed(s, 670, y, src["logotaus"], 1);
  blit_palette(s, 1080, y, src["logotaus"].palette.data(), 8);
  // At least 128 tall, the height of a palette drawn in 8-pixel cells (16 x 8).
  return y + std::max({128, src["logo"].height, src["logotaus"].height}) + 6;
}

int section_parade(Sheet& s, int y, const Sources& src, const std::vector<std::string>& names) {
  label(s, 10, y + 16, "PARADE PICTURES (ONE PALETTE)", 1.8);
  y += 26;
  for (size_t i = 0; i < names.size(); ++i) {
    // Seven columns 266 apart and rows 214 apart; the section reserves room for two rows.
    int x = 10 + int(i % 7) * 266, yy = y + int(i / 7) * 214;
    blit_indexed(s, x, yy, src[names[i]], 2, true);
    label(s, x, yy + 206, names[i]);
  }
  // The shared palette takes the seventh column of the second row, in 12-pixel cells (192 pixels
  // square); it reads names[0], so the name list must not be empty.
  blit_palette(s, 10 + 6 * 266, y + 214, src[names[0]].palette.data(), 12);
  return y + 2 * 214 + 4;
}

int section_backgrounds(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "BACKGROUNDS TAUSTA2 - TAUSTA5 WITH THEIR PALETTES", 1.8);
  y += 26;
  int x = 10, hmax = 0;
  for (const char* n : {"tausta2", "tausta3", "tausta4", "tausta5"}) {
    const SourcePicture& p = src[n];
    // Pictures wider than 400 are halved by keeping every other pixel in each direction, without
    // averaging: 640 x 512 becomes 320 x 256, while 512 x 384 stays as it is.
    int scale = p.width > 400 ? 2 : 1;
    SourcePicture half = p;
    if (scale == 2) {
      half.width = p.width / 2, half.height = p.height / 2;
      half.pixels.assign(size_t(half.width) * half.height, 0);
      for (int yy = 0; yy < half.height; ++yy)
        for (int xx = 0; xx < half.width; ++xx) half.pixels[size_t(yy) * half.width + xx] = p.pixels[size_t(yy * 2) * p.width + xx * 2];
    }
    blit_indexed(s, x, y, half, 1);
    blit_palette(s, x, y + half.height + 4, p.palette.data(), 6);
    label(s, x + 100, y + half.height + 20, n);
    x += half.width + 14;
    // Row height is the picture, a 4-pixel gap and the 96-pixel palette (16 cells of 6).
    hmax = std::max(hmax, half.height + 4 + 96);
  }
  return y + hmax + 8;
}

int section_panoramas(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "PANORAMAS TARNIK3, KOSMUNA, KALRODIN (512 X 256) WITH THEIR PALETTES", 1.8);
  y += 26;
  const char* pans[3] = {"tarnik3", "kosmuna", "kalrodin"};
  for (int i = 0; i < 3; ++i) {
    // Columns 660 apart: the 512-wide panorama, an 8-pixel gap, then its palette at x + 520.
    int x = 10 + i * 660;
    const SourcePicture& p = src[pans[i]];
    blit_indexed(s, x, y, p, 1);
    blit_palette(s, x + 520, y, p.palette.data(), 8);
    label(s, x + 520, y + 146, pans[i]);
  }
  return y + 266;
}

int section_levels(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "LEVEL PALETTES: ENTRIES, THEN LEVELS 0-127 AS A STRIP", 1.8);
  y += 26;
  const char* pals[6] = {"cagepal", "cagepal2", "cagepal3", "cagepal4", "cagepal5", "cagepal6"};
  for (int i = 0; i < 6; ++i) {
    int x = 10 + i * 220;
    blit_palette(s, x, y, src[pals[i]].palette.data(), 8);
    // The first 128 entries, one pixel wide and 16 tall each, show levels 0..127 from left to
    // right.
    for (int l = 0; l < 128; ++l)
      for (int yy = 0; yy < 16; ++yy) s.put(x + l, y + 132 + yy, &src[pals[i]].palette[l * 3]);
    label(s, x, y + 166, pals[i]);
  }
  return y + 176;
}

int section_texts(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "TEXT SCREENS TXT1 - TXT7 (AT REST) AND CRED1, LEVELS AS GREY", 1.8);
  y += 26;
  for (int k = 0; k < 8; ++k) {
    // Screens 0..6 are txt1..txt7, and screen 7 is cred1, which starts at pixel 0.
    const SourcePicture& p = k < 7 ? src["txt" + std::to_string(k + 1)] : src["cred1"];
    // A text screen swings about the middle of its row: at rest the view starts half a row in.
    blit_levels(s, 10 + (k % 4) * 330, y + (k / 4) * 210, p, k < 7 ? size_t(p.width / 2) : 0,
                p.pixels.size(), k < 7 ? kTextLevelMax : kCreditsLevelMax);
  }
  return y + 420;
}

int section_strips(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "STRIPS VELMOR, CAGE, UKKO: SIX FRAMES EACH (LEVELS AS GREY)", 1.8);
  y += 26;
  const char* strips[3] = {"velmor", "cage", "ukko"};
  for (int i = 0; i < 3; ++i) {
    const SourcePicture& st = src[strips[i]];
    // Six frames are sampled evenly: with 72 frames, k * 72 / 6 picks frames 0, 12, 24, 36, 48 and
    // 60, each starting frame * 128 * 192 bytes in.
    int frames = st.height / kStripFrameHeight;
    for (int k = 0; k < 6; ++k)
      blit_levels(s, 10 + k * 200, y + i * 136, st, size_t(k * frames / 6) * kStripFrameHeight * kStripWidth,
                  size_t(kStripFrameHeight) * kStripWidth, kStripLevelMax);
  }
  return y + 3 * 136;
}

int section_frames(Sheet& s, int y, const std::vector<SheetFrame>& frames, std::vector<SheetPlace>* places) {
  label(s, 10, y + 16, "THE SHOW'S FRAMES, ONE PER SCENE, AND WHAT EACH MIXES", 1.8);
  y += 26;
  for (size_t k = 0; k < frames.size(); ++k) {
    const SheetFrame& f = frames[k];
    // Five frames a row; rows are 224 apart, the 200-pixel frame plus room for its caption.
    int x0 = 10 + int(k % kFramesPerRow) * kFrameStep, y0 = y + int(k / kFramesPerRow) * 224;
    for (int yy = 0; yy < kSheetFrameHeight; ++yy)
      for (int xx = 0; xx < kSheetFrameWidth; ++xx) s.put(x0 + xx, y0 + yy, &f.rgb[(size_t(yy) * kSheetFrameWidth + xx) * 3]);
    label(s, x0, y0 + 214, f.caption);
    // Corners are collected in order, so places[k] belongs to frames[k].
    if (places != nullptr) places->push_back(SheetPlace{x0, y0});
  }
  // Rounds up: 7 frames give 2 rows.
  const int rows = int((frames.size() + kFramesPerRow - 1) / kFramesPerRow);
  return y + rows * 224;
}

bool load_all(const std::string& dir, Sources* src, std::string* why) {
  for (const ContentSource& cs : content_sources()) {
    // Joins the paths the same way as the writer, so a directory written by content_write_all is
    // read back as it is.
    std::string path = dir.empty() ? cs.file : (dir.back() == '/' ? dir + cs.file : dir + "/" + cs.file);
    PngImage image;
    if (!pngRead(path, &image, why)) return false;
    // Drops the 4-character ".png" to get the key the sections look up.
    std::string base = cs.file.substr(0, cs.file.size() - 4);
    // 8-bit palette files with all 256 entries, or 8-bit grey strips of at least one frame.
    constexpr int kGreyFile = 0, kPaletteFile = 3;  // PNG colour types
    // Pictures must be 8-bit palettised with all 256 entries; strips must be 8-bit grey, 192 wide
    // and at least one 128-row frame tall.
    bool ok = image.fileBitDepth == 8 &&
              (cs.kind == ContentKind::Picture
                   ? (image.fileColourType == kPaletteFile && image.palette.size() == 768)
                   : (image.fileColourType == kGreyFile && image.width == uint32_t(kStripWidth) &&
                      image.height >= uint32_t(kStripFrameHeight)));
    if (!ok) {
      *why = path + ": not the kind of PNG this entry needs";
      return false;
    }
    SourcePicture p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.palette = std::move(image.palette);
    p.pixels = std::move(image.pixels);
    src->by_name[base] = std::move(p);
  }
  return true;
}

}  // namespace

bool content_write_contact_sheet(const std::string& dir, const std::vector<SheetFrame>& frames,
                                 const std::string& png, std::vector<SheetPlace>* places,
                                 std::string* why) {
  // Every frame is checked before any file is read, so a bad frame fails before any work is done.
  for (const SheetFrame& f : frames) {
    if (f.rgb.size() != size_t(kSheetFrameWidth) * kSheetFrameHeight * 3) {
      *why = "the frame '" + f.caption + "' is not a 320 x 200 RGB picture";
      return false;
    }
  }
  Sources src;
  if (!load_all(dir, &src, why)) return false;
  const int frame_rows = int((frames.size() + kFramesPerRow - 1) / kFramesPerRow);
  // Height allows for the sources, the frames heading (26), every frame row and an 8-pixel margin.
  Sheet s(kSheetWidth, kSourcesMaxHeight + 26 + frame_rows * 224 + 8);
  std::vector<SheetPlace> placed;
  int y = 8;
  y = section_logo(s, y, src);
  y = section_parade(s, y, src, parade_names());
  y = section_backgrounds(s, y, src);
  y = section_panoramas(s, y, src);
  y = section_levels(s, y, src);
  y = section_texts(s, y, src);
  y = section_strips(s, y, src);
  // With no frames, the frames heading is not drawn either.
  if (!frames.empty()) y = section_frames(s, y, frames, &placed);
  Sheet out(s.w, y + 8);
  // Rows are contiguous, so copying the first out.px.size() bytes keeps exactly the top y + 8
  // rows.
  std::copy(s.px.begin(), s.px.begin() + long(out.px.size()), out.px.begin());
  const PngView view{uint32_t(out.w), uint32_t(out.h), PngFormat::kRgb, out.px.data()};
  if (!pngWrite(png, view, {kContentPngLevel}, why)) return false;
  // Places are handed back only after the PNG has been written.
  if (places != nullptr) *places = std::move(placed);
  return true;
}
