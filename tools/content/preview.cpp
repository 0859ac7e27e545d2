// Contact sheet: every source file the generator wrote, read back from its PNG, and the scenes'
// mixes simulated from them: the layers sampled without warps, echoed as the scenes echo them,
// mixed through a 256-colour blend table and shown through the square-law light curve.
#include <algorithm>
#include <cstdio>
#include <map>

#include "content.h"
#include "font.h"
#include "fileio/fileio.h"
#include "gen.h"
#include "wu.h"

namespace {

using namespace ct;

// RGB canvas the sections draw into, filled with one grey level (24 by default); put ignores
// coordinates outside it, so blits may run past the edges.
struct Sheet {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGB
  Sheet(int width, int height, uint8_t grey = 24) : w(width), h(height), px(size_t(width) * height * 3, grey) {}
  void put(int x, int y, const uint8_t* c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* d = &px[(size_t(y) * w + x) * 3];
    d[0] = c[0], d[1] = c[1], d[2] = c[2];
  }
};

// A source picture as the sheet draws it: palette indices (3 bytes an entry in `palette`) or grey
// levels, one byte a pixel.
struct SourcePicture {
  int width = 0, height = 0;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;
};

struct Source {
  SourcePicture png;
  const uint8_t* pal() const { return png.palette.data(); }
};

// Indexed picture drawn through its palette, each pixel as a scale x scale block; index 0 of
// pictures whose index 0 means "empty" shows a checkerboard.
void blit_indexed(Sheet& s, int x0, int y0, const SourcePicture& p, int scale, bool zero_empty = false) {
  // Each sheet pixel maps back to source pixel (x / scale, y / scale); at scale 2 a 256-wide
  // picture covers 512 sheet pixels.
  for (int y = 0; y < p.height * scale; ++y) {
    for (int x = 0; x < p.width * scale; ++x) {
      uint8_t v = p.pixels[size_t(y / scale) * p.width + x / scale];
      if (zero_empty && v == 0) {
        // Checker squares are 8 sheet pixels whatever the scale, alternating grey 90 and 60.
        uint8_t g = ((x / 8 + y / 8) & 1) ? 90 : 60;
        uint8_t c[3] = {g, g, g};
        s.put(x0 + x, y0 + y, c);
      } else {
        // Index v reads palette bytes v*3 to v*3+2, so the palette needs entries for every index
        // used.
        s.put(x0 + x, y0 + y, &p.palette[v * 3]);
      }
    }
  }
}

// 8-bit RGB picture (w x h) drawn at scale.
void blit_rgb(Sheet& s, int x0, int y0, int w, int h, const std::vector<uint8_t>& rgb, int scale) {
  for (int y = 0; y < h * scale; ++y)
    for (int x = 0; x < w * scale; ++x) s.put(x0 + x, y0 + y, &rgb[(size_t(y / scale) * w + x / scale) * 3]);
}

// A palette as 16 x 16 swatches of `cell` pixels.
void blit_palette(Sheet& s, int x0, int y0, const uint8_t* pal, int cell) {
  // Entry i sits at column i % 16 and row i / 16, so the block is 16 * cell pixels square and
  // reads 768 palette bytes.
  for (int i = 0; i < 256; ++i)
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) s.put(x0 + (i % 16) * cell + x, y0 + (i / 16) * cell + y, &pal[i * 3]);
}

// Draws text as antialiased capsule strokes, keeping the brighter of the existing component and
// 235 * coverage, so overlapping strokes never darken each other.
void label(Sheet& s, int x, int baseline, const std::string& text, double unit = 1.4) {
  TextStyle st;
  st.unit = unit;
  st.weight = 0.6;
  st.spacing = 1.2;
  std::vector<Stroke> strokes = layout_text(text, x, baseline, st);
  for (const Stroke& k : strokes) {
    // The stroke's bounding box is widened by its radius plus one pixel so the antialiased edge is
    // included.
    int xa = int(std::min(k.a.x, k.b.x) - k.r - 1), xb = int(std::max(k.a.x, k.b.x) + k.r + 1);
    int ya = int(std::min(k.a.y, k.b.y) - k.r - 1), yb = int(std::max(k.a.y, k.b.y) + k.r + 1);
    for (int y = ya; y <= yb; ++y) {
      for (int xx = xa; xx <= xb; ++xx) {
        if (xx < 0 || y < 0 || xx >= s.w || y >= s.h) continue;
        // Coverage is 1 where sd_capsule gives -0.5 or less at the pixel centre, 0 at 0.5 or more,
        // and linear between.
        double cov = dm::clamp01(0.5 - sd_capsule(Vec2{xx + 0.5, y + 0.5}, k.a, k.b, k.r, k.r));
        uint8_t* d = &s.px[(size_t(y) * s.w + xx) * 3];
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::max(double(d[c]), 235.0 * cov));
      }
    }
  }
}

