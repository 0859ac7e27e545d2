// The terminal under the set-up dialog: raw keys in, text out, and the terminal's own settings
// and screen given back on every way out. The only POSIX terminal calls of the program live
// behind these few functions (terminal_posix.cpp). Private to src/soundkit (and its tests).
#pragma once

#include <cstddef>

namespace kit {

// True when fd is a terminal the dialog can run on.
bool terminalIsInteractive(int fd);

// Raw keys (no echo, no line editing, no signal keys) on inFd and the alternate screen with the
// cursor hidden on outFd, for the session's lifetime. The terminal comes back as it was when the
// session ends, and also when a signal ends or crashes the process meanwhile. One at a time.
class TerminalSession {
 public:
  TerminalSession(int inFd, int outFd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  // False when the terminal's settings could not be read (nothing was changed).
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// One byte from fd, waiting at most timeoutMs (negative: as long as it takes). False at the end
// of input, on an error, or when the time ran out.
bool terminalReadByte(int fd, int timeoutMs, unsigned char* byte);
// Writes all of data to fd (interrupted writes go on; an error drops the rest).
void terminalWrite(int fd, const char* data, size_t size);

}  // namespace kit
