// The DAC emulation: a write index, a count of the R, G, B bytes of the entry being written, and
// 256 entries of three 6-bit components.
#include <cstring>
#include <mutex>

#include "display/display_internal.h"

namespace {

// Recursive so that a writer can hold it over a whole sequence (dacLock) while each write takes
// it again for its own byte.
std::recursive_mutex dacMutex;
uint8_t dacEntries[kDacBytes];
int dacEntry = 0;      // entry the next data byte goes to, 0..255
int dacComponent = 0;  // 0 red, 1 green, 2 blue
uint64_t dacWrites = 0;  // data bytes written so far: tells a reader whether the DAC changed

}  // namespace

void dacWriteIndex(uint8_t index) {
  std::lock_guard<std::recursive_mutex> hold(dacMutex);
  dacEntry = index;
  dacComponent = 0;
}

void dacWriteData(uint8_t value) {
  std::lock_guard<std::recursive_mutex> hold(dacMutex);
  dacEntries[dacEntry * 3 + dacComponent] = value & 63;
  ++dacWrites;
  if (++dacComponent == 3) {
    dacComponent = 0;
    dacEntry = (dacEntry + 1) & 255;
  }
}

void dacLock() { dacMutex.lock(); }
void dacUnlock() { dacMutex.unlock(); }

const uint8_t* dacPalette() { return dacEntries; }

void dacCopy(uint8_t* out768) {
  std::lock_guard<std::recursive_mutex> hold(dacMutex);
  std::memcpy(out768, dacEntries, kDacBytes);
}

uint64_t dacCopyCounted(uint8_t* out768) {
  std::lock_guard<std::recursive_mutex> hold(dacMutex);
  std::memcpy(out768, dacEntries, kDacBytes);
  return dacWrites;
}

uint64_t dacWriteCount() {
  std::lock_guard<std::recursive_mutex> hold(dacMutex);
  return dacWrites;
}
