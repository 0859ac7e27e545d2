// Test content for the scenes, built in code: small pictures, strips of the real frame counts, text
// and credits pictures, packed into two archives in a temporary directory; and a fixture that sets
// up the stage (grids, screen, music position, a fatal exit that throws) around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenes/scene_private.h"

namespace scenetest {

// What the test's fatal exit throws, carrying the message.
struct SceneFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NamedEntry {
  std::string name;
  std::vector<uint8_t> bytes;
};

// A picture file: 32-byte header ("mhwanh", version, big-endian sizes), palette, pixels.
std::vector<uint8_t> makePicture(int width, int height, int paletteCount,
                                 uint8_t (*paletteByte)(int index, int seed),
                                 uint8_t (*pixel)(int x, int y, int seed), int seed);

// Palette byte i (colour i / 3, component i % 3) of the varied palettes used in the tests.
uint8_t variedPaletteByte(int index, int seed);
// Level of strip frame f at row r, column c: 1..32. Row 0 carries the frame number in its first
// two bytes (f % 32 + 1, f / 32 + 1) so that a canvas shows which frame was played.
uint8_t stripLevel(int frame, int row, int column);
// Text picture k (0..6) pixel: a level 1..61, never 0, different for each picture.
uint8_t textLevel(int x, int y, int k);
uint8_t creditsLevel(int x, int y, int seed);
// Parade picture k is solid index 16 + k.
constexpr int kParadeIndexBase = 16;

// The default content of both archives.
std::vector<NamedEntry> pictureEntries();  // tavik1.dat
std::vector<NamedEntry> stripEntries();    // tavik2.dat
std::vector<uint8_t> stripBytes(int frames);

// Writes the entries as a compressed archive into a fresh temporary file; returns its path. With
// corruptFirst, bytes inside the first entry's compressed stream are overwritten.
std::string writeArchive(const std::vector<NamedEntry>& entries, const std::string& tag,
                         bool corruptFirst = false);

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the given archives (default content when not given) and reads the text and credits
  // pictures from the picture archive, as the core does at start-up.
  void openArchives(const std::vector<NamedEntry>& pictures, const std::vector<NamedEntry>& strips,
                    bool corruptFirstPicture = false, bool corruptFirstStrip = false);
  void openDefaultArchives();
  // Restarts the program-wide history: random state 1, pulse phase 0, clock at 0.
  void resetHistory();

  // CRC-32 of the screen and the current palette (768 bytes; zeros when none).
  uint32_t frameHash() const;

  std::unique_ptr<Archive> pictures_;
  std::unique_ptr<Archive> strips_;
  std::vector<EntryBuffer> textEntries_;
  Image textPictures_[7];
  EntryBuffer creditsEntry_;
  Image creditsPicture_;
  WarpGrid grid1_;
  WarpGrid grid2_;
  std::vector<uint8_t> screen_ = std::vector<uint8_t>(64000);
};

// The random generator, stepped outside the library: the state after n draws from `state`.
uint32_t lcgAdvance(uint32_t state, uint32_t n);
// One draw: advances *state and returns the 15-bit result.
uint32_t lcgNext(uint32_t* state);

// Expected screen of a dithered lookup computed from its operands and the random state before it.
std::vector<uint8_t> expectedDithered(const uint8_t* table, const uint8_t* col, const uint8_t* row,
                                      uint32_t stateBefore);

}  // namespace scenetest
