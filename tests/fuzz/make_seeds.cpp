// fuzz_seeds OUTDIR: writes the seed corpora of the fuzz harnesses, one folder per harness
// (OUTDIR/archive, picture, strip, module, gmconv). Every seed is made here by the project's own
// code: the archive writer, the picture writer, datatool's and the content generator's PNG
// writers, the show's content and music generators (cut down to a few bytes), gmconv, and the
// module builders of the sound and converter tests. The output is the same on every run.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content.h"
#include "gmconv_lib.h"
#include "image/image.h"
#include "kit_song.h"
#include "module_builder.h"
#include "module_builders.h"
#include "seed_song.h"
#include "res/res.h"

namespace fs = std::filesystem;

namespace {

std::string gOut;
int gFailures = 0;

void problem(const std::string& what) {
  std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
  ++gFailures;
}

void save(const std::string& harness, const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = fs::path(gOut) / harness;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) problem("cannot write " + (dir / name).string());
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// A scratch folder for the writers that take paths.
fs::path scratch(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("tavik-fuzz-seeds-" + std::to_string(getpid()));
  fs::create_directories(p);
  return p / name;
}

// ---- pictures --------------------------------------------------------------------------------

std::vector<uint8_t> hsiBytes(const Image& image) {
  const fs::path p = scratch("picture.raw");
  if (!Image::saveHsi(image, p.c_str())) problem("saveHsi failed");
  return readFile(p);
}

// A PNG as datatool writes it (libpng's default level), or as the content generator does (9).
std::vector<uint8_t> pngBytes(const PngView& png, int level = -1) {
  const fs::path p = scratch("picture.png");
  std::string why;
  if (!pngWrite(p.string(), png, {level}, &why)) problem(why);
  return readFile(p);
}

// Patterned pixels: index or level (x * a + y * b) mod m.
std::vector<uint8_t> pattern(int w, int h, int a, int b, int m, int bytesPerPixel) {
  std::vector<uint8_t> px(size_t(w) * h * bytesPerPixel);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bytesPerPixel; ++c)
        px[(size_t(y) * w + x) * bytesPerPixel + c] = uint8_t((x * a + y * b + 85 * c) % m);
  return px;
}

struct ShowContent {
  std::vector<uint8_t> stripFrame;  // one 192x128 frame of the first strip, grey levels
  PngImage picture;                 // the smallest palettised picture
};

// The content generator's own pictures and strips, written into a scratch folder and read back.
ShowContent showContent() {
  ShowContent c;
  const fs::path dir = scratch("content");
  fs::create_directories(dir);
  std::string why;
  if (!content_write_all(dir.string(), &why)) {
    problem("content: " + why);
    return c;
  }
  size_t smallest = SIZE_MAX;
  for (const ContentSource& s : content_sources()) {
    PngImage png;
    if (!pngRead((dir / s.file).string(), &png, &why)) {
      problem(why);
      continue;
    }
    if (s.kind == ContentKind::Strip && c.stripFrame.empty()) {
      c.stripFrame.assign(png.pixels.begin(), png.pixels.begin() + kStripWidth * kStripFrameHeight);
    } else if (s.kind == ContentKind::Picture && png.pixels.size() < smallest) {
      smallest = png.pixels.size();
      c.picture = png;
    }
  }
  return c;
}

