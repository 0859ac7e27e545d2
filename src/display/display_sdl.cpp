// The window output on SDL2. One thread of its own owns the window, the renderer and the event
// queue: it takes the newest frame handed over by displayPresent (or a new palette from
// displayRefresh), draws it sharp at 4:3 and presents it (vsync), and turns key presses and the
// window's close into the "any key". The frame loop never waits for the display, and the window
// stays live, black and responsive while a scene loads. A hand-over touches neither SDL nor the
// window system: it copies under a short lock and wakes the thread through a condition variable,
// and the thread looks at the window's events in between, at least every few milliseconds.
//
// Two ways to draw: a renderer on the graphics processor does the sharp upscale itself (a
// streaming 320 x 200 texture, a prescale target, a linear stretch); when the only renderer is a
// software one (Mesa's llvmpipe under a virtual X server, for one), its shaders would cost most
// of a core, so the window drops it and upscales on the processor straight into the window's own
// surface (displayUpscale, the same picture), which the window system shows as it is.
#include <SDL.h>
#include <SDL_opengl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display_sdl.h"
#include "display/window_keys.h"

namespace {

class SdlWindow final : public DisplayOutput {
 public:
  ~SdlWindow() override { close(); }

  const char* name() const override { return "window"; }
  bool open(const DisplayOptions& options, const uint8_t* palette6, std::string* why) override;
  void close() override;
  void show(const DisplayFrame& frame) override;
  void showPalette(const uint8_t* palette6) override;
  void status(DisplayStatus* status) override;
  bool readShown(std::vector<uint8_t>* rgb, int* width, int* height) override;

 private:
  // The display thread and what only it touches.
  void run();
  bool start(std::string* why);
  void stop();
  void handle(const SDL_Event& event);
  bool takeHandover(bool* stop, bool* readRequested);
  void render(bool readRequested);
  void ensureSharpTarget(int width, int height);
  bool openRenderer(std::string* why);
  void closeRenderer();
  bool openSurface();
  void renderRenderer(bool readRequested, int* outWidth, int* outHeight, std::vector<uint8_t>* readback);
  void renderSurface(bool readRequested, int* outWidth, int* outHeight, std::vector<uint8_t>* readback);
  void toggleFullscreen();

  // Settings for the thread, copied at open.
  DisplayOptions options_;
  std::string title_, shotPrefix_;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // 320 x 200 streaming, ARGB, nearest-neighbour
  SDL_Texture* sharp_ = nullptr;    // render target, picture x integer factors, linear
  int sharpWidth_ = 0, sharpHeight_ = 0;
  bool targets_ = false;            // the renderer can draw into textures
  bool onProcessor_ = false;        // no renderer: upscaled into the window's surface
  std::vector<uint32_t> staging_;   // the surface's picture when its format needs converting
  bool dirty_ = true;
  // The picture and palette the window shows.
  uint8_t shownPicture_[kDisplayBytes] = {};
  uint8_t shownPalette_[kDacBytes] = {};

  std::thread thread_;

