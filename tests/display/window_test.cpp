// The window output in a real window under a virtual X server: what it shows (read back from the
// window), the black palette while nothing is presented, sharp scaling, keys, hotkeys and the
// window's close. Nothing here calls displayPoll: the window's own thread takes the events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "display/display.h"
#include "display/display_sdl.h"
#include "fileio/fileio.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "display-test";

void writePalette(const uint8_t* palette6) {
  dacWriteIndex(0);
  for (int i = 0; i < kDacBytes; ++i) dacWriteData(palette6[i]);
}

// Entry 0 black, 1 red, 2 green, 3 blue, 4 a light yellow; the rest a grey ramp.
std::vector<uint8_t> bandPalette() {
  std::vector<uint8_t> p(kDacBytes);
  for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = uint8_t(i & 63);
  const uint8_t bands[5][3] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 32}};
  for (int i = 0; i < 5; ++i) std::memcpy(&p[i * 3], bands[i], 3);
  return p;
}

// Every entry a different 8-bit colour.
std::vector<uint8_t> distinctPalette() {
  std::vector<uint8_t> p(kDacBytes);
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = uint8_t(i & 63);
    p[i * 3 + 1] = uint8_t((i >> 6) * 16 + 5);
    p[i * 3 + 2] = uint8_t(63 - (i & 63));
  }
  return p;
}

bool waitFor(const std::function<bool()>& done, double seconds = 5.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

void pushKey(SDL_Keycode key, uint16_t mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = displayStatus().windowId;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

struct Shown {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

Shown readShown() {
  Shown s;
  EXPECT_TRUE(displayReadShown(&s.rgb, &s.width, &s.height));
  return s;
}

// A window test in the child: a temporary working folder and an open window.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!inDisplayChild()) return;
    char pattern[] = "/tmp/display-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    keyClear();
  }
  void TearDown() override {
    if (!inDisplayChild()) return;
    displaySetTextMode();
    fs::remove_all(dir);
  }
  uint8_t* open(int width, int height, bool squarePixels,
               DisplayUpscale upscale = DisplayUpscale::kAuto) {
    DisplayOptions options;
    options.upscale = upscale;
    options.windowWidth = width;
    options.windowHeight = height;
    options.squarePixels = squarePixels;
    options.title = kTitle;
    shotPrefix = (dir / "shot").string();
    options.screenshotPrefix = shotPrefix.c_str();
    displayConfigure(options);
    displayUseOutput(displayOutputSdl());
    std::string why;
    uint8_t* screen = displaySetGraphicsMode(&why);
    EXPECT_NE(screen, nullptr) << why;
    return screen;
  }
  // Four upright bands of 80 columns, indices 1 to 4.
  void drawBands(uint8_t* screen) {
    for (int y = 0; y < kDisplayHeight; ++y)
      for (int x = 0; x < kDisplayWidth; ++x) screen[y * kDisplayWidth + x] = uint8_t(1 + x / 80);
  }
  fs::path dir;
  std::string shotPrefix;
};

void expectColour(const Shown& s, int x, int y, const uint8_t* palette6, int index) {
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(s.at(x, y)[c], displayWiden6(palette6[index * 3 + c]))
        << "pixel " << x << "," << y << " component " << c << " (entry " << index << ")";
}

TEST_F(Window, ShowsTheNewestFrameAt43AndBlackWhileNothingIsPresented) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  uint8_t* screen = open(1000, 600, false);
  ASSERT_NE(screen, nullptr);
  const DisplayStatus opened = displayStatus();
  EXPECT_TRUE(opened.graphics);
  EXPECT_EQ(opened.output, "window");
  EXPECT_NE(opened.windowId, 0u);
  std::printf("renderer %s, vsync %d\n", opened.renderer.c_str(), int(opened.vsync));

  // Frame 1: all black. Frame 2: four coloured bands.
  const std::vector<uint8_t> black(kDacBytes, 0);
  writePalette(black.data());
  displayPresent();
  const std::vector<uint8_t> palette = bandPalette();
  drawBands(screen);
  writePalette(palette.data());
  displayPresent();

  Shown s = readShown();
  ASSERT_EQ(s.width, 1000);
  ASSERT_EQ(s.height, 600);
  // The 4:3 rectangle is 800 x 600 from column 100; black bars on both sides.
  for (int y : {0, 300, 599}) {
    for (int x : {0, 50, 99, 900, 950, 999}) {
      const uint8_t* p = s.at(x, y);
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << "bar pixel " << x << "," << y;
    }
    // Band centres: source columns 40, 120, 200, 280 land at 100 + (x + 0.5) * 2.5.
    for (int band = 0; band < 4; ++band) expectColour(s, 100 + (40 + band * 80) * 5 / 2, y, palette.data(), band + 1);
  }

  // A scene is freed and the next one loads: the retrace side writes the black palette and asks
  // for a refresh, the screen meanwhile holds a half-drawn picture and nothing is presented.
  const uint64_t redrawsBefore = displayStatus().redraws;
  dacLock();
  writePalette(black.data());
  displayRefresh();
  dacUnlock();
  std::memset(screen, 2, kDisplayBytes / 2);
  s = readShown();
  ASSERT_EQ(s.rgb.size(), size_t(1000) * 600 * 3);
  size_t lit = 0;
  for (uint8_t v : s.rgb) lit += v != 0;
  EXPECT_EQ(lit, 0u) << "the window is not black while the DAC is";
  EXPECT_GT(displayStatus().redraws, redrawsBefore);

  // The palette comes back with the last presented picture, not with the half-drawn screen.
  writePalette(palette.data());
  displayRefresh();
  s = readShown();
  for (int band = 0; band < 4; ++band) expectColour(s, 100 + (40 + band * 80) * 5 / 2, 10, palette.data(), band + 1);

  // The same through the frame loop's polls: the retrace side only writes the DAC.
  std::thread retrace([&black] { writePalette(black.data()); });
  retrace.join();
  displayPoll();
  s = readShown();
  lit = 0;
  for (uint8_t v : s.rgb) lit += v != 0;
  EXPECT_EQ(lit, 0u) << "a poll did not show the black DAC";
  EXPECT_EQ(displayStatus().framesPresented, 2u);
}