// The light curve at rest: each component's top six bits squared, shown back at 8 bits.
uint8_t lit(uint8_t c) {
  // Worked example: c = 200 gives i = 50, level 2500 / 64 = 39, output 39 * 255 / 63 = 157; c =
  // 255 gives i = 63, level 62, output 250.
  int i = c >> 2;
  int level = (i * i) / 64;  // trunc(64 * (i / 64)^2)
  return uint8_t(level * 255 / 63);
}

// The show's random generator (15-bit results), for the grain of the dithered lookups.
struct ShowRandom {
  // Linear congruential step, with the result taken from bits 16 to 30 of the state; starting from
  // 1, every new instance repeats the same sequence.
  uint32_t state = 1;
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  }
};

// 320 x 200 mix of a row layer and a column layer through a table, with a grain of 0..grain-1
// added to the index in blocks of 16 pixels, shown through the light curve.
std::vector<uint8_t> composite(const MixTable& t, const std::vector<uint8_t>& rowl,
                               const std::vector<uint8_t>& coll, int grain, bool light = true) {
  // A fresh generator on each call, so a given grain value always yields the same grain.
  ShowRandom rnd;
  std::vector<uint8_t> noise(4096 + 64, 0);
  // Values are 0..grain-1; grain 1 makes every value 0, so that mix has no grain.
  for (int i = 0; i < 4096; ++i) noise[i] = uint8_t(rnd.next() % uint32_t(grain));
  std::vector<uint8_t> out(64000 * 3);
  // Each block of 16 pixels takes one random offset, a multiple of 16 up to 4080, so w + i stays
  // inside the 4096 drawn values.
  for (int k0 = 0; k0 < 64000; k0 += 16) {
    uint32_t w = rnd.next() & 0xFF0;
    for (int i = 0; i < 16; ++i) {
      int k = k0 + i;
      // The column value plus grain forms the low byte and the row value the high byte. For
      // example, coll 250, grain 9 and rowl 3 give 250 + 9 + 768 = 1027, so grain can carry into
      // the next row's entries.
      size_t idx = size_t(coll[k]) + noise[w + i] + size_t(rowl[k]) * 256;
      // Index 65536 and above, reachable only when rowl is 255 and the grain carries, uses entry
      // 0.
      uint8_t v = idx < 65536 ? t.index[idx] : 0;
      for (int c = 0; c < 3; ++c) out[k * 3 + c] = light ? lit(t.pal[v * 3 + c]) : t.pal[v * 3 + c];
    }
  }
  return out;
}

// Samples a picture over the 320 x 200 view the way an unwarped grid with spans (sx, sy)
// shows it: the view covers the middle sx by sy of the picture; outside it, 0.
std::vector<uint8_t> sample_view(const SourcePicture& p, double sx, double sy, double cx = 0, double cy = 0) {
  std::vector<uint8_t> out(64000, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Screen x in 0..319 maps to -1..1, then is scaled by sx and shifted by cx; -1..1 covers the
      // picture's full width. For example, sx 0.5 on a 256-wide picture shows columns 64 to 191.
      double mx = sx * (2.0 * x / 320.0 - 1.0) + cx, my = sy * (2.0 * y / 200.0 - 1.0) + cy;
      int u = int(dm::floor((mx + 1.0) * 0.5 * p.width)), v = int(dm::floor((my + 1.0) * 0.5 * p.height));
      // Spans above 1 reach past the picture's edges; those pixels stay 0.
      if (u < 0 || v < 0 || u >= p.width || v >= p.height) continue;
      out[y * 320 + x] = p.pixels[size_t(v) * p.width + u];
    }
  }
  return out;
}

