/*
 * Builds the scene tests' content in code and the fixture that runs around each test. Picture
 * files are generated from a palette-byte function and a pixel function, both given a per-entry
 * seed, then gathered as named entries, written as compressed archives into temporary files and
 * opened again through Archive. SetUp makes the two warp grids, clears the stage and resets the
 * shared random, pulse and clock history; TearDown frees every scene before clearing the stage and
 * destroying the grids. frameHash and the LCG and dither helpers let tests predict screens without
 * going through the library's own code.
 */
#include "stage_fixture.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace scenetest {

namespace {

// Installed as stage.fatalExit, so a scene's fatal error becomes a SceneFailure carrying its
// message, which a test can expect with EXPECT_THROW.
[[noreturn]] void throwingFatalExit(const char* message) {
  throw SceneFailure(message);
}

// Writes the low 16 bits of v big-endian; for example, 320 becomes 0x01, 0x40. There is no bounds
// check, so the caller must have sized out.
void put16be(std::vector<uint8_t>& out, size_t at, int v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}

// Cage palettes rise with the colour number, more steeply for later components, and clamp at 255.
// Index 300 (colour 100, component 0) with seed 1 gives 100*2+9 = 209; index 301 gives 100*3+9 =
// 309, which clamps to 255.
uint8_t levelPaletteByte(int index, int seed) {
  const int colour = index / 3, component = index % 3;
  const int v = colour * (2 + component) + seed * 9;
  return uint8_t(v > 255 ? 255 : v);
}

// A grey ramp: all three components of colour c are c, so index 767 gives 255.
uint8_t greyPaletteByte(int index, int) {
  return uint8_t(index / 3);
}

// The uint8_t cast keeps only the low 8 bits, so the pattern wraps instead of saturating.
uint8_t backgroundPixel(int x, int y, int seed) {
  return uint8_t((x * 3 + y * 5 + seed * 17) ^ ((x * y) >> 3));
}

uint8_t logoPixel(int x, int y, int seed) {
  // A transparent border (index 0) around a patterned, never-zero inside.
  if (x < 4 || y < 4 || x >= 60 || y >= 60) return 0;
  // The modulo gives 0..254, so the inside is 1..255 and never collides with the transparent 0.
  return uint8_t(1 + (x * 7 + y * 13 + seed) % 255);
}

// Each pixel is the seed itself, which is how parade picture k becomes solid index
// kParadeIndexBase + k.
uint8_t solidPixel(int, int, int seed) {
  return uint8_t(seed);
}

uint8_t textPixel(int x, int y, int k) {
  return textLevel(x, y, k);
}

NamedEntry picture(const char* name, int w, int h, uint8_t (*paletteByte)(int, int),
                   uint8_t (*pixel)(int, int, int), int seed) {
  // Every picture built through this helper carries a full 256-colour palette.
  return {name, makePicture(w, h, 256, paletteByte, pixel, seed)};
}

}  // namespace