  // Shared between the thread and the callers, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;  // to the callers: started, read back
  std::condition_variable work_;     // to the thread: something was handed over
  bool running_ = false;       // the thread runs and takes wake events
  bool stopRequested_ = false;
  bool startDone_ = false;
  std::string startError_;
  bool framePending_ = false, palettePending_ = false;
  uint8_t pendingPicture_[kDisplayBytes] = {};
  uint8_t pendingPalette_[kDacBytes] = {};
  bool readRequested_ = false, readDone_ = false;
  std::vector<uint8_t> readRgb_;
  int readWidth_ = 0, readHeight_ = 0;
  DisplayStatus status_;
};

bool exitHookSet = false;

// The longest the window's events wait while nothing is handed over: keys and exposes are
// taken within this, and an idle window wakes 200 times a second for a look that costs
// microseconds.
constexpr auto kEventPoll = std::chrono::milliseconds(5);

// The upscale asked for: the options', or with kAuto the environment's TAVIK_UPSCALE (gpu, cpu).
DisplayUpscale chooseUpscale(DisplayUpscale asked) {
  if (asked != DisplayUpscale::kAuto) return asked;
  const char* env = std::getenv("TAVIK_UPSCALE");
  if (env == nullptr) return asked;
  if (std::strcmp(env, "gpu") == 0) return DisplayUpscale::kRenderer;
  if (std::strcmp(env, "cpu") == 0) return DisplayUpscale::kProcessor;
  return asked;
}

// Whether a renderer draws in software: SDL's own software renderer, or an OpenGL one whose
// driver rasterizes on the processor. Asked of the renderer's context, current on this thread
// right after the renderer is made.
bool softwareRenderer(const SDL_RendererInfo& info) {
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) return false;
  if (SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const char* name = getString != nullptr ? reinterpret_cast<const char*>(getString(GL_RENDERER)) : nullptr;
  if (name == nullptr) return false;
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader", "GDI Generic"})
    if (std::strstr(name, software) != nullptr) return true;
  return false;
}

// Whether the system may have a graphics processor to draw with. Linux only knows for sure that
// it has none: no DRM device, no NVIDIA control device and no WSL GPU device. Elsewhere: maybe.
bool graphicsDevicePresent() {
#if defined(__linux__)
  std::error_code error;
  for (const char* device : {"/dev/nvidiactl", "/dev/dxg"})
    if (std::filesystem::exists(device, error)) return true;
  return std::filesystem::is_directory("/dev/dri", error) && !std::filesystem::is_empty("/dev/dri", error);
#else
  return true;
#endif
}

// Whether a 32-bit pixel format keeps each of red, green and blue in a byte of its own, so that
// displayUpscale can write it directly.
bool byteChannels(const SDL_PixelFormat* format) {
  if (format->BytesPerPixel != 4) return false;
  for (uint32_t mask : {format->Rmask, format->Gmask, format->Bmask})
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  return true;
}

// Window sizes tried when none is asked for, largest first: 1600 x 1200 is the smallest 4:3 size
// with whole factors in both directions (5 x 6), the others scale linearly after 4x4, 4x3, 2x2.
constexpr int kSizes43[][2] = {{1600, 1200}, {1280, 960}, {960, 720}, {640, 480}};
constexpr int kSizesSquare[][2] = {{1600, 1000}, {1280, 800}, {960, 600}, {640, 400}};

void chooseWindowSize(const DisplayOptions& options, int* width, int* height) {
  if (options.windowWidth > 0 && options.windowHeight > 0) {
    *width = options.windowWidth;
    *height = options.windowHeight;
    return;
  }
  const auto& sizes = options.squarePixels ? kSizesSquare : kSizes43;
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  for (const auto& size : sizes) {
    *width = size[0];
    *height = size[1];
    // Leave room for the title bar.
    if (size[0] <= usable.w && size[1] + 48 <= usable.h) return;
  }
}

bool SdlWindow::open(const DisplayOptions& options, const uint8_t* palette6, std::string* why) {
  if (thread_.joinable()) return true;
  options_ = options;
  title_ = options.title != nullptr ? options.title : "";
  shotPrefix_ = options.screenshotPrefix != nullptr ? options.screenshotPrefix : "tavik-shot";
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopRequested_ = false;
    startDone_ = false;
    startError_.clear();
    framePending_ = palettePending_ = false;
    readRequested_ = readDone_ = false;
    status_ = DisplayStatus();
    // The cleared screen, shown through the given palette, until the first frame comes.
    std::memset(pendingPicture_, 0, kDisplayBytes);
    std::memcpy(pendingPalette_, palette6, kDacBytes);
    framePending_ = true;
  }
  if (!exitHookSet) {
    // An exit with the window open (a fatal error) stops the thread before the SDL teardown
    // that others may have registered earlier runs.
    exitHookSet = true;
    std::atexit([] { displayOutputSdl()->close(); });
  }
  thread_ = std::thread([this] { run(); });
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return startDone_; });
  if (!startError_.empty()) {
    if (why != nullptr) *why = startError_;
    hold.unlock();
    thread_.join();
    return false;
  }
  return true;
}

