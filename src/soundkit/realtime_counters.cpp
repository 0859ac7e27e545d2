// The counters of a real-time run. Every field is a relaxed atomic: the output's thread and the
// frame loop's thread each write their own fields, any thread reads; the maxima are raised with a
// compare-exchange loop, so nothing here ever waits or allocates.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "soundkit/soundkit.h"

namespace {

void raise(std::atomic<uint32_t>& field, int64_t valueNs) {
  const int64_t us = valueNs <= 0 ? 0 : valueNs / 1000;
  const uint32_t v = us > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(us);
  uint32_t seen = field.load(std::memory_order_relaxed);
  while (v > seen && !field.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

// n frames at rate Hz, in nanoseconds.
int64_t framesNs(int64_t n, int rate) { return rate > 0 ? n * 1'000'000'000 / rate : 0; }

}  // namespace

void counters_reset(RealtimeCounters* c) {
  c->frames.store(0, std::memory_order_relaxed);
  c->skipped.store(0, std::memory_order_relaxed);
  c->underruns.store(0, std::memory_order_relaxed);
  c->maxDrawUs.store(0, std::memory_order_relaxed);
  c->maxMixUs.store(0, std::memory_order_relaxed);
  c->latencyMs.store(0, std::memory_order_relaxed);
  c->lastCallNs.store(-1, std::memory_order_relaxed);
  c->lastCallBufferNs.store(0, std::memory_order_relaxed);
  c->lastTick.store(-1, std::memory_order_relaxed);
}

void counters_set_latency(RealtimeCounters* c, int latencyFrames, int rate) {
  const int64_t ms = rate > 0 ? (int64_t(latencyFrames) * 1000 + rate / 2) / rate : 0;
  c->latencyMs.store(ms < 0 ? 0 : uint32_t(ms), std::memory_order_relaxed);
}

void counters_buffer_mixed(RealtimeCounters* c, int64_t callNs, int64_t mixedNs, int frames,
                           int rate, int latencyFrames) {
  const int64_t mixNs = mixedNs - callNs;
  raise(c->maxMixUs, mixNs);
  // An output that tells no latency (or less than a buffer) plays a buffer as it gets it: the
  // mixing is then due within the buffer's own length.
  bool late = mixNs > framesNs(latencyFrames > frames ? latencyFrames : frames, rate);
  const int64_t last = c->lastCallNs.load(std::memory_order_relaxed);
  if (last >= 0) {
    const int64_t buffer = c->lastCallBufferNs.load(std::memory_order_relaxed);
    if (callNs - last > buffer + buffer / 2) late = true;
  }
  if (late) c->underruns.fetch_add(1, std::memory_order_relaxed);
  c->lastCallNs.store(callNs, std::memory_order_relaxed);
  c->lastCallBufferNs.store(framesNs(frames, rate), std::memory_order_relaxed);
}

void counters_frame_drawn(RealtimeCounters* c, uint32_t tick, uint32_t retracesNow, int64_t drawNs) {
  c->frames.fetch_add(1, std::memory_order_relaxed);
  raise(c->maxDrawUs, drawNs);
  const int64_t last = c->lastTick.load(std::memory_order_relaxed);
  uint64_t skipped = 0;
  if (last >= 0 && int64_t(tick) > last + 1) skipped += uint64_t(int64_t(tick) - last - 1);
  if (retracesNow > tick) ++skipped;  // shown after the next retrace was due
  if (skipped != 0) c->skipped.fetch_add(skipped, std::memory_order_relaxed);
  c->lastTick.store(int64_t(tick), std::memory_order_relaxed);
}

void counters_frame_break(RealtimeCounters* c) { c->lastTick.store(-1, std::memory_order_relaxed); }

RealtimeStats counters_snapshot(const RealtimeCounters* c) {
  RealtimeStats s;
  s.frames = c->frames.load(std::memory_order_relaxed);
  s.skipped = c->skipped.load(std::memory_order_relaxed);
  s.underruns = c->underruns.load(std::memory_order_relaxed);
  s.maxDrawUs = c->maxDrawUs.load(std::memory_order_relaxed);
  s.maxMixUs = c->maxMixUs.load(std::memory_order_relaxed);
  s.latencyMs = c->latencyMs.load(std::memory_order_relaxed);
  return s;
}

std::string realtimeStatsLine(const RealtimeStats& s) {
  char line[200];
  std::snprintf(line, sizeof line,
                "frames=%llu skipped=%llu underruns=%llu max_draw_us=%u max_mix_us=%u latency_ms=%u",
                static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.skipped),
                static_cast<unsigned long long>(s.underruns), s.maxDrawUs, s.maxMixUs, s.latencyMs);
  return line;
}

bool realtimeStatsWrite(const RealtimeStats& stats, const std::string& path, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    if (why != nullptr) *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = realtimeStatsLine(stats) + "\n";
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok && why != nullptr) *why = "cannot write " + path;
  return ok;
}
