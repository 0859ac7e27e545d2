// The key state (waiting keys stay unread until keyRead; a window close stays waiting) and what a
// key press in the window means.
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/window_keys.h"

namespace {

// Fixture that calls keyClear before and after each test, so the key buffer starts and ends empty;
// otherwise keys left by one test would show as waiting in the next.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override { keyClear(); }
  void TearDown() override { keyClear(); }
};

// keyWaiting only reports a waiting key and returns zero when there is none, while keyRead is what
// consumes it.
TEST_F(Keys, WaitingKeyStaysUnreadUntilRead) {
  EXPECT_EQ(keyWaiting(), 0);
  keyInject();
  // Testing does not consume it, however often.
  for (int i = 0; i < 5; ++i) EXPECT_NE(keyWaiting(), 0);
  keyRead();
  EXPECT_EQ(keyWaiting(), 0);
  keyRead();  // nothing waiting: harmless
  EXPECT_EQ(keyWaiting(), 0);
}

// Two injected keys take two reads, so keys are counted one by one rather than merged into a
// single waiting flag.
TEST_F(Keys, EachKeystrokeIsReadOnceAndTheBufferHoldsFifteen) {
  keyInject();
  keyInject();
  keyRead();
  EXPECT_NE(keyWaiting(), 0);
  keyRead();
  EXPECT_EQ(keyWaiting(), 0);

  // Twenty-five more than the buffer size are injected, but only kKeyBufferSize reads find a key,
  // so the keys beyond the buffer's room do not survive.
  for (int i = 0; i < kKeyBufferSize + 10; ++i) keyInject();
  for (int i = 0; i < kKeyBufferSize; ++i) {
    ASSERT_NE(keyWaiting(), 0) << i;
    keyRead();
  }
  EXPECT_EQ(keyWaiting(), 0);
}

// keyClear drops waiting keys without reading them.
TEST_F(Keys, ClearForgetsKeys) {
  keyInject();
  keyInject();
  keyClear();
  EXPECT_EQ(keyWaiting(), 0);
}

// One row of the table: a keycode, a modifier mask and a repeat flag, the meaning windowKeyMeaning
// must give, and a label printed on failure.
struct KeyCase {
  SDL_Keycode key;
  uint16_t mod;
  bool repeat;
  WindowKey meaning;
  const char* what;
};

// Modifier and lock keys alone, and every auto-repeat, are ignored. Alt+Enter and F11 toggle
// fullscreen, and Ctrl+F5 takes a screenshot, with extra modifiers such as num lock or Shift
// allowed. Other combinations, for example Shift+F5 or Ctrl+A, count as any key.
TEST(WindowKeys, ModifiersAloneAndHotkeysAreNotTheAnyKey) {
  const KeyCase cases[] = {
      {SDLK_a, KMOD_NONE, false, WindowKey::kAnyKey, "a letter"},
      {SDLK_SPACE, KMOD_NONE, false, WindowKey::kAnyKey, "space"},
      {SDLK_ESCAPE, KMOD_NONE, false, WindowKey::kAnyKey, "escape"},
      {SDLK_RETURN, KMOD_NONE, false, WindowKey::kAnyKey, "enter without Alt"},
      {SDLK_F5, KMOD_NONE, false, WindowKey::kAnyKey, "F5 without Ctrl"},
      {SDLK_F5, KMOD_LSHIFT, false, WindowKey::kAnyKey, "Shift+F5"},
      {SDLK_a, KMOD_LCTRL, false, WindowKey::kAnyKey, "Ctrl+A"},
      {SDLK_UNKNOWN, KMOD_NONE, false, WindowKey::kAnyKey, "a key without a keycode"},
      {SDLK_LSHIFT, KMOD_LSHIFT, false, WindowKey::kIgnored, "left shift"},
      {SDLK_RSHIFT, KMOD_RSHIFT, false, WindowKey::kIgnored, "right shift"},
      {SDLK_LCTRL, KMOD_LCTRL, false, WindowKey::kIgnored, "left control"},
      {SDLK_RCTRL, KMOD_RCTRL, false, WindowKey::kIgnored, "right control"},
      {SDLK_LALT, KMOD_LALT, false, WindowKey::kIgnored, "left alt"},
      {SDLK_RALT, KMOD_RALT, false, WindowKey::kIgnored, "right alt"},
      {SDLK_LGUI, KMOD_LGUI, false, WindowKey::kIgnored, "left logo key"},
      {SDLK_RGUI, KMOD_RGUI, false, WindowKey::kIgnored, "right logo key"},
      {SDLK_MODE, KMOD_MODE, false, WindowKey::kIgnored, "AltGr (mode)"},
      {SDLK_CAPSLOCK, KMOD_NONE, false, WindowKey::kIgnored, "caps lock"},
      {SDLK_NUMLOCKCLEAR, KMOD_NONE, false, WindowKey::kIgnored, "num lock"},
      {SDLK_SCROLLLOCK, KMOD_NONE, false, WindowKey::kIgnored, "scroll lock"},
      {SDLK_LSHIFT, KMOD_LCTRL, false, WindowKey::kIgnored, "shift with control held"},
      {SDLK_a, KMOD_NONE, true, WindowKey::kIgnored, "an auto-repeat"},
      {SDLK_RETURN, KMOD_LALT, false, WindowKey::kToggleFullscreen, "Alt+Enter"},
      {SDLK_RETURN, KMOD_RALT, false, WindowKey::kToggleFullscreen, "AltGr+Enter"},
      {SDLK_KP_ENTER, KMOD_LALT, false, WindowKey::kToggleFullscreen, "Alt+keypad Enter"},
      {SDLK_F11, KMOD_NONE, false, WindowKey::kToggleFullscreen, "F11"},
      {SDLK_F11, KMOD_LSHIFT, false, WindowKey::kToggleFullscreen, "Shift+F11"},
      {SDLK_F11, KMOD_NONE, true, WindowKey::kIgnored, "F11 held"},
      {SDLK_F5, KMOD_LCTRL, false, WindowKey::kScreenshot, "Ctrl+F5"},
      {SDLK_F5, KMOD_RCTRL | KMOD_NUM, false, WindowKey::kScreenshot, "right Ctrl+F5, num lock on"},
  };
  // EXPECT rather than ASSERT, so all cases run and each failure names its case.
  for (const KeyCase& c : cases)
    EXPECT_EQ(windowKeyMeaning(c.key, c.mod, c.repeat), c.meaning) << c.what;
}

}  // namespace