std::vector<uint8_t> makePicture(int width, int height, int paletteCount,
                                 uint8_t (*paletteByte)(int, int),
                                 uint8_t (*pixel)(int, int, int), int seed) {
  // With no palette, each pixel takes three bytes, all holding the same generator value.
  const size_t bpp = paletteCount == 0 ? 3 : 1;
  // The vector starts zeroed, so the header bytes not written below stay 0. A 64x64 picture with
  // 256 colours takes the header plus 768 palette bytes plus 4096 pixel bytes.
  std::vector<uint8_t> out(kHsiHeaderSize + size_t(paletteCount) * 3 + bpp * width * height);
  std::memcpy(out.data(), "mhwanh", 6);
  put16be(out, 6, 4);
  put16be(out, 8, width);
  put16be(out, 10, height);
  put16be(out, 12, paletteCount);
  size_t at = kHsiHeaderSize;
  for (int i = 0; i < paletteCount * 3; ++i) out[at++] = paletteByte(i, seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (size_t b = 0; b < bpp; ++b) out[at++] = pixel(x, y, seed);
  return out;
}

uint8_t variedPaletteByte(int index, int seed) {
  const int colour = index / 3, component = index % 3;
  // The result wraps mod 256, so neighbouring colours and components differ widely, and each seed
  // shifts the whole palette.
  return uint8_t(colour * (37 + 11 * seed) + component * 91 + seed * 53);
}

uint8_t stripLevel(int frame, int row, int column) {
  // For frame 40, column 0 holds 40 % 32 + 1 = 9 and column 1 holds 40 / 32 + 1 = 2, so frames up
  // to 1023 can be told apart from these two bytes.
  if (row == 0 && column == 0) return uint8_t(frame % 32 + 1);
  if (row == 0 && column == 1) return uint8_t(frame / 32 + 1);
  return uint8_t((frame * 3 + row / 4 + column / 6) % 32 + 1);
}

uint8_t textLevel(int x, int y, int k) {
  // The modulo gives 0..60, shifted to 1..61; at x = 0, y = 0, k = 1 the level is 8.
  return uint8_t((x + 3 * y + 7 * k) % 61 + 1);
}

uint8_t creditsLevel(int x, int y, int) {
  // Ranges 0..63 and is 0 wherever x and y share their low six bits, unlike the text levels.
  return uint8_t((x ^ y) % 64);
}

std::vector<uint8_t> stripBytes(int frames) {
  std::vector<uint8_t> out(size_t(frames) * scenes::kStripFrameBytes);
  for (int f = 0; f < frames; ++f) {
    uint8_t* frame = out.data() + size_t(f) * scenes::kStripFrameBytes;
    std::memset(frame, 0xEE, scenes::kStripHeaderBytes);  // never read
    uint8_t* rows = frame + scenes::kStripHeaderBytes;
    for (int r = 0; r < scenes::kStripRows; ++r)
      for (int c = 0; c < scenes::kStripRowBytes; ++c)
        rows[r * scenes::kStripRowBytes + c] = stripLevel(f, r, c);
  }
  return out;
}

std::vector<NamedEntry> pictureEntries() {
  std::vector<NamedEntry> e;
  e.push_back(picture("logo.raw", 64, 64, variedPaletteByte, logoPixel, 1));
  e.push_back(picture("logotaus.raw", 80, 48, variedPaletteByte, backgroundPixel, 2));
  static const char* parade[13] = {"boots.raw", "ankka.raw", "possu.raw", "pill1.raw",
                                   "maila.raw", "leipa.raw", "nyrkki.raw", "hattu.raw",
                                   "kello.raw", "pill2.raw", "lento.raw", "sormi.raw",
                                   "kukko.raw"};
  for (int k = 0; k < 13; ++k)
    e.push_back(picture(parade[k], 32, 32, variedPaletteByte, solidPixel, kParadeIndexBase + k));
  e.push_back(picture("tausta2.raw", 64, 64, variedPaletteByte, backgroundPixel, 3));
  e.push_back(picture("tausta3.raw", 64, 64, variedPaletteByte, backgroundPixel, 4));
  e.push_back(picture("cagepal2.raw", 16, 16, levelPaletteByte, backgroundPixel, 1));
  e.push_back(picture("tarnik3.raw", 128, 64, variedPaletteByte, backgroundPixel, 5));
  e.push_back(picture("tausta4.raw", 64, 64, variedPaletteByte, backgroundPixel, 6));
  e.push_back(picture("cagepal3.raw", 16, 16, levelPaletteByte, backgroundPixel, 2));
  e.push_back(picture("kosmuna.raw", 128, 64, variedPaletteByte, backgroundPixel, 7));
  e.push_back(picture("kalrodin.raw", 128, 64, variedPaletteByte, backgroundPixel, 8));
  e.push_back(picture("cagepal5.raw", 16, 16, levelPaletteByte, backgroundPixel, 3));
  e.push_back(picture("cagepal4.raw", 16, 16, levelPaletteByte, backgroundPixel, 4));
  e.push_back(picture("tausta5.raw", 64, 64, variedPaletteByte, backgroundPixel, 9));
  e.push_back(picture("cagepal.raw", 16, 16, levelPaletteByte, backgroundPixel, 5));
  e.push_back(picture("cagepal6.raw", 16, 16, levelPaletteByte, backgroundPixel, 6));
  for (int k = 0; k < 7; ++k) {
    const std::string name = "txt" + std::to_string(k + 1) + ".raw";
    e.push_back({name, makePicture(320, 200, 256, greyPaletteByte, textPixel, k)});
  }
  e.push_back(picture("cred1.raw", 320, 200, greyPaletteByte, creditsLevel, 0));
  return e;
}

std::vector<NamedEntry> stripEntries() {
  // The three strip entries have 72, 120 and 33 frames.
  return {{"velmor.dat", stripBytes(72)}, {"cage.dat", stripBytes(120)}, {"ukko.dat", stripBytes(33)}};
}

std::string writeArchive(const std::vector<NamedEntry>& entries, const std::string& tag,
                         bool corruptFirst) {
  // The process id together with this counter keeps each call's path distinct, within one run and
  // across parallel test processes.
  static int counter = 0;
  ArchiveWriter writer;
  for (const NamedEntry& entry : entries) {
    std::string why;
    if (!writer.add(entry.name, entry.bytes.data(), entry.bytes.size(), true, &why))
      throw std::runtime_error("cannot add " + entry.name + ": " + why);
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("scenes-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + tag +
       ".dat");
  std::vector<uint8_t> bytes = writer.bytes();
  // The first entry's data follows the 8-byte header; past its 2-byte zlib header lie the
  // compressed blocks.
  if (corruptFirst)
    for (size_t i = 8 + 4; i < 8 + 12 && i < bytes.size(); ++i) bytes[i] ^= 0xA5;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose runs even when the write fell short, so the file is closed before either failure
  // throws.
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

void StageTest::SetUp() {
  warp_create(grid1_, 320, 200);
  warp_create(grid2_, 320, 200);
  // The stage is reset to its defaults before the pointers are set, so nothing from an earlier
  // test survives.
  stage = SceneStage{};
  stage.grid1 = &grid1_;
  stage.grid2 = &grid2_;
  stage.screen = screen_.data();
  stage.fatalExit = throwingFatalExit;
  stage.musicPosition = 0;
  resetHistory();
}

void StageTest::TearDown() {
  // Free everything, loaded or not: a free of an unloaded scene releases nothing.
  for (auto scene : {sceneLogo, sceneParade, sceneFigurePanorama, sceneCage, sceneTextPanorama,
                     sceneTextWall, sceneFigureText, sceneCredits})
    scene(kSceneFree);
  // The stage is cleared before the grids are destroyed, so it never points at freed grids.
  stage = SceneStage{};
  warp_destroy(grid1_);
  warp_destroy(grid2_);
}

void StageTest::resetHistory() {
  // Tests that compare runs or predict random draws depend on this exact starting state: random
  // state 1, phase 0, tick 0, zoom 0.1.
  random_set_state(1);
  warp_set_pulse_phase(0.0f);
  stage.frameTick = 0;
  stage.logoZoom = 0.1f;
  stage.lightOffset = 0.0f;
}

void StageTest::openArchives(const std::vector<NamedEntry>& pictures,
                             const std::vector<NamedEntry>& strips, bool corruptFirstPicture,
                             bool corruptFirstStrip) {
  const std::string picturePath = writeArchive(pictures, "pictures", corruptFirstPicture);
  const std::string stripPath = writeArchive(strips, "strips", corruptFirstStrip);
  pictures_ = std::make_unique<Archive>();
  strips_ = std::make_unique<Archive>();
  std::string why;
  // A failing ASSERT here returns from openArchives only, so the calling test keeps running unless
  // it checks HasFatalFailure.
  ASSERT_EQ(pictures_->open(picturePath.c_str(), &why), 1) << why;
  ASSERT_EQ(strips_->open(stripPath.c_str(), &why), 1) << why;
  // The open files keep their data; the names can go.
  std::filesystem::remove(picturePath);
  std::filesystem::remove(stripPath);
  stage.pictureArchive = pictures_.get();
  stage.stripArchive = strips_.get();

  // The core's start-up: the text pictures and the credits picture, as views over their entries.
  textEntries_.clear();
  for (int k = 0; k < 7; ++k) {
    const std::string name = "txt" + std::to_string(k + 1) + ".raw";
    textEntries_.push_back(pictures_->readEntry(name.c_str()));
    // A missing text entry leaves textPictures_[k] as it was, so a test may build archives without
    // the text pictures.
    if (textEntries_.back()) textPictures_[k] = Image::fromHsi(textEntries_.back().data());
  }
  creditsEntry_ = pictures_->readEntry("cred1.raw");
  if (creditsEntry_) creditsPicture_ = Image::fromHsi(creditsEntry_.data());
  stage.textPictures = textPictures_;
  stage.creditsPicture = &creditsPicture_;
}

void StageTest::openDefaultArchives() {
  // The default content is built once per process and reused by every test that asks for it.
  static const std::vector<NamedEntry> pictures = pictureEntries();
  static const std::vector<NamedEntry> strips = stripEntries();
  openArchives(pictures, strips);
}

uint32_t StageTest::frameHash() const {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, screen_.data(), screen_.size());
  uint8_t palette[768] = {};
  // A missing palette is hashed as 768 zero bytes, the same as an all-black palette.
  if (stage.currentPalette != nullptr) std::memcpy(palette, stage.currentPalette, sizeof palette);
  crc = crc32(crc, palette, sizeof palette);
  return uint32_t(crc);
}

// For example, state 1 becomes 1103527590, and the draw is bits 16..30 of that value, 16838.
uint32_t lcgNext(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return (*state >> 16) & 0x7FFF;
}

uint32_t lcgAdvance(uint32_t state, uint32_t n) {
  // When n is 0, the state comes back unchanged.
  for (uint32_t i = 0; i < n; ++i) lcgNext(&state);
  return state;
}

std::vector<uint8_t> expectedDithered(const uint8_t* table, const uint8_t* col, const uint8_t* row,
                                      uint32_t stateBefore) {
  std::vector<uint8_t> out(64000);
  const uint8_t* noise = noiseTable();
  uint32_t state = stateBefore;
  for (int block = 0; block < 64000; block += 16) {
    // One draw serves each 16-pixel block, 4000 draws in all. Masking with 0xFF0 picks a window
    // start that is a multiple of 16 between 0 and 4080, so the noise index reaches at most 4095.
    const uint32_t window = lcgNext(&state) & 0xFF0;
    for (int i = 0; i < 16; ++i) {
      const int p = block + i;
      out[p] = table[row[p] * 256 + col[p] + noise[window + i]];
    }
  }
  return out;
}

}  // namespace scenetest
