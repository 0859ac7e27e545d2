// The shared steps: the echo blend against a byte-by-byte model of its carries, the strip frame
// choice and placement, and the text trail's picture, shake and reads past the picture's end.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "stage_fixture.h"

namespace {

using namespace scenetest;

// Byte-by-byte model of one word of the echo: each byte's sum takes the carry of the byte below;
// the carry out of the top byte is lost; the shift brings each byte's bit 0 into bit 7 of the byte
// below, which the mask clears, so every byte ends as its own low 8 bits halved.
void echoReference(uint8_t* dest, const uint8_t* source, int byteCount, uint32_t k) {
  for (int w = 0; w + 4 <= byteCount; w += 4) {
    uint32_t carry = 0;
    for (int b = 0; b < 4; ++b) {
      const uint32_t sum = dest[w + b] + k * source[w + b] + carry;
      carry = sum >> 8;
      dest[w + b] = uint8_t((sum & 0xFF) >> 1);
    }
  }
}

struct EchoCase {
  const char* what;
  uint32_t k;
  std::array<uint8_t, 8> dest, source, expected;
};

TEST(EchoBlend, WorkedExamples) {
  const EchoCase cases[] = {
      {"halves and adds the source", 2, {64, 48, 32, 16}, {1, 1, 1, 1}, {33, 25, 17, 9}},
      {"200 + 80 carries into the next byte and the mask clears it", 4, {200}, {20}, {12}},
      {"a carry ripples up through full bytes", 4, {255, 255, 255, 0}, {1}, {1}},
      {"the mask clears bits brought down from the byte above", 2, {1, 1, 1, 1}, {}, {}},
      {"a carry out of the top byte is lost, not passed to the next word", 2,
       {0, 0, 0, 200, 0, 0, 0, 0}, {0, 0, 0, 100}, {0, 0, 0, 72, 0, 0, 0, 0}},
      {"k times a top byte does not spill into the next word", 4, {}, {0, 0, 0, 192}, {}},
      {"bit 0 of the second word does not fall into the first", 2, {0, 0, 0, 0, 1}, {}, {}},
      {"second word alone", 4, {0, 0, 0, 0, 10, 20, 30, 40}, {0, 0, 0, 0, 1, 2, 3, 4},
       {0, 0, 0, 0, 7, 14, 21, 28}},
  };
  for (const EchoCase& c : cases) {
    std::array<uint8_t, 8> dest = c.dest;
    echoBlend(dest.data(), c.source.data(), 8, c.k);
    EXPECT_EQ(dest, c.expected) << c.what;
    // The same words one call at a time.
    std::array<uint8_t, 8> single = c.dest;
    echoBlend(single.data(), c.source.data(), 4, c.k);
    echoBlend(single.data() + 4, c.source.data() + 4, 4, c.k);
    EXPECT_EQ(single, c.expected) << c.what << " (word by word)";
  }
}

TEST(EchoBlend, EqualsTheByteModelOnRandomWords) {
  std::mt19937 rng(20240611);
  std::vector<uint8_t> dest(4200), source(4200), model(4200);
  for (uint32_t k : {2u, 4u, 1u, 3u}) {
    for (int trial = 0; trial < 300; ++trial) {
      const int count = 4 * int(1 + rng() % 1024);
      const int destOffset = int(rng() % 8), sourceOffset = int(rng() % 8);  // any alignment
      for (auto& b : dest) b = uint8_t(rng());
      for (auto& b : source) b = uint8_t(rng());
      model = dest;
      echoBlend(dest.data() + destOffset, source.data() + sourceOffset, count, k);
      echoReference(model.data() + destOffset, source.data() + sourceOffset, count, k);
      ASSERT_EQ(dest, model) << "k " << k << " count " << count << " offsets " << destOffset
                             << "/" << sourceOffset;
    }
  }
}

TEST(EchoBlend, ASteadySourceSettlesJustUnderKTimesItsValue) {
  // Levels small enough that no sum reaches 256: k = 2 up to 64, k = 4 up to 32.
  for (uint32_t k : {2u, 4u}) {
    const int maxLevel = k == 2 ? 64 : 32;
    std::vector<uint8_t> source(4 * maxLevel), dest(4 * maxLevel, 0);
    for (int i = 0; i < int(source.size()); ++i) source[i] = uint8_t(1 + i % maxLevel);
    for (int step = 0; step < 10; ++step) echoBlend(dest.data(), source.data(), int(dest.size()), k);
    for (size_t i = 0; i < dest.size(); ++i) EXPECT_EQ(dest[i], k * source[i] - 1) << "k " << k;
  }
}

TEST(EchoBlend, LeavesAPartialLastWordAlone) {
  uint8_t dest[8] = {10, 10, 10, 10, 10, 10, 10, 10};
  const uint8_t source[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  echoBlend(dest, source, 6, 2);
  const uint8_t expected[8] = {6, 6, 6, 6, 10, 10, 10, 10};
  EXPECT_EQ(0, std::memcmp(dest, expected, 8));
}

// The strip and text steps read the clock from the stage.
class BlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { stage = SceneStage{}; }
  void TearDown() override { stage = SceneStage{}; }

  // Which strip frame a fresh canvas shows after one step: frame f writes 2 x its levels, and its
  // first two bytes carry f % 32 + 1 and f / 32 + 1.
  static int frameShown(const Image& canvas) {
    const uint8_t* p = canvas.pixels + 16 * 224 + 16;
    return (p[0] / 2 - 1) + 32 * (p[1] / 2 - 1);
  }
};

TEST_F(BlocksTest, StripStepPlaysFrameTOver4ModuloTheFrameCount) {
  constexpr int kFrames = 5;
  const std::vector<uint8_t> strip = stripBytes(kFrames);
  const struct {
    uint32_t t;
    int frame;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {7, 1}, {19, 4}, {20, 0}, {24, 1},
               {0xFFFFFFFFu, 3}};
  for (const auto& c : cases) {
    Image canvas = Image::create(224, 160, 1, 0xFFFF);
    stage.frameTick = c.t;
    stripStep(canvas, strip.data(), kFrames);
    EXPECT_EQ(frameShown(canvas), c.frame) << "t " << c.t;
    Image::release(canvas);
  }
}

TEST_F(BlocksTest, StripStepFillsTheFrameAreaAndLeavesTheBorder) {
  constexpr int kFrames = 72;
  const std::vector<uint8_t> strip = stripBytes(kFrames);
  Image canvas = Image::create(224, 160, 1, 0xFFFF);
  stage.frameTick = 4 * 37 + 2;  // frame 37
  stripStep(canvas, strip.data(), kFrames);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 224; ++x) {
      const bool inside = x >= 16 && x < 208 && y >= 16 && y < 144;
      const int expected = inside ? 2 * stripLevel(37, y - 16, x - 16) : 0;
      ASSERT_EQ(canvas.pixels[y * 224 + x], expected) << "x " << x << " y " << y;
    }
  }
  // Later steps echo into the same area; the border stays 0 however the frames change.
  for (uint32_t t = 0; t < 400; t += 13) {
    stage.frameTick = t;
    stripStep(canvas, strip.data(), kFrames);
  }
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 224; ++x) {
      if (x < 16 || x >= 208 || y < 16 || y >= 144) {
        ASSERT_EQ(canvas.pixels[y * 224 + x], 0) << "x " << x << " y " << y;
      }
    }
  }
  Image::release(canvas);
}

