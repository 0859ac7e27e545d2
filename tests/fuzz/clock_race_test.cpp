// The real-time clock with every thread it has, for ThreadSanitizer: SDL's dummy audio driver
// mixes a module on SDL's audio thread, the kit's timer thread runs the retrace and sync
// callbacks, and the test's thread plays the frame loop's part (reads the music position and the
// retrace count over and over, stops and starts music, closes the kit). scripts/tsan.sh builds
// it with -fsanitize=thread; any race report fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kit_song.h"
#include "kit_choice.h"
#include "soundkit/soundkit.h"

namespace {

using kittest::LoadedSong;
using kittest::Song;
using Clock = std::chrono::steady_clock;

std::atomic<MusicHandle> gHandle{0};
std::atomic<uint32_t> gPre{0}, gAt{0}, gIn{0};
std::atomic<int> gBadInfo{0};

// The callbacks run on the kit's timer thread and use the kit as the show's core does.
void onPre() {
  gPre.fetch_add(1);
}
void onAt() {
  gAt.fetch_add(1);
  MusicInfo info;
  const MusicHandle h = gHandle.load();
  if (h != 0 && musicGetInfo(h, &info) == kSoundOk && (info.row < 0 || info.position < 0))
    gBadInfo.fetch_add(1);
}
void onIn() {
  gIn.fetch_add(1);
  (void)soundRetraces();
}

struct Seen {
  unsigned value, position, row;
};
std::mutex gSyncMutex;
std::vector<Seen> gSyncs;

void onSync(unsigned value, unsigned position, unsigned row) {
  MusicInfo info;
  musicGetInfo(gHandle.load(), &info);
  std::lock_guard<std::mutex> lock(gSyncMutex);
  gSyncs.push_back({value, position, row});
}

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads what the frame loop reads until `seconds` have passed; the position never goes back.
void frameLoop(double seconds) {
  const auto start = Clock::now();
  int previous = 0;
  uint32_t retraces = 0;
  while (since(start) < seconds) {
    MusicInfo info;
    ASSERT_EQ(musicGetInfo(gHandle.load(), &info), kSoundOk);
    const int position = info.position * 256 + info.row;
    ASSERT_GE(position, previous);
    previous = position;
    const uint32_t now = soundRetraces();
    ASSERT_GE(now, retraces);
    retraces = now;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

TEST(ClockRaces, SdlDummyDriverPlaysWithRetraceAndSyncCallbacks) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(soundUseClock(kittest::realtimeClock()), kSoundOk);
  soundSetDefaults();
  kittest::useDemoOutputs();
  int detected = -1;
  ASSERT_EQ(soundDetectDevice(&detected), kSoundOk);
  ASSERT_EQ(detected, kSoundDeviceDefault);
  soundSettings()->mixingRate = 48000;
  soundSettings()->bufferFrames = 960;
  ASSERT_EQ(soundInit(), kSoundOk);
  ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);

  const std::vector<Song::Sync> syncs = {{80, 0, 3}, {64, 0, 9}, {96, 1, 2}, {80, 1, 7}};
  const Song song = Song::withSyncs(syncs);
  {
    LoadedSong loaded(song);
    ASSERT_EQ(loaded.code(), kSoundOk);
    MusicHandle h = 0;
    ASSERT_EQ(musicPlay(loaded.image(), 0, &h), kSoundOk);
    gHandle = h;
    ASSERT_EQ(musicSetSyncCallback(h, onSync), kSoundOk);
    // Row 7 of position 1 starts at 23 x 120 ms; a sanitizer build runs slower, so the wait
    // ends when the last sync came (or after a generous limit).
    const auto start = Clock::now();
    for (;;) {
      frameLoop(0.25);
      std::lock_guard<std::mutex> lock(gSyncMutex);
      if (gSyncs.size() >= syncs.size() || since(start) > 30.0) break;
    }
    ASSERT_EQ(musicStop(loaded.image()), kSoundOk);
  }
  {
    std::lock_guard<std::mutex> lock(gSyncMutex);
    ASSERT_EQ(gSyncs.size(), syncs.size());
    for (size_t i = 0; i < syncs.size(); ++i) {
      EXPECT_EQ(gSyncs[i].value, unsigned(syncs[i].value)) << i;
      EXPECT_EQ(gSyncs[i].position, unsigned(syncs[i].position)) << i;
      EXPECT_EQ(gSyncs[i].row, unsigned(syncs[i].row)) << i;
    }
  }
  EXPECT_GT(gPre.load(), 100u);
  EXPECT_EQ(gBadInfo.load(), 0);

  // A second module while the clock keeps running, stopped and freed while it plays, then the
  // kit closed with the retraces still running.
  {
    LoadedSong again(Song::withSyncs({{64, 0, 1}}));
    ASSERT_EQ(again.code(), kSoundOk);
    MusicHandle h = 0;
    ASSERT_EQ(musicPlay(again.image(), 0, &h), kSoundOk);
    gHandle = h;
    ASSERT_EQ(musicSetSyncCallback(h, onSync), kSoundOk);
    frameLoop(0.5);
  }
  gHandle = 0;
  const uint32_t before = gPre.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(gPre.load(), before) << "the retraces go on without music";
  ASSERT_EQ(soundClose(), kSoundOk);
  const uint32_t closed = gPre.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(gPre.load(), closed) << "no retrace after soundClose";
  EXPECT_EQ(gAt.load(), gPre.load());
  EXPECT_EQ(gIn.load(), gPre.load());
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
