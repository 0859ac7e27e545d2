// --help, --version and the answer to a wrong option, the same in every tool.
//
//   --help     what the program does, its options one a line, examples, exit codes (stdout, 0)
//   --version  "NAME VERSION (commit HASH)" (stdout, 0)
//   wrong      "NAME: REASON" and the usage on stderr, exit status kToolExitUsage
#pragma once

#include <cstdio>
#include <string>

#include "tool_version.h"

constexpr int kToolExitUsage = 2;

// The texts of one tool. Each text ends in a newline; `options` has one option a line.
struct ToolHelp {
  const char* name;      // "gmplay"
  const char* usage;     // "usage: gmplay [OPTIONS] FILE\n" (may run over several lines)
  const char* what;      // what the program does, a few lines
  const char* options;   // "  --once        play the song once\n" ...
  const char* examples;  // "  gmplay song.xm\n" ...
  const char* exits;     // "  0  done\n  1  ...\n  2  wrong command line\n"
};

inline void toolPrintHelp(const ToolHelp& help) {
  std::printf("%s\n%s\noptions:\n%s\nexamples:\n%s\nexit status:\n%s", help.usage, help.what,
              help.options, help.examples, help.exits);
}

inline void toolPrintVersion(const char* name) {
  std::printf("%s %s (commit %s)\n", name, TAVIK_VERSION, TAVIK_COMMIT);
}

// One error line, then the usage; returns the exit status for main to give.
inline int toolWrongUsage(const ToolHelp& help, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", help.name, reason.c_str());
  std::fputs(help.usage, stderr);
  return kToolExitUsage;
}
