// The real-time clock with real outputs: No Sound's own pacing, SDL's dummy and disk drivers,
// and the WAV writer; retraces against the time that passed, sync commands when heard,
// soundClose twice and at exit.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "soundkit/kit_internal.h"
#include "kit_song.h"
#include "paced_output.h"
#include "kit_choice.h"
#include "soundkit/audio_sdl.h"
#include "soundkit/soundkit.h"

namespace {

using kittest::LoadedSong;
using kittest::Song;
using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> gPre{0}, gAt{0}, gIn{0};
void onPre() {
  gPre.fetch_add(1);
}
void onAt() {
  gAt.fetch_add(1);
}
void onIn() {
  gIn.fetch_add(1);
}

struct SyncSeen {
  unsigned value, position, row;
  Clock::time_point when;
  MusicInfo info;
};
std::mutex gSyncMutex;
std::vector<SyncSeen> gSyncs;
MusicHandle gHandle = 0;
void onSync(unsigned value, unsigned position, unsigned row) {
  SyncSeen s{value, position, row, Clock::now(), {}};
  musicGetInfo(gHandle, &s.info);
  std::lock_guard<std::mutex> lock(gSyncMutex);
  gSyncs.push_back(s);
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// How much later than its time in the song a row is heard at most: the ring mixed ahead and the
// output's buffer, one buffer each.
double twoBuffersSeconds() { return 2.0 * soundSettings()->bufferFrames / 44100.0; }

class RealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    gPre = gAt = gIn = 0;
    gSyncs.clear();
    soundUseClock(kittest::realtimeClock());
    kittest::useKitOutputs();
    soundSetDefaults();
  }
  void TearDown() override {
    soundClose();
    kittest::useKitOutputs();
    unsetenv("SDL_AUDIODRIVER");
  }

  // Counts retraces over `span` after a settling time; returns (retraces, seconds, heard frames).
  struct Count {
    double retraces, seconds, heard;
  };
  Count countRetraces(int settleMs, int spanMs) {
    sleepMs(settleMs);
    const uint32_t c0 = gPre.load();
    const double h0 = kit::state().heardFrames.load();
    const auto t0 = Clock::now();
    sleepMs(spanMs);
    const uint32_t c1 = gPre.load();
    const double h1 = kit::state().heardFrames.load();
    const auto t1 = Clock::now();
    return {double(c1 - c0), seconds(t1 - t0), h1 - h0};
  }
};

TEST_F(RealTime, NoSoundRunsSeventyRetracesPerSecond) {
  soundSettings()->device = kSoundDeviceNone;
  ASSERT_EQ(soundInit(), kSoundOk);
  EXPECT_STREQ(soundDeviceCardName(soundDevice()), "No Sound");
  ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
  const Count c = countRetraces(300, 3000);
  // A few retraces either way: the timer thread may wake late on a busy machine at either end
  // of the span, and then runs the retraces it owes.
  EXPECT_NEAR(c.retraces, 70.0 * c.seconds, 5.0);
  EXPECT_NEAR(c.retraces, c.heard * 70.0 / 44100.0, 3.0);
  EXPECT_EQ(gAt.load(), gPre.load());
  EXPECT_EQ(gIn.load(), gPre.load());
  EXPECT_EQ(soundRetraces(), gPre.load());
}