// Perspective view of an equirectangular panorama (fov across the width), turned by yaw and
// pitch: the screen's right is increasing longitude, down is increasing latitude.
std::vector<uint8_t> panorama_view(const SourcePicture& p, double yaw, double pitch, double fov) {
  std::vector<uint8_t> out(64000);
  // k is the cotangent of half the field of view: with rx running from -1 to 1 at depth k, the
  // screen edges sit at plus and minus fov / 2.
  double k = 1.0 / (dm::sin(fov * 0.5) / dm::cos(fov * 0.5));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      double rx = (x - 160.0) / 160.0, ry = (y - 100.0) / 160.0 * 0.82 * 1.6, rz = k;
      // pitch about the horizontal axis, then yaw about the vertical one
      double cy = dm::cos(pitch), sy = dm::sin(pitch);
      double y2 = ry * cy - rz * sy, z2 = ry * sy + rz * cy;
      // Longitude 0 lands at the picture's middle column after the + 0.5 below, and fract wraps
      // any yaw into one turn.
      double lon = dm::atan2(rx, z2) + yaw;
      double lat = dm::atan(y2 / dm::sqrt(rx * rx + z2 * z2));
      int u = int(dm::floor(dm::fract(lon / dm::kTwoPi + 0.5) * p.width)) % p.width;
      // Latitude -pi/2..pi/2 maps onto rows 0..height; the min keeps the extreme value on the last
      // row.
      int v = std::min(p.height - 1, int(dm::floor((lat / dm::kPi + 0.5) * p.height)));
      out[y * 320 + x] = p.pixels[size_t(v) * p.width + u];
    }
  }
  return out;
}

// Word-wise echo: d := ((d + k * s) mod 2^32) >> 1, then AND 0x7F7F7F7F, on little-endian words.
void echo(uint8_t* d, const uint8_t* s, size_t n, uint32_t k) {
  // A trailing group of fewer than 4 bytes is left unchanged.
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t dw = uint32_t(d[i]) | uint32_t(d[i + 1]) << 8 | uint32_t(d[i + 2]) << 16 | uint32_t(d[i + 3]) << 24;
    uint32_t sw = uint32_t(s[i]) | uint32_t(s[i + 1]) << 8 | uint32_t(s[i + 2]) << 16 | uint32_t(s[i + 3]) << 24;
    // Sums can carry between bytes, and the shift moves each byte's low bit into the top bit of
    // the byte below; the mask clears those bits, leaving each byte in 0..127. For example, a zero
    // byte with source 0x20 and k 4 becomes 0x80 >> 1 = 0x40.
    dw = ((dw + k * sw) >> 1) & 0x7F7F7F7Fu;
    d[i] = uint8_t(dw), d[i + 1] = uint8_t(dw >> 8), d[i + 2] = uint8_t(dw >> 16), d[i + 3] = uint8_t(dw >> 24);
  }
}

// Canvas of 224 x 160 after playing a strip up to frame `upto` (4 echoes per frame).
std::vector<uint8_t> strip_canvas(const SourcePicture& strip, int upto) {
  std::vector<uint8_t> canvas(224 * 160, 0);
  int frames = strip.height / kStripFrameHeight;
  // Only steps from upto*4-40 to upto*4+3 are replayed, each frame lasting four steps. For
  // example, upto 20 replays t = 40 to 83, frames 10 to 20.
  for (int t = std::max(0, upto * 4 - 40); t <= upto * 4 + 3; ++t) {
    int f = (t >> 2) % frames;
    for (int r = 0; r < 128; ++r)
      echo(&canvas[16 + (16 + r) * 224], &strip.pixels[(size_t(f) * 128 + r) * 192], 192, 4);
  }
  return canvas;
}

