// The "any key" state: a count of waiting keystrokes (as many as the PC's keyboard buffer holds)
// and a window close, which stays waiting once it came. Written by the window's thread and by
// keyInject, read by the frame loop: atomics, no lock.
#include <atomic>

#include "display/display.h"

namespace {

std::atomic<int> keysWaiting{0};
std::atomic<bool> windowClosed{false};

}  // namespace

void keyPressed() {
  int n = keysWaiting.load();
  while (n < kKeyBufferSize && !keysWaiting.compare_exchange_weak(n, n + 1)) {
  }
}

void keyWindowClosed() { windowClosed.store(true); }

int keyWaiting() { return (windowClosed.load() || keysWaiting.load() > 0) ? 1 : 0; }

void keyRead() {
  int n = keysWaiting.load();
  while (n > 0 && !keysWaiting.compare_exchange_weak(n, n - 1)) {
  }
}

void keyInject() { keyPressed(); }

void keyClear() {
  keysWaiting.store(0);
  windowClosed.store(false);
}