struct ExactCase {
  int width, height;
  bool square;
  int factorX, factorY;
};

// Where the rectangle is a whole multiple of the picture, the window shows every pixel as a
// block of exactly factorX x factorY window pixels of exactly its colour. The window is closed
// and opened again between the cases.
TEST_F(Window, WholeFactorsShowEveryPixelExactly) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  const ExactCase cases[] = {{1600, 1200, false, 5, 6}, {960, 600, true, 3, 3}, {640, 400, true, 2, 2}};
  const std::vector<uint8_t> palette = distinctPalette();
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    uint8_t* screen = open(c.width, c.height, c.square);
    ASSERT_NE(screen, nullptr);
    // Neighbours differ everywhere, so every seam shows.
    for (int y = 0; y < kDisplayHeight; ++y)
      for (int x = 0; x < kDisplayWidth; ++x) screen[y * kDisplayWidth + x] = uint8_t((x * 7 + y * 13) & 255);
    writePalette(palette.data());
    displayPresent();
    const Shown s = readShown();
    ASSERT_EQ(s.width, c.width);
    ASSERT_EQ(s.height, c.height);
    const DisplayLayout layout = displayLayout(c.width, c.height, c.square);
    ASSERT_EQ(layout.factorX, c.factorX);
    ASSERT_EQ(layout.factorY, c.factorY);
    int wrong = 0;
    for (int y = 0; y < c.height && wrong < 5; ++y)
      for (int x = 0; x < c.width && wrong < 5; ++x) {
        const uint8_t index = screen[(y / c.factorY) * kDisplayWidth + x / c.factorX];
        for (int k = 0; k < 3; ++k)
          if (s.at(x, y)[k] != displayWiden6(palette[index * 3 + k])) {
            ADD_FAILURE() << "pixel " << x << "," << y << " component " << k << " is "
                          << int(s.at(x, y)[k]);
            ++wrong;
            break;
          }
      }
    displaySetTextMode();
  }
}

// 1280 x 960 at 4:3: rows prescaled by 4 (800), then stretched by 1.2 to 960. Every source row
// keeps 3 or 4 window rows of its pure colour, and only the one or two window rows at each seam
// are blended: no row is thicker than its neighbours by more than one window row, and nothing is
// smeared as a plain linear stretch of 4.8 would.
TEST_F(Window, StretchAfterWholeFactorsBlendsOnlyTheSeams) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  uint8_t* screen = open(1280, 960, false);
  ASSERT_NE(screen, nullptr);
  for (int y = 0; y < kDisplayHeight; ++y) std::memset(screen + y * kDisplayWidth, y & 1, kDisplayWidth);
  std::vector<uint8_t> palette(kDacBytes, 0);
  palette[3] = palette[4] = palette[5] = 63;  // entry 1 white
  writePalette(palette.data());
  displayPresent();
  const Shown s = readShown();
  ASSERT_EQ(s.width, 1280);
  ASSERT_EQ(s.height, 960);
  for (int x : {0, 333, 640, 1279}) {
    SCOPED_TRACE(::testing::Message() << "column " << x);
    std::vector<int> pureRuns;
    std::vector<int> seams;
    int blended = 0;
    int last = -1;
    for (int y = 0; y < 960; ++y) {
      const int v = s.at(x, y)[0];
      const int pure = v <= 2 ? 0 : v >= 253 ? 1 : -1;
      if (pure < 0) {
        ++blended;
        continue;
      }
      if (pure == last && blended == 0) {
        ++pureRuns.back();
      } else {
        if (last >= 0) seams.push_back(blended);
        pureRuns.push_back(1);
        // Runs alternate black and white from black.
        EXPECT_EQ(pure, int(pureRuns.size() - 1) & 1) << "row " << y;
      }
      last = pure;
      blended = 0;
    }
    ASSERT_EQ(pureRuns.size(), 200u);
    for (size_t i = 0; i < pureRuns.size(); ++i) {
      EXPECT_GE(pureRuns[i], 3) << "source row " << i;
      EXPECT_LE(pureRuns[i], 4) << "source row " << i;
    }
    for (size_t i = 0; i < seams.size(); ++i) EXPECT_LE(seams[i], 2) << "seam " << i;
  }
}