// Text trail after frame t: the text pictures echoed at their swinging windows.
std::vector<uint8_t> text_trail(const std::vector<const SourcePicture*>& texts, int t_end,
                                std::vector<uint8_t> layer = std::vector<uint8_t>(64000, 0)) {
  // The text is copied into a buffer padded with 640 zero bytes. The window starts 160 + s bytes
  // in, with s in -160..160, so its 64000 bytes stay inside the buffer.
  std::vector<uint8_t> padded(64000 + 640, 0);
  for (int t = std::max(0, t_end - 40); t <= t_end; ++t) {
    // The picture changes every four steps, cycling through the seven texts.
    const SourcePicture& txt = *texts[size_t((t >> 2) % 7)];
    std::copy(txt.pixels.begin(), txt.pixels.end(), padded.begin());
    int s = int(160.0 * dm::sin(t * 0.5));
    echo(layer.data(), padded.data() + 160 + s, 64000, 2);
  }
  return layer;
}

// Canvas (224 x 160) seen through an unwarped grid with spans 0.8 x 0.6, as a 320 x 200 layer.
std::vector<uint8_t> canvas_view(const std::vector<uint8_t>& canvas) {
  SourcePicture p;
  p.width = 224, p.height = 160, p.pixels = canvas;
  // Spans 0.8 by 0.6 show columns 22 to 201 and rows 16 to 127 of the 224 x 160 canvas.
  return sample_view(p, 0.8, 0.6);
}

struct Sources {
  std::map<std::string, SourcePicture> by_name;
  // at() throws std::out_of_range for a name load_all did not store.
  const SourcePicture& operator[](const std::string& n) const { return by_name.at(n); }
};

// Each section draws downward from y and returns the y where the next section starts.
int section_logo(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "LOGO, LOGOTAUS AND THE LOGO SCENE'S MIX", 1.8);
  y += 26;
  blit_indexed(s, 10, y, src["logo"], 1, true);
  blit_palette(s, 530, y, src["logo"].palette.data(), 8);
  blit_indexed(s, 670, y, src["logotaus"], 1);
  blit_palette(s, 1080, y, src["logotaus"].palette.data(), 8);
  MixTable t = mix_table_overlay(src["logo"].palette.data(), src["logotaus"].palette.data(), 1.0f, 1.0f, 16);
  blit_palette(s, 1220, y, t.pal.data(), 8);
  for (int i = 0; i < 2; ++i) {
    // Two zooms: span 1.25 leaves zeros around the logo, and 0.3 shows a close-up of its middle.
    double z = i == 0 ? 1.25 : 0.3;
    std::vector<uint8_t> rowl = sample_view(src["logo"], z, z * 2.8);
    std::vector<uint8_t> coll = sample_view(src["logotaus"], 0.8, 0.8);
    blit_rgb(s, 10 + i * 330, y + 140, 320, 200, composite(t, rowl, coll, 1), 1);
  }
  return y + 350;
}

int section_parade(Sheet& s, int y, const Sources& src, const std::vector<std::string>& names) {
  label(s, 10, y + 16, "PARADE PICTURES (ONE PALETTE) AND BACKGROUNDS TAUSTA2, TAUSTA3", 1.8);
  y += 26;
  for (size_t i = 0; i < names.size(); ++i) {
    // Seven pictures a row at scale 2, in columns 266 apart and rows 214 apart.
    int x = 10 + int(i % 7) * 266, yy = y + int(i / 7) * 214;
    blit_indexed(s, x, yy, src[names[i]], 2, true);
    label(s, x, yy + 206, names[i]);
  }
  // The shared palette goes in the seventh column of the second row.
  blit_palette(s, 10 + 6 * 266, y + 214, src[names[0]].palette.data(), 12);
  y += 2 * 214 + 10;
  const char* bgs[2] = {"tausta2", "tausta3"};
  for (int b = 0; b < 2; ++b) {
    MixTable t = mix_table_overlay(src[names[0]].palette.data(), src[bgs[b]].palette.data(), 1.0f, 0.0f, 16);
    std::vector<uint8_t> coll = sample_view(src[bgs[b]], 0.7, 0.525);
    for (int i = 0; i < 3; ++i) {
      // Takes names 0, 2 and 4 over tausta2 and names 6, 8 and 10 over tausta3, wrapped by the
      // list's size.
      std::vector<uint8_t> rowl = sample_view(src[names[size_t(b * 3 + i) * 2 % names.size()]], 1.6, 1.28);
      blit_rgb(s, 10 + (b * 3 + i) * 330, y, 320, 200, composite(t, rowl, coll, b == 0 ? 1 : 32), 1);
    }
  }
  label(s, 10, y + 216, "MIXED AS IN THE PARADE: TAUSTA2 WITHOUT GRAIN, TAUSTA3 WITH GRAIN 0-31");
  return y + 226;
}