TEST_F(RealTime, SdlDummyAndDiskDriversKeepTheRetraceRate) {
  const std::string raw = (std::filesystem::temp_directory_path() / "kit-disk-audio.raw").string();
  for (const char* driver : {"dummy", "disk"}) {
    SCOPED_TRACE(driver);
    gPre = gAt = gIn = 0;
    soundSetDefaults();
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    kittest::useDemoOutputs();
    int detected = -1;
    ASSERT_EQ(soundDetectDevice(&detected), kSoundOk);
    ASSERT_EQ(detected, kSoundDeviceDefault) << "SDL's chosen driver opens";
    EXPECT_FALSE(soundDialogNeeded(detected, 1));
    // 960 frames at 48000 Hz is a whole 20 ms, which these drivers wait between buffers.
    soundSettings()->mixingRate = 48000;
    soundSettings()->bufferFrames = 960;
    ASSERT_EQ(soundInit(), kSoundOk);
    const SoundDevice* d = soundDevice();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->index, kSoundDeviceDefault);
    EXPECT_NE(std::string(soundDeviceCardName(d)).find(driver), std::string::npos);
    // Start-up's line about the card, as the show prints it.
    char line[200];
    std::snprintf(line, sizeof(line), "Using %s,\nPort %X, IRQ %i and DMA %i\n",
                  soundDeviceCardName(d), d->port, d->irq, d->dma);
    EXPECT_EQ(std::string(line), std::string("Using Default audio output (") + driver +
                                     "),\nPort 0, IRQ 0 and DMA 0\n");
    ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
    const Count c = countRetraces(400, 3000);
    // The audio clock is the master: exactly 70 retraces per second of frames the driver
    // consumed. Against the time that passed only loosely: these drivers pace themselves with a
    // relative sleep of one buffer after each callback, which runs up to a fifth slow on a
    // busy machine (the retraces then follow the slower sound, as they should).
    EXPECT_NEAR(c.retraces, c.heard * 70.0 / 48000.0, 3.0);
    EXPECT_NEAR(c.retraces, 70.0 * c.seconds, 3.0 + 0.25 * 70.0 * c.seconds);
    ASSERT_EQ(soundClose(), kSoundOk);
  }
  std::remove(raw.c_str());
}

// The threads that keep time ask for real-time scheduling where the system allows it (as a test
// thread finds out first): SDL's audio thread before its first buffer, the kit's timer thread
// before its first retrace. Elsewhere they run all the same.
int threadPolicy() {
  int policy = -1;
  sched_param param{};
  return pthread_getschedparam(pthread_self(), &policy, &param) == 0 ? policy : -1;
}
bool realtimeAllowed() {
  bool allowed = false;
  std::thread probe([&allowed] {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
  });
  probe.join();
  return allowed;
}

struct ThreadSeen {
  std::atomic<int> calls{0};
  std::atomic<int> policy{-1};
};
ThreadSeen gFillSeen, gRetraceSeen;
void recordFill(void*, void* out, int frames) {
  if (gFillSeen.calls.load() == 0) gFillSeen.policy.store(threadPolicy());
  std::memset(out, 0, size_t(frames) * 4);
  gFillSeen.calls.fetch_add(1);
}
void recordRetrace() {
  if (gRetraceSeen.calls.load() == 0) gRetraceSeen.policy.store(threadPolicy());
  gRetraceSeen.calls.fetch_add(1);
}
void nothing() {}

TEST_F(RealTime, AudioAndTimerThreadsRunRealtimeWhereAllowed) {
  const int expected = realtimeAllowed() ? SCHED_RR : SCHED_OTHER;
  EXPECT_EQ(threadPolicy(), SCHED_OTHER) << "the test's own thread is left as it was";
  {
    SCOPED_TRACE("SDL audio thread");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioOutput* const output = audioOutputSdl(SdlAudioKind::kDefault);
    SoundFormat format;
    format.rate = 48000;
    format.bufferFrames = 480;
    SoundOpened opened;
    ASSERT_EQ(output->open(0, format, &recordFill, nullptr, &opened), kSoundOk);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (gFillSeen.calls.load() < 3 && Clock::now() < end) sleepMs(5);
    output->close();
    ASSERT_GE(gFillSeen.calls.load(), 3);
    EXPECT_EQ(gFillSeen.policy.load(), expected);
  }
  {
    SCOPED_TRACE("timer thread");
    soundSettings()->device = kSoundDeviceNone;
    ASSERT_EQ(soundInit(), kSoundOk);
    ASSERT_EQ(retraceStart(17045, recordRetrace, nothing, nothing), kSoundOk);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (gRetraceSeen.calls.load() < 3 && Clock::now() < end) sleepMs(5);
    ASSERT_EQ(soundClose(), kSoundOk);
    ASSERT_GE(gRetraceSeen.calls.load(), 3);
    EXPECT_EQ(gRetraceSeen.policy.load(), expected);
  }
  {
    SCOPED_TRACE("a frame loop's thread");
    const int before = getpriority(PRIO_PROCESS, 0);
    int niceAfter = 99;
    bool raised = false;
    std::thread loop([&] {
      raised = soundRaiseThread(ThreadUrgency::kRaised);
      niceAfter = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
    });
    loop.join();
    EXPECT_EQ(niceAfter, raised ? std::min(before, -10) : before);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before) << "only the calling thread changes";
  }
  EXPECT_EQ(threadPolicy(), SCHED_OTHER);
}

