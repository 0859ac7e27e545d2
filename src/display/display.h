// Display: the 320 x 200 indexed screen, the palette written through a small DAC emulation, and
// the keyboard's "any key". What the screen and palette turn into on a real device is a
// `DisplayOutput`: a window (SDL2, in the separate library `display_sdl`, display_sdl.h) or the
// offscreen output (capture and tests). Each program's main picks one with displayUseOutput
// before it switches to graphics mode; nothing here knows which one it is.
//
// Threads. The frame loop's thread calls everything here unless a call says otherwise. The DAC
// may also be written from the retrace callback's thread: every DAC call takes a short lock, and
// dacLock/dacUnlock hold it over a whole write sequence. The window output runs on a thread of
// its own (window, events, presents at the display's rate), so the window stays live and keeps
// taking keys while the frame loop is busy loading a scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kDisplayWidth = 320;
constexpr int kDisplayHeight = 200;
constexpr int kDisplayBytes = kDisplayWidth * kDisplayHeight;  // 64000, pitch 320
constexpr int kDacBytes = 768;  // 256 entries of R, G, B, 6 bits each

// Where a window computes its sharp upscale (below). kAuto: by the renderer when it draws on a
// graphics processor, on the processor (into the window's own surface) when the renderer is a
// software one, whose shaders would cost many times the upscale itself. The environment variable
// TAVIK_UPSCALE=gpu or cpu overrides kAuto.
enum class DisplayUpscale { kAuto, kRenderer, kProcessor };

// How an output that has a window shows it (the offscreen output reads none of it).
struct DisplayOptions {
  bool squarePixels = false;  // 4:3 by default (pixel aspect 5:6)
  bool fullscreen = false;
  bool vsync = true;
  const char* title = "tavik";
  // Window size in pixels; 0 x 0 picks the largest of 1600 x 1200, 1280 x 960, 960 x 720 and
  // 640 x 480 (square pixels: 1600 x 1000 ... 640 x 400) that fits the desktop.
  int windowWidth = 0;
  int windowHeight = 0;
  // Ctrl+F5 writes PREFIX-NNN.png and PREFIX-NNN-4x3.png (relative paths: working directory).
  const char* screenshotPrefix = "tavik-shot";
  DisplayUpscale upscale = DisplayUpscale::kAuto;
};

// Sets the options for the next displaySetGraphicsMode (the strings are copied). Optional.
void displayConfigure(const DisplayOptions& options);

// Switches to the 320 x 200 graphics mode and returns the screen: 64000 bytes, one palette index
// per pixel, row by row. The chosen output opens (the window appears) and shows the cleared
// screen through the DAC as it stands. Null, with the reason in *why, when no output was chosen
// or the output cannot open. The screen is cleared to index 0 on every mode switch; it is one
// static buffer for the whole run, with kDisplayGuard zero bytes on both sides, so the address
// stays valid (and owned) even after displaySetTextMode.
uint8_t* displaySetGraphicsMode(std::string* why = nullptr);
// As large as the pictures' guard, so the screen may also be read as a warp texture.
constexpr int kDisplayGuard = 65536 + 64;
// Back to text mode: closes the output (the window goes). Harmless when repeated.
void displaySetTextMode();

// DAC emulation: an index write, then data bytes, three per entry (R, G, B), low six bits kept,
// the index moving on after every third byte (and from entry 255 back to 0). An index write
// restarts the R, G, B count. Any thread.
void dacWriteIndex(uint8_t index);
void dacWriteData(uint8_t value);
// Holds the DAC over a whole sequence (index write and data bytes) so that a sequence written on
// another thread never interleaves with it and the window never shows half of it. Recursive:
// the writes inside take the same lock again. Keep it short; never hold it across a frame.
void dacLock();
void dacUnlock();
// The palette as the DAC holds it: 768 bytes of 6-bit components. Read it on the thread that
// writes the DAC (or under dacLock); other threads use dacCopy.
const uint8_t* dacPalette();
void dacCopy(uint8_t* out768);

// One drawn frame, as it goes to the output: the screen, the palette as the DAC holds it after the
// frame's light upload, the frame's retrace (frameTick) and the music position the frame loop
// read before drawing it. The pointers are good for the duration of the call that receives the
// record; an output that keeps the frame copies the bytes.
struct DisplayFrame {
  const uint8_t* screen = nullptr;   // kDisplayBytes palette indices, row by row
  const uint8_t* palette = nullptr;  // kDacBytes 6-bit components
  uint32_t retrace = 0;
  uint32_t position = 0;             // song position * 256 + row
};

