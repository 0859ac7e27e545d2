// Helpers of the archive and content-pipeline tests: running the built datatool, temporary
// folders, files, and PNG files of any layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
  int exitCode = -1;  // -1 when the program did not exit normally (a signal, a crash)
  std::string out;
  std::string err;
};

// Runs bin/datatool with these arguments (no shell) and collects its exit code and output.
RunResult runDatatool(const std::vector<std::string>& args);

// A new empty folder for the running test, ending in '/'. Removed by removeTree.
std::string makeTempDir(const std::string& tag);
void removeTree(const std::string& path);
// Copies every plain file of `from` into the existing folder `to`.
void copyFiles(const std::string& from, const std::string& to);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool pathExists(const std::string& path);
std::vector<std::string> splitLines(const std::string& text);

// A failed run as every datatool failure must end: a non-zero exit code (no crash), nothing on
// stdout, and exactly one "datatool: " line on stderr, the last one. Lines before it may only be
// progress lines of `build` ("build: ...").
testing::AssertionResult failedWithOneLine(const RunResult& r);

// A PNG written with the given libpng colour type (PNG_COLOR_TYPE_*) and bit depth. `samples`
// holds the rows, packed as the file stores them; `palette` (3 bytes an entry) is for palette
// images only.
void writePng(const std::string& path, int width, int height, int colourType, int bitDepth,
              const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette = {});
