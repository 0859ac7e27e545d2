// The image writer: delta coding, packed rows and the layout of the parts.
#include <gtest/gtest.h>

#include "gm_image.h"
#include "gm_model.h"

namespace {

TEST(GmconvWriter, DeltaCoding) {
  const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> cases = {
      {{128, 129, 128, 128}, {128, 1, 255, 0}},
      {{0, 255, 0, 1}, {0, 255, 1, 1}},
      {{}, {}},
      {{7}, {7}},
  };
  for (const auto& [pcm, stored] : cases) EXPECT_EQ(gmconv::gmDeltaEncode(pcm), stored);
}

TEST(GmconvWriter, PackedRows) {
  gmconv::Pattern p(3, 5);
  p.at(0, 0).note = 0x40;
  p.at(0, 0).instrument = 2;
  p.at(0, 4).volume = 0;           // a volume byte 0 is still written
  p.at(0, 4).command = 30;
  p.at(0, 4).argument = 80;
  p.at(2, 3).instrument = 7;       // instrument without note: note byte 255
  const std::vector<uint8_t> expect = {
      0x20, 0x40, 2, 0xC4, 0, 30, 80, 0,  // row 0
      0,                                  // row 1: empty
      0x23, 255, 7, 0,                    // row 2
  };
  EXPECT_EQ(gmconv::gmPackRows(p), expect);
}

TEST(GmconvWriter, LayoutWithOddSongLengthAndPresenceFields) {
  gmconv::Model m;
  m.playMode = 3;
  m.channelCount = 2;
  m.panning = {10, 250};
  m.orders = {0, 0, 0};  // odd: the instruments start at an odd offset, unpadded
  gmconv::Instrument a;
  gmconv::Sample s;
  s.pcm = {128, 129, 128, 128};
  a.samples = {s, gmconv::Sample{}};
  a.volumeEnvelope = gmconv::Envelope{1, 0, -1, {{0, 64}, {5, 0}}};
  gmconv::Instrument b;
  b.samples = {s};
  b.keyMap = std::array<uint8_t, kGmKeyMapSize>{};
  m.instruments = {a, b};
  m.patterns = {gmconv::Pattern(1, 2)};
  std::vector<uint8_t> bytes = gmconv::gmWrite(m);
  const size_t instrumentA = 76 + 2 * 4 + 3 * 2;
  const size_t instrumentB = instrumentA + 60 + 2 * 84 + 52;
  const size_t patterns = instrumentB + 60 + 84 + 96;
  const size_t data = patterns + 8 + 1;
  ASSERT_EQ(bytes.size(), data + 4 + 4);
  EXPECT_EQ(instrumentA % 2, 0u);
  EXPECT_EQ(bytes[instrumentA + 32], 2);          // sample count
  EXPECT_EQ(bytes[instrumentA + 40], 1);          // volume envelope present
  EXPECT_EQ(bytes[instrumentA + 36] | bytes[instrumentA + 44], 0);
  EXPECT_EQ(bytes[instrumentB + 36], 1);          // key map present
  EXPECT_EQ(bytes[patterns], 9);                  // record size 8 + one empty row
  EXPECT_EQ(bytes[data], 128);                    // delta-coded data, first sample
  EXPECT_EQ(bytes[data + 1], 1);
  EXPECT_EQ(bytes[data + 2], 255);
  Image img;
  std::string error;
  ASSERT_TRUE(parseImage(bytes, img, &error)) << error;
  EXPECT_EQ(img.instruments[0].samples[1].record.type, 0);  // no data, takes no bytes
  EXPECT_EQ(img.instruments[1].samples[0].pcm, s.pcm);
  EXPECT_EQ(img.instruments[0].volumeEnvelope->points[1].position, 5);
}

}  // namespace