int section_backgrounds(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "BACKGROUNDS TAUSTA2 - TAUSTA5 WITH THEIR PALETTES", 1.8);
  y += 26;
  int x = 10, hmax = 0;
  for (const char* n : {"tausta2", "tausta3", "tausta4", "tausta5"}) {
    const SourcePicture& p = src[n];
    // Pictures wider than 400 are halved by taking every second pixel of every second row.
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
    // Height is the picture plus a 4-pixel gap and the palette block of 16 * 6 = 96.
    hmax = std::max(hmax, half.height + 4 + 96);
  }
  return y + hmax + 8;
}

int section_panoramas(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "PANORAMAS TARNIK3, KOSMUNA, KALRODIN (512 X 256) AND VIEWS INTO THEM", 1.8);
  y += 26;
  const char* pans[3] = {"tarnik3", "kosmuna", "kalrodin"};
  for (int i = 0; i < 3; ++i) {
    int yy = y + i * 266;
    const SourcePicture& p = src[pans[i]];
    blit_indexed(s, 10, yy, p, 1);
    blit_palette(s, 530, yy, p.palette.data(), 8);
    // Views: level, down, up
    double pitches[3] = {0.0, -0.9, 0.9};
    for (int v = 0; v < 3; ++v) {
      // Yaws of 1.0, 3.1 and 5.2 spread the three views around the panorama, each with a field of
      // view of 2.0.
      std::vector<uint8_t> idx = panorama_view(p, 1.0 + v * 2.1, pitches[v], 2.0);
      std::vector<uint8_t> rgb(64000 * 3);
      for (int k = 0; k < 64000; ++k)
        for (int c = 0; c < 3; ++c) rgb[k * 3 + c] = p.palette[idx[k] * 3 + c];
      // half size
      std::vector<uint8_t> half(160 * 100 * 3);
      // Half size by taking every second pixel of every second row.
      for (int yy2 = 0; yy2 < 100; ++yy2)
        for (int xx = 0; xx < 160; ++xx)
          for (int c = 0; c < 3; ++c) half[(yy2 * 160 + xx) * 3 + c] = rgb[((yy2 * 2) * 320 + xx * 2) * 3 + c];
      blit_rgb(s, 670 + v * 170, yy, 160, 100, half, 1);
    }
    label(s, 670, yy + 120, pans[i]);
  }
  return y + 3 * 266;
}

int section_levels(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "LEVEL PALETTES: ENTRIES, THEN LEVELS 0-127 AS A STRIP", 1.8);
  y += 26;
  const char* pals[6] = {"cagepal", "cagepal2", "cagepal3", "cagepal4", "cagepal5", "cagepal6"};
  for (int i = 0; i < 6; ++i) {
    int x = 10 + i * 220;
    blit_palette(s, x, y, src[pals[i]].palette.data(), 8);
    // Entries 0 to 127 are drawn one pixel wide and 16 high, forming the level strip.
    for (int l = 0; l < 128; ++l)
      for (int yy = 0; yy < 16; ++yy) s.put(x + l, y + 132 + yy, &src[pals[i]].palette[l * 3]);
    label(s, x, y + 166, pals[i]);
  }
  return y + 176;
}

