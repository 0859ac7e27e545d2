// Damaged images by the thousand: random byte changes anywhere in a module that uses every part
// and every command. Each one is either refused (untouched, with a reason) or plays, with the
// position staying inside the song. Run under the sanitizers, this is what proves that no count,
// offset or pattern byte is used before it is checked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "module_builder.h"
#include "music/music.h"

using namespace soundtest;

namespace {

TestModule richModule(uint32_t mode) {
  TestModule m;
  m.playMode = mode;
  m.flags = mode == 3 ? 8 : 0;
  m.channels = 4;
  m.speed = 3;
  m.orders = {0, 0xFFFE, 1, 0, 0xFFFF};
  TestInstrument a;
  TestSample s;
  for (int k = 0; k < 300; ++k) s.data.push_back(uint8_t(128 + 100 * ((k / 7) % 2 ? 1 : -1)));
  s.loopMode = 2;
  s.loop1Type = 1;
  s.loop1Start = 10;
  s.loop1End = 200;
  s.loop2Type = 2;
  s.loop2Start = 100;
  s.loop2End = 300;
  s.rateOrRelNote = mode == 2 ? 8363 : 0;
  a.samples = {s, constantSample(40, 200, false)};
  a.keyMap = std::vector<uint8_t>(96, 1);
  a.volumeEnvelope = envelope({{0, 64}, {5, 20}, {9, 40}}, 1, 0, 2);
  a.panningEnvelope = envelope({{0, 0}, {4, 64}}, -1, 0, 1);
  a.fadeout = 3000;
  a.vibratoDepth = 5;
  a.vibratoRate = 30;
  a.vibratoSweep = 3;
  m.instruments = {a, a};
  TestPattern p0, p1;
  p0.rows = 16;
  p1.rows = 8;
  // every command code once, with a note every other row
  for (int r = 0; r < 16; ++r) {
    std::vector<TestEntry> row;
    for (int ch = 0; ch < 4; ++ch) {
      const int code = (r * 4 + ch) % kGmCommandCount;
      if (code == 12 || code == 14 || code == 15) continue;  // keep the song long enough to play
      TestEntry e{ch, (r + ch) % 2 ? note(3 + ch % 3, (r * 5) % 12) : -1, (r + ch) % 2 ? ch % 2 : -1,
                  r % 3 == 0 ? 40 + ch : -1, code, (r * 37 + ch * 11) & 255};
      row.push_back(e);
    }
    p0.entries.push_back(row);
  }
  p1.entries = {{TestEntry{0, kGmNoteRelease}, TestEntry{1, note(4, 0), 1, 0x65, 19, 0}},
                {TestEntry{1, -1, -1, -1, 19, 2}}};
  m.patterns = {p0, p1};
  return m;
}

class Mutations : public testing::TestWithParam<uint32_t> {};

TEST_P(Mutations, RefusedOrPlayedInsideTheSong) {
  const std::vector<uint8_t> base = richModule(GetParam()).build();
  std::mt19937 random(1234 + GetParam());
  int accepted = 0, refused = 0;
  std::vector<int16_t> out(2 * 2000);
  for (int trial = 0; trial < 1500; ++trial) {
    std::vector<uint8_t> bytes = base;
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = uint8_t(random()); break;
        case 1: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
        default: bytes[at] = uint8_t(random() % 2 ? 0xFF : 0x00); break;
      }
    }
    if (random() % 10 == 0) bytes.resize(random() % bytes.size());
    bytes.shrink_to_fit();
    const std::vector<uint8_t> original = bytes;
    ModuleImage m;
    std::string why;
    if (moduleRelocate(&m, bytes.data(), bytes.size(), &why) != 0) {
      ++refused;
      ASSERT_NE(why, "");
      ASSERT_EQ(bytes, original);
      continue;
    }
    ++accepted;
    const GmHeader* h = module_header(&m);
    std::unique_ptr<Mixer, MixerDeleter> mixer(
        mixer_create(22050, h->channelCount, MixerInterpolation(trial % 3)));
    ASSERT_NE(mixer, nullptr);
    std::unique_ptr<Player, PlayerDeleter> player(player_create(&m, mixer.get()));
    ASSERT_NE(player, nullptr);
    player_set_stop_at_end(player.get(), true);
    for (int piece = 0; piece < 20 && !player_ended(player.get()); ++piece) {
      player_render(player.get(), out.data(), 2000);
      MusicInfo info;
      player_get_info(player.get(), &info);
      ASSERT_LT(uint32_t(info.position), +h->songLength);
      ASSERT_LT(uint32_t(info.pattern), +h->patternCount);
      ASSERT_LT(uint32_t(info.row), +module_pattern(&m, info.pattern)->rowCount);
    }
    player.reset();
    ASSERT_EQ(moduleRelease(&m), 0);
  }
  // both outcomes must really occur, or the mutations test nothing
  RecordProperty("accepted", accepted);
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

INSTANTIATE_TEST_SUITE_P(PlayModes, Mutations, testing::Values(1u, 2u, 3u));

// A long order list of long patterns: the player keeps a bit for every row of the list for
// stop-at-end. Counted in 32 bits, 4,194,305 entries of a 1024-row pattern wrap round to 1024
// rows and the player would write far past its flags; a list beyond kMaxSongRows rows is refused,
// one at the limit plays on from entry to entry.
TEST(LongOrderLists, AreRefusedBeyondTheRowLimitAndPlayUpToIt) {
  struct Case {
    uint32_t entries;
    bool accepted;
  };
  constexpr uint32_t kAtLimit = uint32_t(kMaxSongRows / 1024);
  for (const Case c : {Case{kAtLimit, true}, Case{kAtLimit + 1, false}, Case{4194305u, false}}) {
    SCOPED_TRACE(c.entries);
    TestModule m = simpleModule(1, constantSample(64, 200, true), 1024);
    m.speed = 1;
    m.tempo = 255;
    m.orders.assign(c.entries, 0);
    LoadedModule loaded(m.build());
    ASSERT_EQ(loaded.code(), 0);
    std::unique_ptr<Mixer, MixerDeleter> mixer(mixer_create(8000, 4, MixerInterpolation::kLinear));
    std::string reason;
    std::unique_ptr<Player, PlayerDeleter> player(
        player_create(loaded.image(), mixer.get(), &reason));
    if (!c.accepted) {
      EXPECT_EQ(player, nullptr);
      EXPECT_EQ(reason, "song too long");
      continue;
    }
    ASSERT_NE(player, nullptr);
    player_set_stop_at_end(player.get(), true);
    std::vector<int16_t> out(2 * 4096);
    for (int piece = 0; piece < 50; ++piece) player_render(player.get(), out.data(), 4096);
    MusicInfo info{};
    player_get_info(player.get(), &info);
    EXPECT_FALSE(player_ended(player.get()));
    EXPECT_GE(info.position, 2);  // 78 frames a row: about 2,600 rows
  }
}

}  // namespace
