// Window tests run in a child process of the test program: under a virtual X server started by
// xvfb-run (SDL's X11 driver), or with no display at all. The parent relaunches the current test
// with a filter; the child runs the body.
#pragma once

#include <string>

// True in the relaunched child, where the body runs.
bool inDisplayChild();

enum class ChildDisplay { kVirtualX, kNone };

// Relaunches the current test in a child and reports its outcome as this test's (failure, or a
// skip with its reason; a skip also when no X server can be started).
void runCurrentTestInChild(ChildDisplay display);

// The body of a window test runs only in the child.
#define DISPLAY_TEST_IN_CHILD(display)   \
  do {                                   \
    if (!inDisplayChild()) {             \
      runCurrentTestInChild(display);    \
      return;                            \
    }                                    \
  } while (0)

// Runs a shell command; returns its exit status (-1 when it could not run).
int runShell(const std::string& command, std::string* output);
bool onPath(const std::string& program);