int section_texts(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "TEXT SCREENS TXT1 - TXT7 (AT REST, LEVELS AS GREY) AND CRED1 THROUGH CAGEPAL6", 1.8);
  y += 26;
  for (int k = 0; k < 7; ++k) {
    const SourcePicture& p = src["txt" + std::to_string(k + 1)];
    std::vector<uint8_t> rgb(64000 * 3, 0);
    for (int i = 0; i < 64000; ++i) {
      // Shown from the same 160-byte offset text_trail uses when its swing is 0.
      int j = i + 160;
      uint8_t v = j < 64000 ? p.pixels[j] : 0;
      // Levels are multiplied by four and capped at 255, e.g. level 40 shows as 160.
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(std::min(255, v * 4));
    }
    blit_rgb(s, 10 + (k % 4) * 330, y + (k / 4) * 210, 320, 200, rgb, 1);
  }
  // Credits after settling, with grain, through their palette.
  const SourcePicture& cred = src["cred1"];
  std::vector<uint8_t> canvas(64000, 0);
  // Starting from black, each echo with k 2 moves a byte halfway toward twice its source value,
  // before the mask; ten steps are replayed.
  for (int f = 0; f < 10; ++f) echo(canvas.data(), cred.pixels.data(), 64000, 2);
  ShowRandom rnd;
  std::vector<uint8_t> noise(4096);
  for (int i = 0; i < 4096; ++i) noise[i] = uint8_t(rnd.next() % 16);
  std::vector<uint8_t> rgb(64000 * 3);
  for (int p = 0; p < 64000; p += 16) {
    // Offsets are multiples of 32 up to 4064, so r + k stays inside the 4096 grain values.
    uint32_t r = rnd.next() & 0xFE0;
    for (int k = 0; k < 16; ++k) {
      // The sum wraps at 256, so grain added near the top index lands on low palette entries.
      uint8_t v = uint8_t(canvas[p + k] + noise[r + k]);
      for (int c = 0; c < 3; ++c) rgb[(p + k) * 3 + c] = lit(src["cagepal6"].palette[v * 3 + c]);
    }
  }
  blit_rgb(s, 10 + 3 * 330, y + 210, 320, 200, rgb, 1);
  return y + 420;
}

int section_strips(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "STRIPS VELMOR, CAGE, UKKO: FRAMES AS ECHOED CANVASES THROUGH THEIR PALETTES", 1.8);
  y += 26;
  const char* strips[3] = {"velmor", "cage", "ukko"};
  const char* pals[3] = {"cagepal2", "cagepal3", "cagepal"};
  for (int i = 0; i < 3; ++i) {
    const SourcePicture& st = src[strips[i]];
    int frames = st.height / kStripFrameHeight;
    for (int k = 0; k < 6; ++k) {
      // Six frames spread evenly over the strip, e.g. frames 0, 4, 8, 12, 16 and 20 for a 24-frame
      // strip.
      std::vector<uint8_t> canvas = strip_canvas(st, k * frames / 6);
      std::vector<uint8_t> rgb(224 * 160 * 3);
      for (int p = 0; p < 224 * 160; ++p)
        for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = src[pals[i]].palette[canvas[p] * 3 + c];
      blit_rgb(s, 10 + k * 230, y + i * 170, 224, 160, rgb, 1);
    }
  }
  return y + 3 * 170;
}