struct UpscaleCase {
  int width, height;
  bool square;
};

// The upscale on the processor (into the window's surface) shows the renderer's picture: over
// whole factors, a stretch after them, a stretch in both directions and a window smaller than
// the picture, every pixel within 2 of the renderer's in every channel (the renderer's linear
// weights are rounded its own way), the bars black, and most pixels exactly equal.
TEST_F(Window, ProcessorUpscaleShowsTheRenderersPicture) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  const UpscaleCase cases[] = {
      {1600, 1200, false}, {1280, 960, false}, {1000, 600, false}, {700, 500, true}, {250, 180, false}};
  const std::vector<uint8_t> palette = distinctPalette();
  for (const UpscaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << (c.square ? " square" : ""));
    Shown shown[2];
    for (int path = 0; path < 2; ++path) {
      const bool processor = path == 1;
      uint8_t* screen = open(c.width, c.height, c.square,
                             processor ? DisplayUpscale::kProcessor : DisplayUpscale::kRenderer);
      ASSERT_NE(screen, nullptr);
      EXPECT_EQ(displayStatus().renderer == "surface", processor) << displayStatus().renderer;
      for (int y = 0; y < kDisplayHeight; ++y)
        for (int x = 0; x < kDisplayWidth; ++x) screen[y * kDisplayWidth + x] = uint8_t((x * 7 + y * 13) & 255);
      writePalette(palette.data());
      displayPresent();
      shown[path] = readShown();
      displaySetTextMode();
      ASSERT_EQ(shown[path].width, c.width);
      ASSERT_EQ(shown[path].height, c.height);
    }
    int worst = 0;
    size_t equal = 0;
    for (size_t i = 0; i < shown[0].rgb.size(); ++i) {
      const int d = std::abs(int(shown[0].rgb[i]) - int(shown[1].rgb[i]));
      worst = std::max(worst, d);
      equal += d == 0;
    }
    EXPECT_LE(worst, 2);
    EXPECT_GE(double(equal), 0.9 * double(shown[0].rgb.size()));
  }
}

// The automatic choice: on the virtual X server the only renderer draws in software, so the
// window upscales on the processor, unless the environment asks for the renderer.
TEST_F(Window, AutomaticUpscaleAvoidsASoftwareRenderer) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  const char* const asked[] = {nullptr, "gpu", "cpu"};
  for (const char* env : asked) {
    SCOPED_TRACE(env != nullptr ? env : "(unset)");
    if (env != nullptr) setenv("TAVIK_UPSCALE", env, 1); else unsetenv("TAVIK_UPSCALE");
    ASSERT_NE(open(640, 480, false), nullptr);
    const std::string renderer = displayStatus().renderer;
    displaySetTextMode();
    if (env != nullptr && std::strcmp(env, "gpu") == 0) {
      EXPECT_NE(renderer, "surface");
    } else {
      EXPECT_EQ(renderer, "surface");
    }
  }
  unsetenv("TAVIK_UPSCALE");
}