void SdlWindow::close() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopRequested_ = true;
    running_ = false;
  }
  work_.notify_one();
  thread_.join();
}

void SdlWindow::show(const DisplayFrame& frame) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(pendingPicture_, frame.screen, kDisplayBytes);
    std::memcpy(pendingPalette_, frame.palette, kDacBytes);
    framePending_ = true;
    palettePending_ = false;
  }
  work_.notify_one();
}

void SdlWindow::showPalette(const uint8_t* palette6) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(pendingPalette_, palette6, kDacBytes);
    if (!framePending_) palettePending_ = true;
  }
  work_.notify_one();
}

void SdlWindow::status(DisplayStatus* status) {
  std::lock_guard<std::mutex> hold(mutex_);
  status->output = name();
  status->fullscreen = status_.fullscreen;
  status->vsync = status_.vsync;
  status->renderer = status_.renderer;
  status->drawableWidth = status_.drawableWidth;
  status->drawableHeight = status_.drawableHeight;
  status->windowId = status_.windowId;
  status->redraws = status_.redraws;
  status->lastScreenshot = status_.lastScreenshot;
  status->screenshotError = status_.screenshotError;
}

bool SdlWindow::readShown(std::vector<uint8_t>* rgb, int* width, int* height) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!running_) return false;
  readRequested_ = true;
  readDone_ = false;
  work_.notify_one();
  if (!changed_.wait_for(hold, std::chrono::seconds(2), [this] { return readDone_; })) {
    readRequested_ = false;
    return false;
  }
  if (readRgb_.empty()) return false;
  *rgb = readRgb_;
  *width = readWidth_;
  *height = readHeight_;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The display thread.

void SdlWindow::run() {
  std::string why;
  const bool ok = start(&why);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    startDone_ = true;
    startError_ = why;
    running_ = ok;
  }
  changed_.notify_all();
  if (!ok) {
    stop();
    return;
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_.wait_for(hold, kEventPoll, [this] {
        return framePending_ || palettePending_ || readRequested_ || stopRequested_;
      });
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    bool stop = false, readRequested = false;
    if (takeHandover(&stop, &readRequested)) dirty_ = true;
    if (stop) break;
    if (dirty_ || readRequested) render(readRequested);
  }
  stop();
}

bool SdlWindow::start(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  // Without a display SDL falls back to a driver that shows nothing; the show would then run
  // unseen. Such a driver counts only when it was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (requested == nullptr || *requested == '\0') &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
       std::strcmp(driver, "evdev") == 0)) {
    *why = "cannot open the window: no display found (is DISPLAY or WAYLAND_DISPLAY set?)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  int width = 0, height = 0;
  chooseWindowSize(options_, &width, &height);
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, flags);
  if (window_ == nullptr) {
    *why = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  const DisplayUpscale upscale = chooseUpscale(options_.upscale);
  onProcessor_ = false;
  SDL_RendererInfo info{};
  if (upscale == DisplayUpscale::kProcessor) {
    if (!(onProcessor_ = openSurface())) {
      *why = std::string("cannot draw into the window's surface: ") + SDL_GetError();
      return false;
    }
  } else {
    // Without a graphics device any renderer draws in software: no need to load one to ask
    // (an OpenGL driver costs some 70 MB of memory even when it is dropped at once).
    if (upscale == DisplayUpscale::kAuto && !graphicsDevicePresent()) onProcessor_ = openSurface();
    if (!onProcessor_) {
      if (!openRenderer(why)) return false;
      SDL_GetRendererInfo(renderer_, &info);
      if (upscale == DisplayUpscale::kAuto && softwareRenderer(info)) {
        closeRenderer();
        // Where the surface cannot be had after all, the software renderer does the work.
        onProcessor_ = openSurface();
        if (!onProcessor_) {
          if (!openRenderer(why)) return false;
          SDL_GetRendererInfo(renderer_, &info);
        }
      }
    }
  }
  if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  std::lock_guard<std::mutex> hold(mutex_);
  status_.vsync = !onProcessor_ && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  status_.renderer = onProcessor_ ? "surface" : info.name != nullptr ? info.name : "";
  status_.fullscreen = options_.fullscreen;
  status_.windowId = SDL_GetWindowID(window_);
  return true;
}