void pictureSeeds(const ShowContent& content) {
  // Picture format: palettised with a short and a full palette, and RGB.
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[size_t(i)] = uint8_t(i * 7);
  std::vector<uint8_t> px = pattern(8, 4, 3, 5, 16, 1);
  save("picture", "indexed16.raw", hsiBytes(Image{8, 4, 1, 16, palette.data(), px.data()}));
  px = pattern(5, 3, 40, 90, 256, 1);
  save("picture", "indexed256.raw", hsiBytes(Image{5, 3, 1, 256, palette.data(), px.data()}));
  px = pattern(4, 4, 60, 20, 256, 3);
  save("picture", "rgb.raw", hsiBytes(Image{4, 4, 3, 0, nullptr, px.data()}));

  // PNG as datatool writes it (palette, RGB) and as the content generator writes it (grey).
  px = pattern(6, 5, 1, 2, 12, 1);
  save("picture", "indexed.png",
       pngBytes({6, 5, PngFormat::kIndexed, px.data(), palette.data(), 12}));
  px = pattern(7, 3, 30, 70, 256, 3);
  save("picture", "rgb.png", pngBytes({7, 3, PngFormat::kRgb, px.data()}));

  // A cut of a show picture: its top-left corner, as the picture format and as a PNG.
  const PngImage& shown = content.picture;
  if (!shown.pixels.empty() && shown.palette.size() == 768) {
    const int w = std::min(int(shown.width), 24), h = std::min(int(shown.height), 16);
    std::vector<uint8_t> corner(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      std::memcpy(&corner[size_t(y) * w], &shown.pixels[size_t(y) * shown.width], size_t(w));
    std::vector<uint8_t> pal = shown.palette;
    save("picture", "show-corner.raw",
         hsiBytes(Image{uint16_t(w), uint16_t(h), 1, 256, pal.data(), corner.data()}));
    save("picture", "show-corner.png",
         pngBytes({uint32_t(w), uint32_t(h), PngFormat::kIndexed, corner.data(), pal.data(), 256},
                  9));
  }
  // One frame of a show strip as a greyscale PNG: datatool's strip conversion accepts it.
  if (!content.stripFrame.empty()) {
    save("picture", "strip-frame.png",
         pngBytes({kStripWidth, kStripFrameHeight, PngFormat::kGrey, content.stripFrame.data()},
                  9));
  }
}

// ---- strips ----------------------------------------------------------------------------------

// The strip harness reads its first byte as (entry, frame count) and the rest as the entry.
void stripSeeds(const ShowContent& content) {
  constexpr size_t kFrameBytes = 24704;
  std::vector<uint8_t> frame(kFrameBytes, 0);
  if (content.stripFrame.size() == kFrameBytes - 128)
    std::memcpy(frame.data() + 128, content.stripFrame.data(), content.stripFrame.size());
  std::vector<uint8_t> one = {0};
  one.insert(one.end(), frame.begin(), frame.end());
  save("strip", "one-frame", one);
  std::vector<uint8_t> two = {5};  // velmor.dat, 2 frames
  two.insert(two.end(), frame.begin(), frame.end());
  for (size_t i = 128; i < kFrameBytes; ++i) frame[i] = uint8_t(i % 33);
  two.insert(two.end(), frame.begin(), frame.end());
  save("strip", "two-frames", two);
  std::vector<uint8_t> shortStrip = {10};  // ukko.dat, 3 frames asked, 1 given
  shortStrip.insert(shortStrip.end(), frame.begin(), frame.end());
  save("strip", "short", shortStrip);
}

// ---- archives --------------------------------------------------------------------------------

void archiveSeeds(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& module) {
  std::string why;
  ArchiveWriter empty;
  save("archive", "empty.dat", empty.bytes());

  ArchiveWriter mixed;
  const std::string text = "stored entries are streamed\n";
  if (!mixed.add("pal.raw", picture.data(), picture.size(), true, &why) ||
      !mixed.add("notes.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size(), false,
                 &why) ||
      !mixed.add("nothing.bin", nullptr, 0, true, &why) ||
      !mixed.add("song.gm", module.data(), module.size(), false, &why) ||
      !mixed.add("twelve.chars", module.data(), 40, true, &why))
    problem(why);
  save("archive", "mixed.dat", mixed.bytes());

  ArchiveWriter twice;
  if (!twice.add("same.raw", picture.data(), picture.size(), true, &why) ||
      !twice.add("same.raw", text.data() ? reinterpret_cast<const uint8_t*>(text.data()) : nullptr,
                 text.size(), false, &why))
    problem(why);
  save("archive", "same-name-twice.dat", twice.bytes());
}

// ---- modules ---------------------------------------------------------------------------------

std::vector<uint8_t> convert(const std::vector<uint8_t>& tracker, const char* what) {
  std::string warnings, error;
  std::vector<uint8_t> image = gmconvConvert(tracker.data(), tracker.size(), &warnings, &error);
  if (image.empty()) problem(std::string("gmconv refused the ") + what + ": " + error);
  return image;
}

std::vector<int8_t> wave(size_t n, int period, int amplitude) {
  std::vector<int8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = int8_t((int(i % period) * 2 * amplitude) / period - amplitude);
  return d;
}

std::vector<uint8_t> modSeed(bool fifteen) {
  ModSpec plan;
  plan.tag = fifteen ? "" : "M.K.";
  plan.orders = {0, 1, 0};
  plan.patternCount = 2;
  ModSampleSpec s;
  s.name = "saw";
  s.data = wave(64, 16, 100);
  s.loopStartWords = 0;
  s.loopLengthWords = 32;
  plan.samples = {s, s};
  plan.samples[1].finetune = 9;
  plan.samples[1].loopLengthWords = 1;
  const int periods[] = {428, 381, 339, 320};
  // Notes, and a few effects: arpeggio, slides, vibrato, volume, break, speed.
  const int effects[][2] = {{0, 0x37}, {1, 4}, {4, 0x46}, {0xA, 0x20}, {0xC, 40}, {0xF, 4}};
  for (int r = 0; r < 8; ++r)
    plan.cells.push_back({0, r * 4, r % 4, periods[r % 4], 1 + r % 2, effects[r % 6][0],
                          effects[r % 6][1]});
  plan.cells.push_back({1, 2, 1, 339, 2, 0xE, 0x60});
  plan.cells.push_back({1, 5, 1, 0, 0, 0xE, 0x62});
  plan.cells.push_back({1, 16, 0, 0, 0, 0xD, 0x10});
  return buildMod(plan);
}

std::vector<uint8_t> s3mSeed() {
  S3mSpec plan;
  plan.orders = {0, 1, 254, 0, 255};
  plan.patternCount = 2;
  S3mSampleSpec s;
  s.length = 64;
  for (int i = 0; i < 64; ++i) s.raw.push_back(uint8_t(128 + (i % 16) * 8 - 64));
  s.flags = 1;
  s.loopBegin = 0;
  s.loopEnd = 64;
  plan.samples = {s};
  const int commands[][2] = {{1, 3}, {4, 0x0F}, {5, 0x12}, {8, 0x44}, {19, 0xB1}, {2, 1}};
  for (int r = 0; r < 6; ++r)
    plan.cells.push_back({r / 4, (r * 7) % 64, r % 2, 0x40 + r, 1, 48, commands[r][0],
                          commands[r][1]});
  return buildS3m(plan);
}

std::vector<uint8_t> xmSeed() {
  XmSpec plan;
  plan.channels = 3;
  plan.orders = {0, 1};
  plan.patterns = {XmPatternSpec{16}, XmPatternSpec{8}};
  XmInstrumentSpec ins;
  XmSampleSpec a, b;
  for (int i = 0; i < 48; ++i) a.points.push_back(int16_t((i % 12) * 20 - 110));
  a.loopType = 2;
  a.loopStart = 8;
  a.loopLength = 32;
  for (int i = 0; i < 40; ++i) b.points.push_back(int16_t((i % 10) * 6000 - 27000));
  b.sixteenBit = true;
  b.loopType = 1;
  b.loopStart = 0;
  b.loopLength = 80;
  b.relativeNote = 12;
  ins.samples = {a, b};
  for (int k = 48; k < 96; ++k) ins.keyMap[size_t(k)] = 1;
  ins.volume.points = {{0, 64}, {10, 32}, {30, 48}, {60, 0}};
  ins.volume.sustain = 2;
  ins.volume.type = 3;
  ins.panning.points = {{0, 0}, {20, 64}};
  ins.panning.loopStart = 0;
  ins.panning.loopEnd = 1;
  ins.panning.type = 5;
  ins.fadeout = 512;
  ins.vibratoDepth = 4;
  ins.vibratoRate = 8;
  ins.vibratoSweep = 10;
  plan.instruments = {ins, ins};
  const int effects[][2] = {{0, 0x47}, {3, 0x10}, {0x10, 0x20}, {0x11, 0x0F}, {0x19, 0x18},
                            {0x14, 4},  {0x1B, 0x33}, {0x21, 0x15}};
  for (int r = 0; r < 8; ++r)
    plan.cells.push_back({r / 6, r * 2 % 16, r % 3, 40 + r * 3, 1 + r % 2, 0x10 + r * 6,
                          effects[r][0], effects[r][1]});
  plan.cells.push_back({1, 7, 0, 97, 0, 0, 0, 0});
  return buildXm(plan);
}

void moduleSeeds(std::vector<uint8_t>* firstImage) {
  // gmconv: a MOD of each layout, an S3M, an XM, and the show's song cut down.
  std::string songWhy;
  const std::vector<uint8_t> mod = modSeed(false), mod15 = modSeed(true), s3m = s3mSeed(),
                             xm = xmSeed(), song = seedSongExcerpt(&songWhy);
  save("gmconv", "four-channels.mod", mod);
  save("gmconv", "fifteen-instruments.mod", mod15);
  save("gmconv", "two-patterns.s3m", s3m);
  save("gmconv", "envelopes.xm", xm);
  if (song.empty()) problem(songWhy);
  if (!song.empty()) save("gmconv", "song-excerpt.xm", song);

  // Module images: what gmconv made of those, the kit's song with light cues, and images built
  // directly in each play mode with the parts only play mode 3 has.
  const std::vector<uint8_t> modImage = convert(mod, "MOD");
  save("module", "from-mod.gm", modImage);
  save("module", "from-s3m.gm", convert(s3m, "S3M"));
  save("module", "from-xm.gm", convert(xm, "XM"));
  if (!song.empty()) save("module", "song-excerpt.gm", convert(song, "song excerpt"));
  *firstImage = modImage;

  kittest::Song cues = kittest::Song::withSyncs({{80, 0, 2}, {64, 1, 5}, {96, 2, 9}});
  cues.positions = 3;
  save("module", "light-cues.gm", cues.build());

  using namespace soundtest;
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    TestSample sample = constantSample(48, 160, true);
    for (size_t i = 0; i < sample.data.size(); ++i) sample.data[i] = uint8_t(96 + (i % 12) * 6);
    sample.loopMode = mode == 3 ? 2 : 1;
    sample.loop2Type = mode == 3 ? 1 : 0;
    sample.loop2Start = 8;
    sample.loop2End = 40;
    TestModule m = simpleModule(mode, sample, 16);
    m.channels = 3;
    m.orders = {0, 0xFFFE, 0};
    TestInstrument& in = m.instruments[0];
    if (mode == 3) {
      in.keyMap = std::vector<uint8_t>(96, 0);
      in.volumeEnvelope = envelope({{0, 64}, {8, 20}, {20, 40}}, 1, 0, 2);
      in.panningEnvelope = envelope({{0, 0}, {16, 64}});
      in.fadeout = 2048;
      in.vibratoDepth = 6;
      in.vibratoRate = 20;
    }
    TestPattern& p = m.patterns[0];
    p.entries.resize(16);
    p.entries[0] = {{0, note(4, 0), 0, 64, -1, 0}, {1, note(4, 7), 0, -1, 4, 0x48}};
    p.entries[3] = {{2, note(5, 0), 0, 40, 1, 3}};
    p.entries[6] = {{0, kGmNoteRelease, -1, -1, -1, 0}, {1, -1, -1, -1, 30, 80}};
    p.entries[9] = {{2, note(3, 5), 0, -1, 0, 0x37}};
    p.entries[12] = {{1, note(4, 2), 0, 20, 2, 8}};
    save("module", "mode" + std::to_string(mode) + ".gm", m.build());
  }

  // Every command code in each play mode: pattern 0 with arguments, pattern 1 with argument 0
  // (the codes that repeat their last argument); flow commands come last in their pattern.
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    TestSample sample = constantSample(64, 128, true);
    for (size_t i = 0; i < sample.data.size(); ++i) sample.data[i] = uint8_t(64 + (i % 16) * 8);
    TestModule m = simpleModule(mode, sample, 48);
    // Fast rows (51 per second), so that the harness's short play reaches every one of them.
    m.speed = 2;
    m.tempo = 255;
    m.channels = 4;
    m.orders = {0, 1, 0};
    m.restart = 1;
    m.patterns.push_back(m.patterns[0]);
    for (int p = 0; p < 2; ++p) {
      TestPattern& pattern = m.patterns[size_t(p)];
      pattern.rows = 48;
      pattern.entries.assign(48, {});
      for (int code = 0; code < kGmCommandCount; ++code) {
        int row = code, arg = p == 0 ? 0x23 : 0;
        switch (code) {
          case 12: row = 47; arg = 2; break;            // jump to position 2 ...
          case 14: row = 47; arg = p == 0 ? 3 : 0; break;  // ... row 3 of it
          case 15: arg = 2; break;                      // speed
          case 16: arg = 240; break;                    // tempo
          case 19: row = 40; arg = 0; break;            // loop start ...
          case 26: arg = 2; break;                      // pattern delay
          case 29: arg = p == 0 ? 0x91 : 0; break;      // retrigger every tick, volume down
          case 30: arg = 64; break;                     // light cue
          default: break;
        }
        const int channel = code % 4;
        const bool withNote = code % 2 == 0 || code == 4 || code == 6 || code == 10;
        pattern.entries[size_t(row)].push_back(
            {channel, withNote ? note(3 + code % 3, code % 12) : -1, withNote ? 0 : -1,
             code % 5 == 0 ? 48 : -1, code, arg});
      }
      pattern.entries[42].push_back({1, -1, -1, -1, 19, 2});  // ... played twice more
      pattern.entries[43].push_back({2, kGmNoteRelease, -1, -1, -1, 0});
    }
    std::vector<uint8_t> image = m.build();
    const std::string name = "every-command-mode" + std::to_string(mode);
    save("module", name + ".gm", image);
    // The harness takes its play settings from the last byte, which relocation leaves alone when
    // it trails the image: cubic at 22050 Hz, sinc at 8000 Hz, cubic stopping at the song's end.
    const std::pair<const char*, uint8_t> variants[] = {
        {"-cubic", 0x01}, {"-sinc-8000", 0x41}, {"-stop-at-end", 0x81}};
    for (const auto& [suffix, settings] : variants) {
      image.push_back(settings);
      save("module", name + suffix + ".gm", image);
      image.pop_back();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
    return 2;
  }
  gOut = argv[1];
  const ShowContent content = showContent();
  pictureSeeds(content);
  stripSeeds(content);
  std::vector<uint8_t> module;
  moduleSeeds(&module);
  std::vector<uint8_t> palette(48, 9), pixels(32, 3);
  archiveSeeds(hsiBytes(Image{8, 4, 1, 16, palette.data(), pixels.data()}), module);
  std::error_code ec;
  fs::remove_all(scratch("").parent_path(), ec);
  return gFailures == 0 ? 0 : 1;
}