int section_scenes(Sheet& s, int y, const Sources& src) {
  label(s, 10, y + 16, "SCENES AS MIXED (NO WARPS): FIGURE PANORAMA, CAGE, TEXT PANORAMA X2, TEXT WALL, FIGURE AND TEXT", 1.8);
  y += 26;
  std::vector<const SourcePicture*> texts;
  for (int k = 0; k < 7; ++k) texts.push_back(&src["txt" + std::to_string(k + 1)]);
  int slot = 0;
  // Slots fill four across, 330 apart, with rows 210 apart.
  auto place = [&](const std::vector<uint8_t>& rgb) {
    blit_rgb(s, 10 + (slot % 4) * 330, y + (slot / 4) * 210, 320, 200, rgb, 1);
    ++slot;
  };
  {
    MixTable t = mix_table_blend(src["tarnik3"].palette.data(), src["cagepal2"].palette.data(), 0.6f, 0.9f);
    // The row layer is the panorama view and the column layer the echoed strip canvas; grain 1
    // adds nothing.
    place(composite(t, panorama_view(src["tarnik3"], 2.0, -0.3, 2.7), canvas_view(strip_canvas(src["velmor"], 20)), 1));
  }
  {
    MixTable t = mix_table_blend(src["tausta4"].palette.data(), src["cagepal3"].palette.data(), 0.4f, 1.0f);
    place(composite(t, sample_view(src["tausta4"], 0.5, 0.4), canvas_view(strip_canvas(src["cage"], 30)), 1));
  }
  {
    MixTable t = mix_table_blend(src["kosmuna"].palette.data(), src["cagepal5"].palette.data(), 0.8f, 0.3f);
    // The column layer is a 41-step text trail, with grain 0..15.
    place(composite(t, panorama_view(src["kosmuna"], 0.5, -0.2, 2.0), text_trail(texts, 200), 16));
  }
  {
    MixTable t = mix_table_blend(src["kalrodin"].palette.data(), src["cagepal5"].palette.data(), 0.8f, 0.4f);
    place(composite(t, panorama_view(src["kalrodin"], 3.0, 0.15, 2.0), text_trail(texts, 300), 16));
  }
  {
    MixTable t = mix_table_blend(src["tausta4"].palette.data(), src["cagepal4"].palette.data(), 0.4f, 0.7f);
    place(composite(t, sample_view(src["tausta4"], 0.5, 0.4), text_trail(texts, 400), 24));
  }
  {
    MixTable t = mix_table_blend(src["tausta5"].palette.data(), src["cagepal"].palette.data(), 0.4f, 1.0f);
    // The figure is warped afresh every frame, then the current text window is echoed into it
    // once: no trail builds up.
    std::vector<uint8_t> col = canvas_view(strip_canvas(src["ukko"], 10));
    std::vector<uint8_t> padded(64000 + 640, 0);
    // when 500 selects texts[(500 >> 2) % 7] = texts[125 % 7] = texts[6], with swing 160 *
    // sin(250).
    int when = 500;
    const SourcePicture& txt = *texts[size_t((when >> 2) % 7)];
    std::copy(txt.pixels.begin(), txt.pixels.end(), padded.begin());
    echo(col.data(), padded.data() + 160 + int(160.0 * dm::sin(when * 0.5)), 64000, 2);
    place(composite(t, sample_view(src["tausta5"], 0.5, 0.4), col, 1));
  }
  return y + 2 * 210;
}

bool load_all(const std::string& dir, Sources* src, std::string* why) {
  for (const ContentSource& cs : content_sources()) {
    // An empty dir leaves the bare file name; a slash is added only when dir does not already end
    // in one.
    std::string path = dir.empty() ? cs.file : (dir.back() == '/' ? dir + cs.file : dir + "/" + cs.file);
    PngImage image;
    if (!pngRead(path, &image, why)) return false;
    // Drops the last four characters, e.g. "logo.png" is stored under "logo", the key the sections
    // look up.
    std::string base = cs.file.substr(0, cs.file.size() - 4);
    // Picture entries must be indexed with a full 768-byte palette; other entries must be grey at
    // the strip width.
    bool ok = cs.kind == ContentKind::Picture
                  ? (image.format == PngFormat::kIndexed && image.palette.size() == 768)
                  : (image.format == PngFormat::kGrey && image.width == uint32_t(kStripWidth));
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

bool content_write_contact_sheet(const std::string& dir, const std::string& png, std::string* why) {
  Sources src;
  if (!load_all(dir, &src, why)) return false;
  const std::vector<std::string>& parade = parade_names();
  // The sheet is sized for every section; only the rows actually used, plus an 8-pixel margin, are
  // written out.
  Sheet s(2000, 4300);
  int y = 8;
  y = section_logo(s, y, src);
  y = section_parade(s, y, src, parade);
  y = section_backgrounds(s, y, src);
  y = section_panoramas(s, y, src);
  y = section_levels(s, y, src);
  y = section_texts(s, y, src);
  y = section_strips(s, y, src);
  y = section_scenes(s, y, src);
  Sheet out(s.w, std::min(s.h, y + 8));
  // Rows are contiguous, so the used rows are exactly the first out.px.size() bytes of the tall
  // sheet.
  std::copy(s.px.begin(), s.px.begin() + long(out.px.size()), out.px.begin());
  const PngView view{uint32_t(out.w), uint32_t(out.h), PngFormat::kRgb, out.px.data()};
  return pngWrite(png, view, {kContentPngLevel}, why);
}