bool SdlWindow::openRenderer(std::string* why) {
  const uint32_t vsync = options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    *why = std::string("cannot draw into the window: ") + SDL_GetError();
    return false;
  }
  targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kDisplayWidth, kDisplayHeight);
  if (picture_ == nullptr) {
    *why = std::string("cannot make the window's picture: ") + SDL_GetError();
    return false;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
  return true;
}

void SdlWindow::closeRenderer() {
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  sharp_ = picture_ = nullptr;
  renderer_ = nullptr;
  sharpWidth_ = sharpHeight_ = 0;
}

// The window's own surface, shown by the window system as it is (on X11 a shared-memory image):
// never a texture behind it, which would bring the software renderer back.
bool SdlWindow::openSurface() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_GetWindowSurface(window_) != nullptr;
}

void SdlWindow::stop() {
  closeRenderer();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  onProcessor_ = false;
  staging_ = {};
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  std::lock_guard<std::mutex> hold(mutex_);
  running_ = false;
  if (readRequested_) {
    readRequested_ = false;
    readDone_ = true;
    readRgb_.clear();
    changed_.notify_all();
  }
}

void SdlWindow::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      keyWindowClosed();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) keyWindowClosed();
      else dirty_ = true;  // exposed, resized, restored: draw again
      break;
    case SDL_KEYDOWN:
      switch (windowKeyMeaning(event.key.keysym.sym, event.key.keysym.mod, event.key.repeat != 0)) {
        case WindowKey::kIgnored:
          break;
        case WindowKey::kAnyKey:
          keyPressed();
          break;
        case WindowKey::kToggleFullscreen:
          toggleFullscreen();
          break;
        case WindowKey::kScreenshot: {
          std::string path, why;
          displaySaveScreenshot(shownPicture_, shownPalette_, shotPrefix_, &path, &why);
          std::lock_guard<std::mutex> hold(mutex_);
          status_.lastScreenshot = path;
          status_.screenshotError = why;
          break;
        }
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
      sharp_ = nullptr;
      sharpWidth_ = sharpHeight_ = 0;
      dirty_ = true;
      break;
    default:
      break;
  }
}

void SdlWindow::toggleFullscreen() {
  const bool on = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
  dirty_ = true;
  std::lock_guard<std::mutex> hold(mutex_);
  status_.fullscreen = on;
}

// Takes the newest frame or palette, and in the same step whether a read-back is wanted: a
// read-back asked for after a hand-over then always shows that hand-over.
bool SdlWindow::takeHandover(bool* stop, bool* readRequested) {
  std::lock_guard<std::mutex> hold(mutex_);
  *stop = stopRequested_;
  *readRequested = readRequested_;
  if (framePending_) std::memcpy(shownPicture_, pendingPicture_, kDisplayBytes);
  if (!framePending_ && !palettePending_) return false;
  std::memcpy(shownPalette_, pendingPalette_, kDacBytes);
  framePending_ = palettePending_ = false;
  return true;
}

void SdlWindow::ensureSharpTarget(int width, int height) {
  if (sharp_ != nullptr && sharpWidth_ == width && sharpHeight_ == height) return;
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
  sharpWidth_ = sharp_ != nullptr ? width : 0;
  sharpHeight_ = sharp_ != nullptr ? height : 0;
  if (sharp_ != nullptr) {
    SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(sharp_, SDL_BLENDMODE_NONE);
  }
}