TEST_F(RealTime, SyncCommandsArriveWhenHeardWithTheirRow) {
  const std::vector<Song::Sync> syncs = {{64, 0, 8}, {80, 1, 4}, {96, 1, 13}};
  const Song song = Song::withSyncs(syncs);
  soundSettings()->device = kSoundDeviceNone;
  ASSERT_EQ(soundInit(), kSoundOk);
  ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
  LoadedSong loaded(song);
  ASSERT_EQ(loaded.code(), kSoundOk);
  const auto started = Clock::now();
  ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
  ASSERT_EQ(musicSetSyncCallback(gHandle, onSync), kSoundOk);
  // The last sync is heard up to two buffers after its row's time.
  const double last = double(song.rowFrame(1, 13, 44100)) / 44100.0 + twoBuffersSeconds();
  // Meanwhile the frame loop's side reads the music position over and over.
  int previous = 0;
  while (seconds(Clock::now() - started) < last + 0.3) {
    MusicInfo info;
    ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
    const int position = info.position * 256 + info.row;
    ASSERT_GE(position, previous);
    previous = position;
  }
  std::lock_guard<std::mutex> lock(gSyncMutex);
  ASSERT_EQ(gSyncs.size(), syncs.size());
  for (size_t i = 0; i < syncs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gSyncs[i].value, unsigned(syncs[i].value));
    EXPECT_EQ(gSyncs[i].position, unsigned(syncs[i].position));
    EXPECT_EQ(gSyncs[i].row, unsigned(syncs[i].row));
    EXPECT_EQ(gSyncs[i].info.position, syncs[i].position);
    EXPECT_EQ(gSyncs[i].info.row, syncs[i].row);
    EXPECT_EQ(gSyncs[i].info.syncInfo, syncs[i].value);
    // The music starts after what is mixed ahead (at most a buffer in the kit's ring and the
    // buffer being handed over), and No Sound plays what it is given at once: the callback
    // comes when the row's first frame is due.
    const double due = double(song.rowFrame(syncs[i].position, syncs[i].row, 44100)) / 44100.0;
    const double at = seconds(gSyncs[i].when - started);
    EXPECT_GE(at, due - 0.005);
    EXPECT_LE(at, due + twoBuffersSeconds() + 0.15);
  }
}

TEST_F(RealTime, OutputLatencyDelaysRowsSyncsAndRetracesAlike) {
  const Song song = Song::withSyncs({{80, 0, 6}, {64, 1, 2}});
  const int latency = 22050;  // half a second
  for (int withLatency : {0, 1}) {
    SCOPED_TRACE(withLatency ? "far" : "near");
    gPre = 0;
    gSyncs.clear();
    // An output with a long way to the ear (a wireless headset, say).
    kittest::PacedOutput far("Far output", withLatency ? latency : 0);
    soundSetDefaults();
    soundUseOutput(kSoundDeviceOutput, &far);
    soundSettings()->device = kSoundDeviceOutput;
    ASSERT_EQ(soundInit(), kSoundOk);
    sleepMs(withLatency ? 700 : 200);  // past the start, when nothing is heard yet
    LoadedSong loaded(song);
    ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
    const auto started = Clock::now();
    ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
    ASSERT_EQ(musicSetSyncCallback(gHandle, onSync), kSoundOk);
    const double shift = withLatency ? double(latency) / 44100.0 : 0.0;
    // Until the music's first row is heard the position reads as at musicPlay.
    sleepMs(withLatency ? 300 : 0);
    MusicInfo info;
    ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
    EXPECT_EQ(info.position * 256 + info.row, 0);
    // The music starts up to two buffers after musicPlay.
    const double end =
        double(song.rowFrame(1, 2, 44100)) / 44100.0 + shift + twoBuffersSeconds() + 0.2;
    while (seconds(Clock::now() - started) < end) sleepMs(5);
    const double elapsed = seconds(Clock::now() - started);
    soundClose();
    soundUseOutput(kSoundDeviceOutput, nullptr);

    std::lock_guard<std::mutex> lock(gSyncMutex);
    ASSERT_EQ(gSyncs.size(), 2u);
    const Song::Sync want[] = {{80, 0, 6}, {64, 1, 2}};
    for (int i = 0; i < 2; ++i) {
      const double due =
          double(song.rowFrame(want[i].position, want[i].row, 44100)) / 44100.0 + shift;
      const double at = seconds(gSyncs[size_t(i)].when - started);
      EXPECT_GE(at, due - 0.003) << "sync " << want[i].value << " before it was heard";
      EXPECT_LE(at, due + twoBuffersSeconds() + 0.15)
          << "sync " << want[i].value;
    }
    // The retraces keep their 70 Hz (the latency moves their phase only).
    EXPECT_NEAR(double(gPre.load()), 70.0 * elapsed, 5.0);
  }
}