class TextTrailTest : public BlocksTest {
 protected:
  void SetUp() override {
    BlocksTest::SetUp();
    // As the core holds them: views over entry buffers with their zero guards.
    const std::vector<NamedEntry> all = pictureEntries();
    for (int k = 0; k < 7; ++k) {
      const std::string name = "txt" + std::to_string(k + 1) + ".raw";
      for (const NamedEntry& e : all) {
        if (e.name != name) continue;
        entries_[k] = EntryBuffer::allocate(e.bytes.size());
        std::memcpy(entries_[k].data(), e.bytes.data(), e.bytes.size());
        pictures_[k] = Image::fromHsi(entries_[k].data());
      }
      ASSERT_NE(pictures_[k].pixels, nullptr);
    }
    stage.textPictures = pictures_;
    layer_ = Image::create(320, 200, 1, 0xFFFF);
  }
  void TearDown() override {
    Image::release(layer_);
    BlocksTest::TearDown();
  }

  EntryBuffer entries_[7];
  Image pictures_[7];
  Image layer_;
};

TEST_F(TextTrailTest, PicksThePictureAndShakesTheWindow) {
  // shake = 160 sin(t / 2) truncated toward zero (t = 7 gives -56, not -57).
  const struct {
    uint32_t t;
    int picture;
    int shake;
  } cases[] = {{0, 0, 0},  {1, 0, 76}, {3, 0, 159},  {4, 1, 145},  {7, 1, -56},
               {9, 2, -156}, {28, 0, 158}, {100, 4, -41}, {12345, 6, 106}};
  for (const auto& c : cases) {
    std::memset(layer_.pixels, 0, 64000);
    stage.frameTick = c.t;
    textTrail(layer_);
    // From a clear layer the echo leaves exactly the window: (0 + 2v) >> 1 = v.
    for (int i = 0; i < 64000; ++i) {
      const int at = 160 + c.shake + i;
      const int expected = at < 64000 ? textLevel(at % 320, at / 320, c.picture) : 0;
      ASSERT_EQ(layer_.pixels[i], expected) << "t " << c.t << " byte " << i;
    }
  }
}

TEST_F(TextTrailTest, ReadsPastThePictureEndYieldZeros) {
  stage.frameTick = 3;  // picture 0, window from byte 319: the last 319 bytes lie past the end
  textTrail(layer_);
  EXPECT_EQ(layer_.pixels[63680], textLevel(319, 199, 0));  // the picture's last byte
  for (int i = 63681; i < 64000; ++i) ASSERT_EQ(layer_.pixels[i], 0) << "byte " << i;
}

TEST_F(TextTrailTest, EarlierWindowsFadeByHalfEachFrame) {
  stage.frameTick = 0;
  textTrail(layer_);
  stage.frameTick = 4;  // picture 1, shake 145
  textTrail(layer_);
  for (int i = 0; i < 63000; i += 997) {
    const int first = textLevel((160 + i) % 320, (160 + i) / 320, 0);
    const int at = 160 + 145 + i;
    const int second = textLevel(at % 320, at / 320, 1);
    EXPECT_EQ(layer_.pixels[i], (first + 2 * second) >> 1) << "byte " << i;
  }
}

}  // namespace
