// Start-up's device choice and the set-up dialog, typed at through a pseudo-terminal: which
// detections show the dialog, what Enter, Esc and the arrows do, the terminal given back on
// every way out, and no dialog when standard input is not a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pty_child.h"
#include "kit_choice.h"
#include "soundkit/soundkit.h"

namespace {

using kittest::PtyChild;

constexpr char kUp[] = "\x1b[A", kDown[] = "\x1b[B", kRight[] = "\x1b[C", kLeft[] = "\x1b[D";
constexpr char kEnter[] = "\r", kEsc[] = "\x1b";
constexpr char kTitle[] = "Sound set-up";

// A device slot whose hardware is only pretended: it answers detection or not and lists two
// outputs. Start-up never opens it here.
class PretendDevice final : public AudioOutput {
 public:
  explicit PretendDevice(bool answers) : answers_(answers) {}
  bool probe() override { return answers_; }
  std::vector<std::string> outputs() override { return {"First output", "Second output"}; }
  int open(int, const SoundFormat&, SoundFill, void*, SoundOpened*) override {
    return kSoundDeviceFailure;
  }
  void close() override {}

 private:
  bool answers_;
};

// The settings after the choice, as one line: "r device output rate mode".
std::string settingsLine(int r) {
  const SoundSettings& s = *soundSettings();
  return std::to_string(r) + " " + std::to_string(s.device) + " " + std::to_string(s.output) + " " +
         std::to_string(s.mixingRate) + " " + std::to_string(s.outputMode);
}

// The line the dialog shows for the line being changed: "> " and the label padded to 14.
std::string focused(std::string label, const std::string& value) {
  label.resize(14, ' ');
  return "> " + label + value;
}

// Child body: start-up's steps with the device `detected` as the first to answer.
std::string chooseWith(int detected, int argc) {
  static std::vector<std::unique_ptr<PretendDevice>> keep;
  kittest::realtimeDefaults();
  for (int slot : {0, 1, 2, 3, 4}) {
    if (slot < detected) {
      if (slot != kSoundDeviceWav) {  // the WAV writer never answers by itself
        keep.push_back(std::make_unique<PretendDevice>(false));
        soundUseOutput(slot, keep.back().get());
      }
    } else if (slot == detected) {
      keep.push_back(std::make_unique<PretendDevice>(true));
      soundUseOutput(slot, keep.back().get());
    }
  }
  return settingsLine(soundChooseDevice(argc));
}

TEST(StartupChoice, OnlyDevicesZeroAndFourWithoutAnArgumentSkipTheDialog) {
  for (int detected = 0; detected < kSoundDeviceCount; ++detected) {
    for (int argc : {1, 2}) {
      const bool dialog = !((detected == 0 || detected == 4) && argc == 1);
      EXPECT_EQ(soundDialogNeeded(detected, argc), dialog);
      for (const char* key : {kEnter, kEsc}) {
        if (!dialog && key == kEsc) continue;
        SCOPED_TRACE("device " + std::to_string(detected) + ", argc " + std::to_string(argc) +
                     (key == kEsc ? ", Esc" : ", Enter"));
        PtyChild child([=] { return chooseWith(detected, argc); });
        if (dialog) {
          // The dialog opens on the detected device.
          ASSERT_TRUE(child.waitFor(focused("Device", soundDeviceName(detected))));
          child.send(key);
        }
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!dialog) {
          EXPECT_EQ(child.result(), "1 -1 0 44100 3");
          EXPECT_EQ(child.screen().find(kTitle), std::string::npos) << "nothing shown";
        } else if (key == kEnter) {
          EXPECT_EQ(child.result(), "1 " + std::to_string(detected) + " 0 44100 3");
        } else {
          EXPECT_EQ(child.result(), "0 -1 0 44100 3");
        }
      }
    }
  }
  EXPECT_TRUE(soundDialogNeeded(-1, 1)) << "nothing detected";
}

