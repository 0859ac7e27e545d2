// The virtual clock: exactly 70 retraces per second of audio, rows and sync commands delivered
// at their frames, the same bytes on every run, fast-forward that keeps the player's state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit_song.h"
#include "kit_choice.h"
#include "soundkit/soundkit.h"

namespace {

using kittest::LoadedSong;
using kittest::Song;

// What the callbacks saw; the callbacks take no user pointer.
std::vector<char> gOrder;
// One record per sync callback: the callback's arguments plus what the kit showed at that moment,
// so a test can check both when the sync came and that the music information had already moved to
// its row.
struct SyncSeen {
  unsigned value, position, row;
  // soundRetraces() as read inside the callback; SyncCallbackArrivesAtItsRowWithItsValue compares
  // it with retracesUpTo of the row's first frame.
  uint32_t retracesBefore;
  MusicInfo info;
};
std::vector<SyncSeen> gSyncs;
// onSync reads the music information through this handle, so every test that sets a sync callback
// first stores musicPlay's handle here.
MusicHandle gHandle = 0;

// Each retrace callback appends one letter, so with all three given gOrder grows by "pai" per
// retrace, in the order the kit called them.
void onPre() {
  gOrder.push_back('p');
}
void onAt() {
  gOrder.push_back('a');
}
void onIn() {
  gOrder.push_back('i');
}
void onSync(unsigned value, unsigned position, unsigned row) {
  SyncSeen s{value, position, row, soundRetraces(), {}};
  musicGetInfo(gHandle, &s.info);
  gSyncs.push_back(s);
}

class VirtualClock : public ::testing::Test {
 protected:
  // The clock is chosen before defaults and init because soundUseClock is refused with
  // kSoundTimerRunning once the kit is initialised. A failed ASSERT here returns only from start;
  // the test itself goes on.
  void start(int rate) {
    gOrder.clear();
    gSyncs.clear();
    ASSERT_EQ(soundUseClock(kittest::virtualClock()), kSoundOk);
    ASSERT_EQ(soundSetDefaults(), kSoundOk);
    soundSettings()->mixingRate = rate;
    ASSERT_EQ(soundInit(), kSoundOk);
  }
  void TearDown() override {
    // soundClose comes first so the switch back to the real-time clock is not refused, and later
    // tests find the kit closed.
    soundClose();
    soundUseClock(kittest::realtimeClock());
  }
  // Plays the song from the first retrace and collects every retrace's audio.
  std::vector<int16_t> render(const Song& song, int retraces, int flags = 0) {
    // The loaded song must outlive the play; musicStop below runs while it still exists.
    LoadedSong loaded(song);
    EXPECT_EQ(loaded.code(), kSoundOk);
    EXPECT_EQ(musicPlay(loaded.image(), flags, &gHandle), kSoundOk);
    std::vector<int16_t> audio;
    // Each retrace appends a.count stereo frames, two samples per frame; without retraceStart no
    // callbacks run.
    for (int k = 0; k < retraces; ++k) {
      SoundRetraceAudio a;
      EXPECT_EQ(soundAdvanceRetrace(&a), kSoundOk);
      audio.insert(audio.end(), a.frames, a.frames + 2 * a.count);
    }
    EXPECT_EQ(musicStop(loaded.image()), kSoundOk);
    return audio;
  }
};

// Retraces whose frame (floor(k x rate / 70)) is at or before `frame`: counted one by one.
uint32_t retracesUpTo(uint64_t frame, int rate) {
  // Counts k while retrace k+1's start frame floor((k+1) x rate / 70) is at or before `frame`,
  // giving the retraces mixed before the one holding `frame`. At 44100 Hz (630 frames each), frame
  // 1260 gives 2: 630 and 1260 qualify, 1890 does not. The 64-bit casts keep k x rate from
  // overflowing.
  uint32_t k = 0;
  while (static_cast<uint64_t>(k + 1) * static_cast<uint64_t>(rate) / 70 <= frame) ++k;
  return k;
}

TEST_F(VirtualClock, SeventyRetracesInEverySecondOfAudio) {
  for (int rate : {44100, 48000, 22050, 11025, 8000, 32000}) {
    SCOPED_TRACE(rate);
    start(rate);
    ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
    uint64_t expectedFirst = 0;
    uint64_t secondFrames = 0;
    // Counts differ by at most one frame: 22050 Hz gives exactly 315 each, while 8000 Hz gives 114
    // or 115.
    const int lo = rate / 70, hi = (rate + 69) / 70;
    for (int k = 1; k <= 70 * 90; ++k) {  // a minute and a half
      SoundRetraceAudio a;
      ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
      ASSERT_EQ(a.firstFrame, expectedFirst);
      ASSERT_TRUE(a.count == lo || a.count == hi) << a.count;
      expectedFirst += uint64_t(a.count);
      secondFrames += uint64_t(a.count);
      // Every 70 retraces add up to exactly one second of frames, so no drift builds up; at 8000
      // Hz that is 50 retraces of 114 and 20 of 115.
      if (k % 70 == 0) {
        ASSERT_EQ(secondFrames, uint64_t(rate)) << "second " << k / 70;
        secondFrames = 0;
      }
    }
    EXPECT_EQ(soundRetraces(), 70u * 90u);
    // Three callbacks per retrace, and every group of three checked below is in the order pre, at,
    // in.
    ASSERT_EQ(gOrder.size(), 3u * 70u * 90u);
    for (size_t i = 0; i < gOrder.size(); i += 3)
      ASSERT_EQ(std::string(gOrder.begin() + long(i), gOrder.begin() + long(i) + 3), "pai");
    // Closed here so the next rate's start can switch the clock and initialise again.
    soundClose();
  }
}

TEST_F(VirtualClock, RetracesBeforeRetraceStartRunNoCallbacks) {
  start(44100);
  SoundRetraceAudio a;
  // Retraces before retraceStart still advance the audio but call nothing and are not counted by
  // soundRetraces.
  for (int k = 0; k < 10; ++k) ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
  EXPECT_TRUE(gOrder.empty());
  EXPECT_EQ(soundRetraces(), 0u);
  // A null at-callback is accepted and skipped, hence "pi" below.
  ASSERT_EQ(retraceStart(17045, onPre, nullptr, onIn), kSoundOk);
  ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
  // 6300 is 10 retraces of 630 frames at 44100 Hz: the frame counter ran on while the retrace
  // count stayed at zero.
  EXPECT_EQ(a.firstFrame, 6300u);
  EXPECT_EQ(std::string(gOrder.begin(), gOrder.end()), "pi");
}

TEST_F(VirtualClock, SyncCallbackArrivesAtItsRowWithItsValue) {
  // Each sync is (value, position, row); the one at the song's very start is listed last so the
  // test shows delivery follows play order, not list order.
  const std::vector<Song::Sync> syncs = {{80, 1, 5}, {64, 2, 0}, {96, 3, 15}, {7, 0, 0}};
  const Song song = Song::withSyncs(syncs);
  for (int rate : {44100, 48000, 22050}) {
    SCOPED_TRACE(rate);
    start(rate);
    ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
    LoadedSong loaded(song);
    ASSERT_EQ(loaded.code(), kSoundOk);
    ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
    ASSERT_EQ(musicSetSyncCallback(gHandle, onSync), kSoundOk);
    // The first frame of the song's second time round.
    const uint64_t end = song.rowFrame(song.positions, 0, rate);
    SoundRetraceAudio a;
    while (a.firstFrame + uint64_t(a.count) < end) ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
    // The last retrace may reach into the song's second time round (sync 7 on its first row).
    ASSERT_GE(gSyncs.size(), syncs.size());
    // Any sync past the first four can only be the one on the first row, heard again as the song
    // repeats.
    for (size_t i = syncs.size(); i < gSyncs.size(); ++i) EXPECT_EQ(gSyncs[i].value, 7u);
    // In play order: (7, 0, 0), (80, 1, 5), (64, 2, 0), (96, 3, 15).
    const int order[] = {3, 0, 1, 2};
    for (size_t i = 0; i < syncs.size(); ++i) {
      const Song::Sync& want = syncs[size_t(order[i])];
      const SyncSeen& got = gSyncs[i];
      EXPECT_EQ(got.value, unsigned(want.value));
      EXPECT_EQ(got.position, unsigned(want.position));
      EXPECT_EQ(got.row, unsigned(want.row));
      // Delivered while mixing the retrace that holds the row's first frame.
      const uint64_t frame = song.rowFrame(want.position, want.row, rate);
      // Delivered while the retrace holding the row's first frame is mixed, so the count equals
      // the retraces before it.
      EXPECT_EQ(got.retracesBefore, retracesUpTo(frame, rate)) << "sync " << want.value;
      // The row is already the one the music information shows, with the sync value.
      EXPECT_EQ(got.info.position, want.position);
      EXPECT_EQ(got.info.row, want.row);
      EXPECT_EQ(got.info.syncInfo, want.value);
    }
    MusicInfo info;
    ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
    // The information keeps the last sync's value, which may be sync 7 from the repeat.
    EXPECT_EQ(info.syncInfo, int(gSyncs.back().value));
    musicStop(loaded.image());
    soundClose();
    gSyncs.clear();
  }
}

// Before the first retrace no sync has been seen and syncInfo reads -1.
TEST_F(VirtualClock, MusicInfoIsTheRowReachedAtEachRetrace) {
  const Song song = Song::withSyncs({});
  const int rate = 48000;
  start(rate);
  LoadedSong loaded(song);
  ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
  MusicInfo info;
  ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
  EXPECT_EQ(info.syncInfo, -1);
  // Frames per row, taken from row 1's start; dividing a frame by it gives the row counted from
  // the song's start, split below into position and row.
  const uint64_t rowFrames = song.rowFrame(0, 1, rate);
  const uint64_t end = song.rowFrame(song.positions, 0, rate);
  SoundRetraceAudio a;
  int rowsSeen = 0, lastRow = -1;
  do {
    ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
    ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
    // The information is the row reached by the end of the retrace, so the last frame mixed
    // decides the expected row.
    const uint64_t last = a.firstFrame + uint64_t(a.count) - 1;  // last frame mixed
    if (last >= end) break;                                      // the song starts again
    const int index = int(last / rowFrames);
    ASSERT_EQ(info.position, index / song.rows) << "frame " << last;
    ASSERT_EQ(info.row, index % song.rows) << "frame " << last;
    ASSERT_EQ(info.pattern, index / song.rows);
    ASSERT_EQ(info.speed, song.speed);
    ASSERT_EQ(info.tempo, song.tempo);
    // Counting distinct rows proves none is skipped.
    if (index != lastRow) ++rowsSeen, lastRow = index;
  } while (a.firstFrame + uint64_t(a.count) < end);
  EXPECT_EQ(rowsSeen, song.positions * song.rows);
}

TEST_F(VirtualClock, TwoRunsGiveTheSameBytes) {
  const Song song = Song::withSyncs({{80, 1, 2}});
  start(44100);
  const std::vector<int16_t> first = render(song, 70 * 6);
  soundClose();
  start(44100);
  const std::vector<int16_t> second = render(song, 70 * 6);
  // Six seconds of 44100 Hz stereo, 529200 samples.
  ASSERT_EQ(first.size(), 2u * 44100u * 6u);
  EXPECT_TRUE(first == second);
  size_t loud = 0;
  // More than a quarter of the samples beyond ±1000 shows real sound, not near silence.
  for (int16_t v : first) loud += (v > 1000 || v < -1000);
  EXPECT_GT(loud, first.size() / 4) << "the song should be audible";
}

TEST_F(VirtualClock, RetracePiecesMixTheSameAsOneLongRender) {
  // The kit mixes a retrace at a time in short pieces; the player alone renders it in one go.
  const Song song = Song::withSyncs({{80, 0, 3}});
  for (int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    start(rate);
    const std::vector<int16_t> kit = render(song, 70 * 4);
    soundClose();

    std::vector<uint8_t> bytes = song.build();
    ModuleImage image;
    ASSERT_EQ(moduleRelocate(&image, bytes.data(), bytes.size()), kSoundOk);
    // Equality below holds only if the kit mixes with this same rate, channel count and
    // interpolation.
    Mixer* mixer = mixer_create(rate, song.channels, MixerInterpolation::kLinear);
    Player* player = player_create(&image, mixer);
    ASSERT_NE(player, nullptr);
    std::vector<int16_t> plain(kit.size());
    // player_render returns the frames it wrote, here every frame in one call.
    ASSERT_EQ(player_render(player, plain.data(), int(plain.size() / 2)), int(plain.size() / 2));
    player_destroy(player);
    mixer_destroy(mixer);
    moduleRelease(&image);
    EXPECT_TRUE(kit == plain);
  }
}

TEST_F(VirtualClock, FastForwardKeepsThePlayersState) {
  const Song song = Song::withSyncs({{64, 1, 1}, {96, 2, 9}});
  // 153 retraces, not a whole second, so fast-forward ends partway through one.
  const int total = 70 * 5, skipped = 70 * 2 + 13;
  start(48000);
  const std::vector<int16_t> full = render(song, total);
  soundClose();

  start(48000);
  LoadedSong loaded(song);
  ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
  ASSERT_EQ(musicSetSyncCallback(gHandle, onSync), kSoundOk);
  ASSERT_EQ(soundSetFastForward(true), kSoundOk);
  SoundRetraceAudio a;
  size_t framesSkipped = 0;
  for (int k = 0; k < skipped; ++k) {
    ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
    // In fast-forward no audio is handed back, but the count still says how many frames were
    // skipped, which aligns the rest with the full render.
    ASSERT_EQ(a.frames, nullptr);
    framesSkipped += size_t(a.count);
  }
  // Only the sync at position 1, row 1 falls within the skipped retraces; the other comes later.
  EXPECT_EQ(gSyncs.size(), 1u) << "sync commands still arrive in fast-forward";
  ASSERT_EQ(soundSetFastForward(false), kSoundOk);
  std::vector<int16_t> rest;
  for (int k = skipped; k < total; ++k) {
    ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
    rest.insert(rest.end(), a.frames, a.frames + 2 * a.count);
  }
  // Skipped frames count two samples each, like the rendered ones.
  ASSERT_EQ(2 * framesSkipped + rest.size(), full.size());
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), full.begin() + long(2 * framesSkipped)));
  EXPECT_EQ(gSyncs.size(), 2u);
}

