// Runs the built datatool in a child process (no shell) and collects its exit status and output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct ToolResult {
  int exitCode = -1;  // -1 when the program did not exit normally (a signal, a crash)
  std::string out;
  std::string err;
};

ToolResult runDatatool(const std::vector<std::string>& args);

// A fresh empty directory for the running test, ending in '/'.
std::string freshDir();

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);

// Lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// A failure as every datatool failure must look: a non-zero exit (no crash), exactly one line on
// stderr starting "datatool: ", nothing on stdout.
testing::AssertionResult failedCleanly(const ToolResult& r);
// Exit code 0 and nothing on stderr.
testing::AssertionResult succeeded(const ToolResult& r);
