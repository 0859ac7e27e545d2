// The sound set-up dialog: four lines (device, output, mixing rate, output mode) on the
// terminal's alternate screen. Up and Down choose a line, Left and Right change it, Enter
// accepts, Esc (or Ctrl+C, or the end of input) cancels. The terminal's own settings and screen
// come back on every way out: normal return, and the signals that end or crash the process.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "soundkit/kit_dialog.h"
#include "soundkit/terminal.h"

namespace kit {
namespace {

constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr int kRateCount = int(sizeof(kRates) / sizeof(kRates[0]));
constexpr const char* kModeNames[] = {"8-bit mono", "8-bit stereo", "16-bit mono", "16-bit stereo"};
constexpr int kEscapeWaitMs = 50;  // a lone Esc: no further byte of a key sequence within this time

// ---------------------------------------------------------------------------------------------
// Keys

enum class Key { kUp, kDown, kLeft, kRight, kEnter, kCancel, kOther };

Key readKey(int fd) {
  unsigned char c;
  if (!terminalReadByte(fd, -1, &c)) return Key::kCancel;  // end of input
  if (c == '\r' || c == '\n') return Key::kEnter;
  if (c == 3) return Key::kCancel;  // Ctrl+C
  if (c != 0x1b) return Key::kOther;
  unsigned char intro;
  if (!terminalReadByte(fd, kEscapeWaitMs, &intro)) return Key::kCancel;  // Esc alone
  if (intro != '[' && intro != 'O') return Key::kOther;           // Alt + a key
  // CSI or SS3: parameter bytes, then a final byte in 0x40..0x7E.
  unsigned char final = 0;
  while (terminalReadByte(fd, kEscapeWaitMs, &final)) {
    if (final >= 0x40 && final <= 0x7E) break;
    final = 0;
  }
  switch (final) {
    case 'A':
      return Key::kUp;
    case 'B':
      return Key::kDown;
    case 'C':
      return Key::kRight;
    case 'D':
      return Key::kLeft;
    default:
      return Key::kOther;
  }
}

// ---------------------------------------------------------------------------------------------
// The form

struct Form {
  const DialogOffer* offer = nullptr;
  std::array<bool, kSoundDeviceCount> present{};
  std::array<std::vector<std::string>, kSoundDeviceCount> outputs;
  int device = kSoundDeviceNone;
  int output = 0;
  int rate = 5;  // index into kRates
  int mode = kSoundStereo16;
  int line = 0;  // 0 device, 1 output, 2 mixing rate, 3 output mode
};

int nearestRate(int hz) {
  int best = 0;
  for (int i = 1; i < kRateCount; ++i)
    if (std::abs(kRates[i] - hz) < std::abs(kRates[best] - hz)) best = i;
  return best;
}

void change(Form& f, int step) {
  switch (f.line) {
    case 0:
      for (int d = f.device + step; d >= 0 && d < kSoundDeviceCount; d += step) {
        if (f.present[size_t(d)]) {
          f.device = d;
          f.output = 0;
          break;
        }
      }
      break;
    case 1: {
      const int n = int(f.outputs[size_t(f.device)].size());
      if (n > 0) f.output = std::clamp(f.output + step, 0, n - 1);
      break;
    }
    case 2:
      f.rate = std::clamp(f.rate + step, 0, kRateCount - 1);
      break;
    default:
      f.mode = std::clamp(f.mode + step, int(kSoundMono8), int(kSoundStereo16));
      break;
  }
}

std::string outputText(const Form& f) {
  const auto& list = f.outputs[size_t(f.device)];
  if (f.device == kSoundDeviceWav) return f.offer->wavPath;
  if (f.device == kSoundDeviceOutput || f.device == kSoundDeviceDriver) {
    if (list.empty()) return "(none found)";
    return list[size_t(f.output)];
  }
  return "-";
}

std::string deviceName(const Form& f, int device) {
  return f.offer->devices[size_t(device)].name;
}

std::string draw(const Form& f) {
  std::string o = "\x1b[H\x1b[2J\r\n  Sound set-up\r\n\r\n";
  const std::string values[4] = {deviceName(f, f.device), outputText(f),
                                 std::to_string(kRates[f.rate]) + " Hz", kModeNames[f.mode]};
  const char* labels[4] = {"Device", "Output", "Mixing rate", "Output mode"};
  for (int i = 0; i < 4; ++i) {
    std::string label = labels[i];
    label.resize(14, ' ');
    o += i == f.line ? "  \x1b[7m> " : "    ";
    o += label + values[i];
    o += i == f.line ? "\x1b[0m\r\n" : "\r\n";
  }
  o += "\r\n";
  // The choices of the line being changed.
  std::vector<std::string> choices;
  int current = 0;
  switch (f.line) {
    case 0:
      for (int d = 0; d < kSoundDeviceCount; ++d)
        choices.push_back(deviceName(f, d) +
                          (f.present[size_t(d)] ? "" : " (not available)"));
      current = f.device;
      break;
    case 1:
      choices = f.outputs[size_t(f.device)];
      current = f.output;
      break;
    case 2:
      for (int r : kRates) choices.push_back(std::to_string(r) + " Hz");
      current = f.rate;
      break;
    default:
      for (const char* m : kModeNames) choices.push_back(m);
      current = f.mode;
      break;
  }
  for (size_t i = 0; i < choices.size(); ++i)
    o += (int(i) == current ? "    * " : "      ") + choices[i] + "\r\n";
  o += "\r\n  Up/Down: choose a line   Left/Right: change   Enter: accept   Esc: cancel\r\n";
  return o;
}

}  // namespace

int dialogRun(int inFd, int outFd, const DialogOffer& offer, DialogChoice* choice) {
  if (!terminalIsInteractive(inFd)) return 1;

  Form form;
  form.offer = &offer;
  for (int d = 0; d < kSoundDeviceCount; ++d) {
    form.present[size_t(d)] = offer.devices[size_t(d)].present;
    form.outputs[size_t(d)] = offer.devices[size_t(d)].outputs;
  }
  int device = offer.start.device;
  if (device < 0 || device >= kSoundDeviceCount || !form.present[size_t(device)])
    device = kSoundDeviceNone;
  form.device = device;
  const int outputs = int(form.outputs[size_t(device)].size());
  form.output = std::clamp(offer.start.output, 0, std::max(0, outputs - 1));
  form.rate = nearestRate(offer.start.mixingRate);
  form.mode = std::clamp(offer.start.outputMode, int(kSoundMono8), int(kSoundStereo16));

  TerminalSession session(inFd, outFd);
  if (!session.ok()) return 1;  // not a terminal after all: keep the settings
  for (;;) {
    const std::string screen = draw(form);
    terminalWrite(outFd, screen.data(), screen.size());
    switch (readKey(inFd)) {
      case Key::kUp:
        form.line = std::max(0, form.line - 1);
        break;
      case Key::kDown:
        form.line = std::min(3, form.line + 1);
        break;
      case Key::kLeft:
        change(form, -1);
        break;
      case Key::kRight:
        change(form, +1);
        break;
      case Key::kEnter:
        choice->device = form.device;
        choice->output = form.output;
        choice->mixingRate = kRates[form.rate];
        choice->outputMode = form.mode;
        return 1;
      case Key::kCancel:
        return 0;
      case Key::kOther:
        break;
    }
  }
}

}  // namespace kit