// Makes the frame record from the screen and the DAC as they stand, with the frame's retrace and
// music position, and hands it to the output (once per drawn frame; the window keeps the newest
// finished frame and presents it at the display's rate). Returns at once: it never waits for the
// display's refresh.
void displayPresent(uint32_t retrace = 0, uint32_t position = 0);
// Pumps window events without presenting (the frame loop calls this on passes that draw nothing).
// The window output pumps its events on its own thread; what this does is show a DAC written
// since the last present or refresh (as displayRefresh), so the black palette written while a
// scene loads reaches the window. Cheap when the DAC has not changed.
void displayPoll();
// Any thread: shows the picture of the last displayPresent with the DAC palette as it is now.
// The retrace callback calls it after writing the black palette while no scene palette is set,
// so the window turns black while a scene loads and nothing is presented.
void displayRefresh();

// "Any key": non-zero while a key press (modifier keys alone and the display's own hotkeys
// excepted) or a window close is waiting; the key stays unread. Any thread.
int keyWaiting();
// Reads and discards the waiting key, if any. A window close is not a keystroke and stays
// waiting: the window stays closed for the rest of the run.
void keyRead();
// Tests and capture: makes a key wait, as if pressed.
void keyInject();
// Forgets waiting keys and a window close (a second run in the same process).
void keyClear();
// Keystrokes held at most, as in the PC's keyboard buffer; later ones are dropped.
constexpr int kKeyBufferSize = 15;

// ---------------------------------------------------------------------------------------------
// The window's geometry, screenshots and diagnostics.

// Where the 320 x 200 picture goes in a drawable of the given size: the largest rectangle of the
// shown aspect (4:3, or 8:5 with square pixels) centred in it, and the integer factors of the
// sharp prescale (nearest-neighbour by factorX x factorY, each the largest that fits the
// rectangle and at least 1) that is then stretched linearly into the rectangle.
struct DisplayLayout {
  int x = 0, y = 0, width = 0, height = 0;
  int factorX = 1, factorY = 1;
};
DisplayLayout displayLayout(int drawableWidth, int drawableHeight, bool squarePixels);

// The sharp upscale on the processor, the same picture as a renderer's two steps (nearest by
// factorX x factorY, then a linear stretch sampled at pixel centres, clamped at the edges, with
// weights in 256ths): the 320 x 200 screen through colours (256 32-bit pixels of four 8-bit
// channels in any order) into layout's rectangle of a 32-bit surface of width x height pixels,
// rows pitch bytes apart, and border everywhere else.
void displayUpscale(const uint8_t* screen, const uint32_t* colours, const DisplayLayout& layout,
                    uint32_t border, void* pixels, int width, int height, int pitch);

// ---------------------------------------------------------------------------------------------
// What every consumer of a frame needs: the one widening of the DAC's 6-bit components to 8 bits,
// the one indexed-to-RGB conversion, and the frame log's line with its CRC.

// A 6-bit DAC component widened to 8 bits: 0 -> 0, 63 -> 255, the top bits repeated below.
constexpr uint8_t displayWiden6(uint8_t v) {
  return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}
// The 768 bytes of a 6-bit palette widened to 8 bits each (displayWiden6).
void displayPaletteTo8(const uint8_t* palette6, uint8_t* palette8);
// A screen of kDisplayBytes indices through a 6-bit palette as 8-bit RGB, 3 bytes a pixel
// (kDisplayBytes * 3 bytes), row by row.
void displayScreenToRgb(const uint8_t* screen, const uint8_t* palette6, uint8_t* rgb);

// CRC-32 (zlib's crc32: the reflected polynomial 0xEDB88320, starting and ending inverted) of the
// frame's 64000 screen bytes followed by its 768 palette bytes.
uint32_t displayFrameCrc(const DisplayFrame& frame);
// The frame log's line for a frame: "retrace position crc\n", decimal retrace and position, the
// CRC as 8 lower-case hex digits. At most kDisplayLogLineMax bytes with the newline.
constexpr int kDisplayLogLineMax = 32;
std::string displayFrameLogLine(const DisplayFrame& frame);

