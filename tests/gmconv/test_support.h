// Shared helpers of the converter tests: convert and parse in one step.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gm_image.h"
#include "gmconv_lib.h"

struct Converted {
  Image image;
  std::string warnings;
};

// Converts and parses; fails the calling test when either step fails.
inline Converted convertOk(const std::vector<uint8_t>& module) {
  Converted out;
  std::string error;
  std::vector<uint8_t> bytes = gmconvConvert(module.data(), module.size(), &out.warnings, &error);
  EXPECT_FALSE(bytes.empty()) << "refused: " << error;
  std::string parseError;
  EXPECT_TRUE(parseImage(bytes, out.image, &parseError)) << parseError;
  return out;
}

// Converts input that must be refused and returns the error line.
inline std::string convertRefused(const std::vector<uint8_t>& module) {
  std::string warnings, error;
  std::vector<uint8_t> bytes = gmconvConvert(module.data(), module.size(), &warnings, &error);
  EXPECT_TRUE(bytes.empty()) << "accepted input that should be refused";
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\n'), std::string::npos) << "error is not one line: " << error;
  return error;
}

inline int noteByte(int octave, int semitone) { return octave << 4 | semitone; }