// Reads a WAV file written by the kit: format fields and the sample bytes.
struct Wav {
  int channels = 0, rate = 0, bits = 0;
  uint32_t dataSize = 0;
  std::vector<uint8_t> data;
};

Wav readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  if (b.size() < 44) return w;
  auto u16 = [&](size_t at) { return int(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), uint32_t(b.size() - 8));
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1);
  w.channels = u16(22);
  w.rate = int(u32(24));
  w.bits = u16(34);
  EXPECT_EQ(u32(28), uint32_t(w.rate * w.channels * w.bits / 8));
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  w.dataSize = u32(40);
  w.data.assign(b.begin() + 44, b.end());
  return w;
}

// The virtual clock's mix of the song from its start, `frames` frames of 16-bit stereo.
std::vector<int16_t> virtualMix(const Song& song, int rate, size_t frames) {
  soundUseClock(kittest::virtualClock());
  soundSetDefaults();
  soundSettings()->mixingRate = rate;
  std::vector<int16_t> out;
  if (soundInit() != kSoundOk) return out;
  {
    LoadedSong loaded(song);
    MusicHandle h;
    musicPlay(loaded.image(), 0, &h);
    SoundRetraceAudio a;
    while (out.size() < 2 * frames && soundAdvanceRetrace(&a) == kSoundOk)
      out.insert(out.end(), a.frames, a.frames + 2 * a.count);
    musicStop(loaded.image());
  }
  soundClose();
  soundUseClock(kittest::realtimeClock());
  out.resize(2 * frames);
  return out;
}

TEST_F(RealTime, WavWriterWritesTheSameMixAsTheVirtualClock) {
  const Song song = Song::withSyncs({{80, 0, 2}});
  const std::string path = (std::filesystem::temp_directory_path() / "kit-wav-test.wav").string();
  struct Case {
    int mode, channels, bits;
  };
  for (const Case& c :
       {Case{kSoundStereo16, 2, 16}, Case{kSoundMono8, 1, 8}, Case{kSoundMono16, 1, 16}}) {
    SCOPED_TRACE(c.mode);
    soundSetDefaults();
    soundSettings()->device = kSoundDeviceWav;
    soundSettings()->wavPath = path;
    soundSettings()->outputMode = c.mode;
    ASSERT_EQ(soundInit(), kSoundOk);
    EXPECT_EQ(std::string(soundDeviceCardName(soundDevice())), "WAV file " + path);
    sleepMs(100);  // some silence before the music
    LoadedSong loaded(song);
    ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
    sleepMs(1200);
    ASSERT_EQ(soundClose(), kSoundOk);

    const Wav w = readWav(path);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.rate, 44100);
    ASSERT_EQ(w.dataSize, w.data.size());
    const size_t frameBytes = size_t(c.channels * c.bits / 8);
    ASSERT_EQ(w.data.size() % (1024 * frameBytes), 0u) << "whole buffers";
    const size_t frames = w.data.size() / frameBytes;
    ASSERT_GT(frames, size_t(44100));

    // The music started where a piece of mixing began (the kit mixes ahead of the output in
    // pieces of whole engine pieces); after it the bytes are the virtual clock's.
    const std::vector<int16_t> mix = virtualMix(song, 44100, frames);
    SoundFormat f;
    f.channels = c.channels;
    f.bits = c.bits;
    std::vector<uint8_t> expected(frames * frameBytes);
    kit::convertFrames(mix.data(), int(frames), f, expected.data());
    int matches = 0;
    size_t matchedAt = 0;
    for (size_t start = 0; start + 22050 <= frames; start += kit::Engine::kPieceFrames) {
      const size_t n = (frames - start) * frameBytes;
      if (std::equal(w.data.begin() + long(start * frameBytes), w.data.end(), expected.begin()) &&
          n > 0) {
        ++matches;
        matchedAt = start;
      }
    }
    EXPECT_EQ(matches, 1);
    EXPECT_GE(matchedAt, size_t(1024)) << "the silence before musicPlay is in the file";
    const uint8_t silence = c.bits == 8 ? 128 : 0;
    for (size_t i = 0; i < matchedAt * frameBytes; ++i) ASSERT_EQ(w.data[i], silence) << i;
  }
  std::remove(path.c_str());
}