TEST_F(VirtualClock, StopAtEndFallsSilentAndKeepsTheLastRow) {
  Song song = Song::withSyncs({});
  song.positions = 1;
  song.rows = 4;
  start(44100);
  LoadedSong loaded(song);
  ASSERT_EQ(musicPlay(loaded.image(), kMusicStopAtEnd, &gHandle), kSoundOk);
  // The first frame after the only position's last row.
  const uint64_t end = song.rowFrame(1, 0, 44100);
  SoundRetraceAudio a;
  bool silentAfterEnd = true;
  // One second of retraces, well past the four-row song.
  for (int k = 0; k < 70; ++k) {
    // Only frames from 2048 past the end must be silent; the 2048 frames right after the end may
    // still sound.
    ASSERT_EQ(soundAdvanceRetrace(&a), kSoundOk);
    for (int i = 0; i < 2 * a.count; ++i)
      if (a.firstFrame + uint64_t(i / 2) >= end + 2048 && a.frames[i] != 0) silentAfterEnd = false;
  }
  EXPECT_TRUE(silentAfterEnd);
  MusicInfo info;
  ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
  // The position stays on the last row instead of wrapping to the first.
  EXPECT_EQ(info.position, 0);
  EXPECT_EQ(info.row, 3);
}

TEST_F(VirtualClock, CallsOutOfOrderAreRefusedWithTheirCodes) {
  SoundRetraceAudio a;
  // Before soundInit every call that needs the kit returns kSoundNotInitialised.
  EXPECT_EQ(soundAdvanceRetrace(&a), kSoundNotInitialised);
  EXPECT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundNotInitialised);
  EXPECT_EQ(soundSetFastForward(true), kSoundNotInitialised);
  const Song song = Song::withSyncs({});
  LoadedSong loaded(song);
  MusicHandle h = 0;
  EXPECT_EQ(musicPlay(loaded.image(), 0, &h), kSoundNotInitialised);

  start(44100);
  // Once initialised, the clock cannot change and soundInit is refused; a zero rate is refused,
  // and a second retraceStart reports the timer already running.
  EXPECT_EQ(soundUseClock(kittest::realtimeClock()), kSoundTimerRunning);
  EXPECT_EQ(soundInit(), kSoundInvalidArguments);
  EXPECT_EQ(retraceStart(0, onPre, onAt, onIn), kSoundInvalidArguments);
  EXPECT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
  EXPECT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundTimerRunning);
  MusicInfo info;
  EXPECT_EQ(musicGetInfo(1, &info), kSoundInvalidMusicHandle);
  EXPECT_EQ(musicSetSyncCallback(1, onSync), kSoundInvalidMusicHandle);
  ASSERT_EQ(musicPlay(loaded.image(), 0, &h), kSoundOk);
  // The first play gets handle 1; handle 2 was never issued and playing the same image again is
  // refused.
  EXPECT_EQ(h, 1);
  EXPECT_EQ(musicPlay(loaded.image(), 0, &h), kSoundMusicPlaying);
  EXPECT_EQ(musicGetInfo(2, &info), kSoundInvalidMusicHandle);
  LoadedSong other(song);
  // An image that never played is refused, while stopping the already stopped image below still
  // returns kSoundOk.
  EXPECT_EQ(musicStop(other.image()), kSoundInvalidMusicHandle);
  EXPECT_EQ(musicStop(loaded.image()), kSoundOk);
  // After musicStop, handle 1 no longer answers.
  EXPECT_EQ(musicGetInfo(1, &info), kSoundInvalidMusicHandle);
  EXPECT_EQ(musicStop(loaded.image()), kSoundOk) << "stopping again is harmless";
}

TEST_F(VirtualClock, DetectionFindsNoSoundWithoutProbing) {
  ASSERT_EQ(soundUseClock(kittest::virtualClock()), kSoundOk);
  soundSetDefaults();
  int device = -2;
  // With the virtual clock detection returns No Sound and probes no output.
  ASSERT_EQ(soundDetectDevice(&device), kSoundOk);
  EXPECT_EQ(device, kSoundDeviceNone);
  ASSERT_EQ(soundInit(), kSoundOk);
  const SoundDevice* d = soundDevice();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->index, kSoundDeviceNone);
  EXPECT_EQ(d->port, 0);
  EXPECT_EQ(d->irq, 0);
  EXPECT_EQ(d->dma, 0);
  EXPECT_STREQ(soundDeviceCardName(d), "No Sound (virtual clock)");
  int rate = 0;
  // The measured rate is the 17045 the other tests pass to retraceStart, and screen sync stays
  // off.
  ASSERT_EQ(retraceMeasure(&rate), kSoundOk);
  EXPECT_EQ(rate, 17045);
  EXPECT_FALSE(soundSettings()->screenSync);
}

}  // namespace