TEST_F(Window, ModifiersAndHotkeysAreNotKeysAndAKeyWaitsUnread) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  uint8_t* screen = open(640, 480, false);
  ASSERT_NE(screen, nullptr);
  const std::vector<uint8_t> palette = bandPalette();
  drawBands(screen);
  writePalette(palette.data());
  displayPresent();
  // The window shows the frame before the screenshot is asked for.
  ASSERT_FALSE(readShown().rgb.empty());

  // Keys are handled in order; each Ctrl+F5 marks how far the window has got.
  auto shotsTaken = [](int n) {
    return [n] {
      const std::string path = displayStatus().lastScreenshot;
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%03d.png", n);
      return path.size() > 8 && path.compare(path.size() - 8, 8, suffix) == 0;
    };
  };
  pushKey(SDLK_LSHIFT, KMOD_LSHIFT);
  pushKey(SDLK_RCTRL, KMOD_RCTRL);
  pushKey(SDLK_CAPSLOCK, KMOD_CAPS);
  pushKey(SDLK_LALT, KMOD_LALT);
  pushKey(SDLK_F11, KMOD_NONE);
  pushKey(SDLK_F5, KMOD_LCTRL);
  ASSERT_TRUE(waitFor(shotsTaken(1))) << displayStatus().screenshotError;
  EXPECT_EQ(keyWaiting(), 0);
  EXPECT_TRUE(displayStatus().fullscreen);
  pushKey(SDLK_RETURN, KMOD_LALT);
  pushKey(SDLK_F5, KMOD_RCTRL);
  ASSERT_TRUE(waitFor(shotsTaken(2))) << displayStatus().screenshotError;
  EXPECT_EQ(keyWaiting(), 0);
  EXPECT_FALSE(displayStatus().fullscreen);

  // The screenshot is the presented frame.
  PngImage shot, wide;
  std::string why;
  ASSERT_TRUE(pngRead(shotPrefix + "-001.png", &shot, &why)) << why;
  ASSERT_EQ(shot.format, PngFormat::kIndexed);
  EXPECT_EQ(shot.pixels, std::vector<uint8_t>(screen, screen + kDisplayBytes));
  ASSERT_EQ(shot.palette.size(), size_t(kDacBytes));
  for (int i = 0; i < kDacBytes; ++i) EXPECT_EQ(shot.palette[i], displayWiden6(palette[i])) << i;
  ASSERT_TRUE(pngRead(shotPrefix + "-002-4x3.png", &wide, &why)) << why;
  EXPECT_EQ(wide.width, 1600u);

  // A letter is the any key: it waits, unread, until read.
  pushKey(SDLK_a, KMOD_NONE);
  ASSERT_TRUE(waitFor([] { return keyWaiting() != 0; }));
  EXPECT_NE(keyWaiting(), 0);
  keyRead();
  EXPECT_EQ(keyWaiting(), 0);
}

TEST_F(Window, ClosingTheWindowCountsAsAKeyThatStays) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  ASSERT_NE(open(640, 480, false), nullptr);
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit request" : "window close");
    keyClear();
    SDL_Event e{};
    if (quit) {
      e.type = SDL_QUIT;
    } else {
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = displayStatus().windowId;
    }
    ASSERT_EQ(keyWaiting(), 0);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    ASSERT_TRUE(waitFor([] { return keyWaiting() != 0; }));
    keyRead();
    EXPECT_NE(keyWaiting(), 0);
  }
}

// Real key events through the X server (xdotool): a shift alone and Ctrl+F5 are not keys, a
// letter is.
TEST_F(Window, RealKeyPressesFromTheXServer) {
  if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kVirtualX);
  uint8_t* screen = open(640, 480, false);
  ASSERT_NE(screen, nullptr);
  displayPresent();
  std::string out;
  ASSERT_EQ(runShell(std::string("timeout 20 xdotool search --sync --name '^") + kTitle +
                         "$' windowfocus --sync 2>&1",
                     &out),
            0)
      << out;
  ASSERT_EQ(runShell("xdotool key shift 2>&1 && xdotool key ctrl+F5 2>&1", &out), 0) << out;
  ASSERT_TRUE(waitFor([] { return !displayStatus().lastScreenshot.empty(); }))
      << displayStatus().screenshotError;
  EXPECT_EQ(keyWaiting(), 0);
  ASSERT_EQ(runShell("xdotool key a 2>&1", &out), 0) << out;
  EXPECT_TRUE(waitFor([] { return keyWaiting() != 0; }));
}

TEST(WindowWithoutDisplay, FailsWithAReasonAndOffscreenStillWorks) {
  DISPLAY_TEST_IN_CHILD(ChildDisplay::kNone);
  displayUseOutput(displayOutputSdl());
  std::string why;
  EXPECT_EQ(displaySetGraphicsMode(&why), nullptr);
  EXPECT_EQ(why.rfind("cannot open the window: ", 0), 0u) << why;
  EXPECT_EQ(displaySetGraphicsMode(), nullptr);  // the reason is optional
  const DisplayStatus failed = displayStatus();
  EXPECT_FALSE(failed.graphics);
  EXPECT_EQ(failed.output, "window");
  displaySetTextMode();
  displayUseOutput(displayOutputOffscreen());
  why.clear();
  EXPECT_NE(displaySetGraphicsMode(&why), nullptr) << why;
  EXPECT_EQ(displayStatus().output, "offscreen");
  displaySetTextMode();
}

}  // namespace