// An output that asks for its next buffer as soon as it has the last one, as fast as its thread
// runs, and for more than the kit's buffer every other call (as an output whose device changed
// its period would): the calls find the kit's ring short, part full or full, and mix what is
// missing themselves.
class GreedyOutput final : public AudioOutput {
 public:
  explicit GreedyOutput(size_t frames) : limit_(frames) {}
  ~GreedyOutput() override { close(); }
  bool probe() override { return true; }
  std::vector<std::string> outputs() override { return {}; }
  int open(int, const SoundFormat& format, SoundFill fill, void* user,
           SoundOpened* opened) override {
    opened->cardNames = {"Greedy output"};
    opened->latencyFrames = 0;
    data_.clear();
    data_.reserve(2 * limit_ + 6 * size_t(format.bufferFrames));
    stop_ = false;
    thread_ = std::thread([this, format, fill, user] {
      const int sizes[] = {3 * format.bufferFrames, 100, format.bufferFrames, 7};
      std::vector<int16_t> buffer(2 * size_t(sizes[0]));
      for (size_t call = 0; !stop_ && data_.size() < 2 * limit_; ++call) {
        const int n = sizes[call % 4];
        fill(user, buffer.data(), n);
        data_.insert(data_.end(), buffer.begin(), buffer.begin() + 2 * n);
        std::this_thread::yield();
      }
      done_ = true;
    });
    return kSoundOk;
  }
  void close() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  // After close: every frame handed over, 16-bit stereo.
  const std::vector<int16_t>& data() const { return data_; }

 private:
  size_t limit_;
  std::vector<int16_t> data_;
  std::atomic<bool> stop_{false}, done_{false};
  std::thread thread_;
};

TEST_F(RealTime, CallsThatOutrunTheMixingThreadGetTheWholeMixInOrder) {
  const Song song = Song::withSyncs({{80, 0, 2}, {64, 1, 5}});
  const size_t limit = 8 * 44100;
  GreedyOutput greedy(limit);
  soundUseOutput(kSoundDeviceOutput, &greedy);
  soundSettings()->device = kSoundDeviceOutput;
  ASSERT_EQ(soundInit(), kSoundOk);
  {
    LoadedSong loaded(song);
    ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
    while (!greedy.done()) sleepMs(5);
    ASSERT_EQ(soundClose(), kSoundOk);
  }
  soundUseOutput(kSoundDeviceOutput, nullptr);
  const std::vector<int16_t>& got = greedy.data();
  const size_t frames = got.size() / 2;
  ASSERT_GE(frames, limit);

  // Silence until the music starts, then the virtual clock's mix, frame for frame: nothing
  // lost, repeated or out of order across the hand-overs.
  const std::vector<int16_t> mix = virtualMix(song, 44100, frames);
  auto firstSound = [](const std::vector<int16_t>& v) {
    return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin()) / 2;
  };
  const size_t heard = firstSound(got), mixed = firstSound(mix);
  ASSERT_LT(mixed, size_t(4410)) << "the song starts with a sound";
  ASSERT_GE(heard, mixed);
  const size_t start = heard - mixed;
  ASSERT_LT(start + 44100, frames) << "the music began too late to compare";
  EXPECT_EQ(start % size_t(kit::Engine::kPieceFrames), 0u) << "the music starts with a piece";
  EXPECT_TRUE(std::equal(got.begin() + long(2 * start), got.end(), mix.begin()))
      << "the mix differs from the virtual clock's after frame " << start << " of " << frames;
}