// Writes PREFIX-NNN.png (320 x 200) and PREFIX-NNN-4x3.png (1600 x 1200, every pixel 5 wide and 6
// high), both indexed, with the palette widened to 8 bits; NNN is the first number from 001 for
// which neither file exists (no file is ever overwritten). True with the first file's name in
// *path (may be null); false, with no file left behind and the reason in *why, when they cannot
// be written.
bool displaySaveScreenshot(const uint8_t* screen, const uint8_t* palette6,
                           const std::string& prefix, std::string* path,
                           std::string* why = nullptr);

struct DisplayStatus {
  bool graphics = false;            // graphics mode on
  std::string output;               // the output's name ("window", "offscreen"), "" when none
  bool fullscreen = false;
  bool vsync = false;               // the window's presents wait for the display's refresh
  std::string renderer;             // the window's drawing driver ("opengl", ...; "surface" when
                                    // it upscales on the processor into the window's surface)
  int drawableWidth = 0, drawableHeight = 0;
  uint32_t windowId = 0;            // the window system's id of the window (SDL), 0 offscreen
  uint64_t framesPresented = 0;     // displayPresent calls since the mode switch
  uint64_t redraws = 0;             // pictures the window drew (offscreen: presents and refreshes)
  std::string lastScreenshot;       // path of the last Ctrl+F5 picture, or ""
  std::string screenshotError;      // why the last Ctrl+F5 failed, or ""
};
// In graphics mode, the open output's status; otherwise the chosen output's name alone.
DisplayStatus displayStatus();

// The picture as the display shows it, 8-bit RGB row by row: the window's drawable read back at
// its next redraw (waiting up to two seconds for it), or the offscreen output's last shown frame
// (320 x 200). False when nothing can be read (text mode, or the window did not redraw in time).
bool displayReadShown(std::vector<uint8_t>* rgb, int* width, int* height);

// ---------------------------------------------------------------------------------------------
// Outputs. The calls above keep the screen, the DAC and the mode; an output only shows what they
// hand it. A new kind of output is a class derived from DisplayOutput in a file of its own, with
// a factory function beside displayOutputOffscreen (or in its own library's header), picked by
// its program's main. Graphics mode opens the output chosen at that moment and uses it until
// text mode, whatever displayUseOutput is called with meanwhile.

class DisplayOutput {
 public:
  virtual ~DisplayOutput() = default;
  // Short name for the status ("window", "offscreen").
  virtual const char* name() const = 0;
  // Starts showing: the cleared screen (all index 0) through palette6 (768 6-bit bytes, copied),
  // until the first show. False, with the reason in *why (may be null), when it cannot.
  virtual bool open(const DisplayOptions& options, const uint8_t* palette6, std::string* why) = 0;
  // Stops showing (the window goes); harmless when not open.
  virtual void close() = 0;
  // A finished frame (the record's bytes are copied if kept). Frame loop's thread.
  virtual void show(const DisplayFrame& frame) = 0;
  // The picture of the last show through a new palette (768 6-bit bytes, copied). Any thread.
  // An output that only records frames ignores it.
  virtual void showPalette(const uint8_t* palette6) { (void)palette6; }
  // Fills the output's part of the status: everything but graphics and framesPresented. By
  // default only the name.
  virtual void status(DisplayStatus* status) { status->output = name(); }
  // As displayReadShown; false by default (nothing shown to read).
  virtual bool readShown(std::vector<uint8_t>* rgb, int* width, int* height) {
    (void)rgb, (void)width, (void)height;
    return false;
  }
};

// An output that only takes the frame records and shows nothing (capture's writers, a frame
// log): it opens and closes with nothing to do, and implements show alone.
class DisplayRecorder : public DisplayOutput {
 public:
  bool open(const DisplayOptions&, const uint8_t*, std::string*) override { return true; }
  void close() override {}
};

// Chooses the output the next displaySetGraphicsMode opens (null: none; graphics mode then fails).
// The output must live for the rest of the run.
void displayUseOutput(DisplayOutput* output);

// The offscreen output: keeps the last shown picture and palette in memory, for capture and the
// tests. One for the process; it lives for the whole run.
DisplayOutput* displayOutputOffscreen();

// What an output reports from its keyboard and window (any thread): a key press that is the
// "any key", and the window's close, which waits from then on as a key that is never read.
void keyPressed();
void keyWindowClosed();
