// The sound device's sample store: a fixed table of registered samples indexed by handle - 1.
// The table lives for the whole process; the mixer keeps pointers to its entries while voices
// play, so an entry never moves.
#include <cstdlib>
#include <cstring>

#include "music/music.h"

namespace {

struct StoreEntry {
  bool used = false;
  SampleInfo info;
  uint8_t* copy = nullptr;  // owned data when registered with copy 1
};

StoreEntry gStore[kMaxSampleHandles];
int gUsed = 0;

bool loopFits(uint32_t start, uint32_t end, int type, uint32_t length) {
  if (type == 0) return true;
  return start < end && end <= length;
}

}  // namespace

int deviceAddSample(const SampleInfo& info, int copy, uint32_t* handle) {
  if (handle == nullptr) return kSoundInvalidArguments;
  *handle = 0;
  if (info.type != 0 && info.length > 0 && info.data == nullptr) return kSoundInvalidArguments;
  const bool hasData = info.type != 0 && info.length > 0;
  if (hasData && (!loopFits(info.loop1Start, info.loop1End, info.loop1Type, info.length) ||
                  !loopFits(info.loop2Start, info.loop2End, info.loop2Type, info.length)))
    return kSoundInvalidArguments;
  int slot = -1;
  for (int i = 0; i < kMaxSampleHandles; ++i) {
    if (!gStore[i].used) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return kSoundOutOfSampleHandles;
  StoreEntry& e = gStore[slot];
  e.info = info;
  e.copy = nullptr;
  if (copy != 0 && info.type != 0 && info.length > 0) {
    e.copy = static_cast<uint8_t*>(std::malloc(info.length));
    if (e.copy == nullptr) return kSoundOutOfMemory;
    std::memcpy(e.copy, info.data, info.length);
    e.info.data = e.copy;
  }
  if (!hasData) {
    // A sample without data plays nothing, whatever its length and loops say.
    e.info.data = nullptr;
    e.info.length = 0;
    e.info.loop1Type = 0;
    e.info.loop2Type = 0;
  }
  e.used = true;
  ++gUsed;
  *handle = static_cast<uint32_t>(slot + 1);
  return kSoundOk;
}

int deviceRemoveSample(uint32_t handle) {
  if (handle == 0 || handle > static_cast<uint32_t>(kMaxSampleHandles)) return kSoundInvalidHandle;
  StoreEntry& e = gStore[handle - 1];
  if (!e.used) return kSoundInvalidHandle;
  std::free(e.copy);
  e = StoreEntry{};
  --gUsed;
  return kSoundOk;
}

const SampleInfo* deviceSample(uint32_t handle) {
  if (handle == 0 || handle > static_cast<uint32_t>(kMaxSampleHandles)) return nullptr;
  const StoreEntry& e = gStore[handle - 1];
  return e.used ? &e.info : nullptr;
}

int deviceSampleCount() { return gUsed; }