TEST(SetupDialog, ArrowsChooseAnSdlOutputRateAndMode) {
  PtyChild child([] {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kittest::realtimeDefaults();
    kittest::useDemoOutputs();
    return settingsLine(soundChooseDevice(2));
  });
  ASSERT_TRUE(child.waitFor(focused("Device", "Default audio output")));
  struct Step {
    const char* key;
    std::string shows;
  };
  const Step steps[] = {
      {kRight, focused("Device", "Audio output device")},
      {kDown, focused("Output", "System audio output device")},  // SDL's dummy output
      {kDown, focused("Mixing rate", "44100 Hz")},
      {kLeft, focused("Mixing rate", "32000 Hz")},
      {kDown, focused("Output mode", "16-bit stereo")},
      {kLeft, focused("Output mode", "16-bit mono")},
      {kDown, focused("Output mode", "16-bit mono")},  // the last line stays
      {kUp, focused("Mixing rate", "32000 Hz")},
      {kDown, focused("Output mode", "16-bit mono")},
  };
  for (const Step& s : steps) {
    const size_t from = child.screen().size();
    child.send(s.key);
    ASSERT_TRUE(child.waitFor(s.shows, from)) << s.shows;
  }
  child.send(kEnter);
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(child.result(), "1 1 0 32000 2");
  // The terminal is back as it was: line editing and echo on, main screen.
  termios t;
  ASSERT_EQ(tcgetattr(child.terminal(), &t), 0);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_NE(child.screen().rfind("\x1b[?1049l"), std::string::npos);
}

TEST(SetupDialog, DevicesWithoutADriverAreShownButPassedOver) {
  PtyChild child([] {
    kittest::realtimeDefaults();
    return settingsLine(soundChooseDevice(1));  // nothing but the kit's own devices
  });
  ASSERT_TRUE(child.waitFor(focused("Device", "No Sound")));
  EXPECT_NE(child.screen().find("Default audio output (not available)"), std::string::npos);
  size_t from = child.screen().size();
  child.send(kLeft);
  ASSERT_TRUE(child.waitFor(focused("Device", "WAV file writer"), from));
  ASSERT_TRUE(child.waitFor("tavik-sound.wav", from)) << "the file it would write";
  from = child.screen().size();
  child.send(kLeft);  // devices 0 and 1 have no driver: stays on the writer
  ASSERT_TRUE(child.waitFor(focused("Device", "WAV file writer"), from));
  child.send(kEnter);
  ASSERT_TRUE(WIFEXITED(child.wait()));
  EXPECT_EQ(child.result(), "1 2 0 44100 3");
}

TEST(SetupDialog, CancelKeepsTheSettingsAsTheyWere) {
  for (const char* cancel : {kEsc, "\x03"}) {  // Esc, Ctrl+C
    SCOPED_TRACE(cancel[0] == 3 ? "Ctrl+C" : "Esc");
    PtyChild child([] {
      kittest::realtimeDefaults();
      return settingsLine(soundConfigure());
    });
    ASSERT_TRUE(child.waitFor(kTitle));
    size_t from = child.screen().size();
    child.send(kLeft);  // No Sound -> WAV writer
    ASSERT_TRUE(child.waitFor(focused("Device", "WAV file writer"), from));
    from = child.screen().size();
    child.send(std::string(kDown) + kDown);
    ASSERT_TRUE(child.waitFor(focused("Mixing rate", "44100 Hz"), from));
    from = child.screen().size();
    child.send(kRight);
    ASSERT_TRUE(child.waitFor(focused("Mixing rate", "48000 Hz"), from));
    child.send(cancel);
    ASSERT_TRUE(WIFEXITED(child.wait()));
    EXPECT_EQ(child.result(), "0 -1 0 44100 3");
  }
}

TEST(SetupDialog, SignalsGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    PtyChild child([] {
      kittest::realtimeDefaults();
      return settingsLine(soundConfigure());
    });
    ASSERT_TRUE(child.waitFor(kTitle));
    termios during;
    ASSERT_EQ(tcgetattr(child.terminal(), &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON) << "keys come one by one during the dialog";
    EXPECT_FALSE(during.c_lflag & ECHO);
    kill(child.pid(), sig);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    termios after;
    ASSERT_EQ(tcgetattr(child.terminal(), &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ISIG);
    ASSERT_GE(child.screen().size(), 8u);
    EXPECT_EQ(child.screen().substr(child.screen().size() - 8), "\x1b[?1049l")
        << "main screen back";
    EXPECT_TRUE(child.result().empty());
  }
}

TEST(SetupDialog, WithoutATerminalTheSettingsAreConfirmedSilently) {
  kittest::realtimeDefaults();
  soundSettings()->mixingRate = 22050;
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  EXPECT_EQ(soundConfigureTerminal(in[0], out[1]), 1);
  close(out[1]);
  char c;
  EXPECT_EQ(read(out[0], &c, 1), 0) << "nothing drawn";
  EXPECT_EQ(soundSettings()->mixingRate, 22050);
  EXPECT_EQ(soundSettings()->device, -1);
  close(in[0]);
  close(in[1]);
  close(out[0]);
}

}  // namespace