TEST_F(RealTime, WavWriterRefusesAFileItCannotOpen) {
  soundSettings()->device = kSoundDeviceWav;
  soundSettings()->wavPath = "/nonexistent-folder/x.wav";
  EXPECT_EQ(soundInit(), kSoundUnableToOpenFile);
  EXPECT_EQ(soundDevice(), nullptr);
}

TEST_F(RealTime, CloseTwiceStopsEverythingAndDiscardsTheSamples) {
  soundSettings()->device = kSoundDeviceNone;
  ASSERT_EQ(soundInit(), kSoundOk);
  ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
  const Song song = Song::withSyncs({});
  LoadedSong loaded(song);
  ASSERT_EQ(deviceSampleCount(), 1);
  ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
  sleepMs(100);
  EXPECT_GT(gPre.load(), 0u);
  EXPECT_EQ(soundClose(), kSoundOk);
  EXPECT_EQ(soundClose(), kSoundOk);
  EXPECT_EQ(soundDevice(), nullptr);
  EXPECT_EQ(deviceSampleCount(), 0);
  MusicInfo info;
  EXPECT_EQ(musicGetInfo(gHandle, &info), kSoundInvalidMusicHandle);
  const uint32_t after = gPre.load();
  sleepMs(100);
  EXPECT_EQ(gPre.load(), after) << "no retrace after soundClose";
  // And the kit starts again.
  ASSERT_EQ(soundInit(), kSoundOk);
  ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
  sleepMs(100);
  EXPECT_GT(gPre.load(), after);
}

TEST_F(RealTime, EverySessionStartsItsClockAtZero) {
  // A first session that plays for a while, then a second one whose retraces start at once.
  soundSettings()->bufferFrames = 1024;  // the rows' timing below counts on a 23 ms buffer
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    gPre = 0;
    soundSettings()->device = kSoundDeviceNone;
    ASSERT_EQ(soundInit(), kSoundOk);
    ASSERT_EQ(retraceStart(17045, onPre, onAt, onIn), kSoundOk);
    const auto t0 = Clock::now();
    const Song song = Song::withSyncs({});
    LoadedSong loaded(song);
    ASSERT_EQ(musicPlay(loaded.image(), 0, &gHandle), kSoundOk);
    sleepMs(660);
    const double expected = 70.0 * seconds(Clock::now() - t0);
    EXPECT_NEAR(double(gPre.load()), expected, 5.0) << "no burst of retraces at the start";
    MusicInfo info;
    ASSERT_EQ(musicGetInfo(gHandle, &info), kSoundOk);
    // Rows of 120 ms; the music starts within a buffer (23 ms) of musicPlay: row 5 is heard from
    // 600-623 ms until 720 ms (row 4 if the timer thread is late).
    EXPECT_GE(info.position * 256 + info.row, 4);
    EXPECT_LE(info.position * 256 + info.row, 5);
    ASSERT_EQ(soundClose(), kSoundOk);
  }
}

TEST_F(RealTime, ExitWithTheKitRunningClosesItAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = (std::filesystem::temp_directory_path() / "kit-exit-test.wav").string();
  EXPECT_EXIT(
      {
        soundSetDefaults();
        soundSettings()->device = kSoundDeviceWav;
        soundSettings()->wavPath = path;
        if (soundInit() != kSoundOk) std::_Exit(1);
        retraceStart(17045, onPre, onAt, onIn);
        sleepMs(200);
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  // The exit handler closed the writer: the header tells the size of what was written.
  const Wav w = readWav(path);
  EXPECT_EQ(w.dataSize, w.data.size());
  EXPECT_GT(w.data.size(), 0u);
  std::remove(path.c_str());
}

}  // namespace
