// The kit's fatal exit: the kit is closed first, then "MIDAS Error: " and the code's message on
// standard error, and the process ends with status 255.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kit_choice.h"
#include "soundkit/soundkit.h"

namespace {

// Each code runs soundError in a death-test child. The whole of standard error must match the
// anchored pattern, so any extra output fails the case. A positive or negative code the kit does
// not know prints "Unknown error".
TEST(SoundError, PrintsTheCodesMessageAndExitsWith255) {
  // With the threadsafe style, gtest re-runs the test binary for the child instead of forking the
  // process as it stands, so the child starts with only one thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {0, "OK"},  // the cancelled set-up dialog
      {kSoundOutOfMemory, "Out of memory"},
      {kSoundOutOfDeviceMemory, "Out of soundcard memory"},
      {kSoundOutOfSampleHandles, "Out of sample handles"},
      {kSoundInvalidModule, "Invalid module file"},
      {kSoundDeviceFailure, "Sound Device hardware failure"},
      {kSoundInvalidMusicHandle, "Invalid music handle"},
      {kSoundInvalidSettings, "Invalid Sound Device settings"},
      {44, "Unknown error"},
      {-3, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EXIT(soundError(c.code), ::testing::ExitedWithCode(255),
                std::string("^MIDAS Error: ") + c.message + "\n$");
  }
}

// The child starts the WAV writer and lets its output thread write for 150 ms, then dies through
// soundError. The parent reads the file the child left behind.
TEST(SoundError, ClosesTheKitBeforeItPrints) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = (std::filesystem::temp_directory_path() / "kit-error-test.wav").string();
  EXPECT_EXIT(
      {
        kittest::realtimeDefaults();
        soundSettings()->device = kSoundDeviceWav;
        soundSettings()->wavPath = path;
        if (soundInit() != kSoundOk) std::_Exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        soundError(kSoundInvalidPatternData);
      },
      ::testing::ExitedWithCode(255), "^MIDAS Error: Invalid pattern data\n$");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  // Bytes 40 to 43 of a 44-byte WAV header hold the data size, little-endian. It equals the bytes
  // after the header only if the writer finished the file before the exit.
  const uint32_t dataSize = uint32_t(uint8_t(bytes[40])) | uint32_t(uint8_t(bytes[41])) << 8 |
                            uint32_t(uint8_t(bytes[42])) << 16 | uint32_t(uint8_t(bytes[43])) << 24;
  EXPECT_EQ(dataSize, bytes.size() - 44) << "the writer was closed before the exit";
  std::remove(path.c_str());
}

}  // namespace