void SdlWindow::render(bool readRequested) {
  dirty_ = false;
  int outWidth = 0, outHeight = 0;
  std::vector<uint8_t> readback;
  if (onProcessor_)
    renderSurface(readRequested, &outWidth, &outHeight, &readback);
  else
    renderRenderer(readRequested, &outWidth, &outHeight, &readback);

  std::lock_guard<std::mutex> hold(mutex_);
  ++status_.redraws;
  status_.drawableWidth = outWidth;
  status_.drawableHeight = outHeight;
  if (readRequested) {
    readRequested_ = false;
    readDone_ = true;
    readRgb_ = std::move(readback);
    readWidth_ = outWidth;
    readHeight_ = outHeight;
    changed_.notify_all();
  }
}

void SdlWindow::renderSurface(bool readRequested, int* outWidth, int* outHeight,
                              std::vector<uint8_t>* readback) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made again after a resize
  if (surface == nullptr) return;
  const SDL_PixelFormat* format = surface->format;
  const bool direct = byteChannels(format);
  uint8_t rgb[kDacBytes];
  displayPaletteTo8(shownPalette_, rgb);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    colours[i] = direct ? SDL_MapRGB(format, r, g, b) : 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  }
  const uint32_t black = direct ? SDL_MapRGB(format, 0, 0, 0) : 0xFF000000u;
  const int width = surface->w, height = surface->h;
  const DisplayLayout layout = displayLayout(width, height, options_.squarePixels);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (direct) {
    displayUpscale(shownPicture_, colours, layout, black, surface->pixels, width, height, surface->pitch);
  } else {
    staging_.resize(size_t(width) * size_t(height));
    displayUpscale(shownPicture_, colours, layout, black, staging_.data(), width, height, width * 4);
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, staging_.data(), width * 4,
                      format->format, surface->pixels, surface->pitch);
  }
  if (readRequested) {
    readback->resize(size_t(width) * size_t(height) * 3);
    if (readback->empty() || SDL_ConvertPixels(width, height, format->format, surface->pixels, surface->pitch,
                                               SDL_PIXELFORMAT_RGB24, readback->data(), width * 3) != 0)
      readback->clear();
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
  *outWidth = width;
  *outHeight = height;
}

void SdlWindow::renderRenderer(bool readRequested, int* outWidth, int* outHeight,
                               std::vector<uint8_t>* readback) {
  // The 6-bit palette widened to 8 bits, then every index through it into the texture.
  uint8_t rgb[kDacBytes];
  displayPaletteTo8(shownPalette_, rgb);
  uint32_t argb[256];
  for (int i = 0; i < 256; ++i)
    argb[i] = 0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < kDisplayHeight; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      const uint8_t* source = shownPicture_ + y * kDisplayWidth;
      for (int x = 0; x < kDisplayWidth; ++x) row[x] = argb[source[x]];
    }
    SDL_UnlockTexture(picture_);
  }

  SDL_GetRendererOutputSize(renderer_, outWidth, outHeight);
  const DisplayLayout layout = displayLayout(*outWidth, *outHeight, options_.squarePixels);
  const SDL_Rect rect{layout.x, layout.y, layout.width, layout.height};

  // Sharp scaling: whole factors with nearest neighbour into the target, then one linear stretch
  // of less than a factor of two into the rectangle, so every row and column keeps its width
  // and only the seams between them are blended.
  SDL_Texture* source = picture_;
  if (targets_) {
    ensureSharpTarget(kDisplayWidth * layout.factorX, kDisplayHeight * layout.factorY);
    if (sharp_ != nullptr && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      source = sharp_;
    }
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, source, nullptr, &rect);

  if (readRequested) {
    readback->resize(static_cast<size_t>(*outWidth) * *outHeight * 3);
    if (readback->empty() || SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24,
                                                  readback->data(), *outWidth * 3) != 0)
      readback->clear();
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace

DisplayOutput* displayOutputSdl() {
  static SdlWindow window;
  return &window;
}
