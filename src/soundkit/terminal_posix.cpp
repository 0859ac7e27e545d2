// The set-up dialog's terminal on a POSIX system: termios raw mode, the alternate screen, and the
// handlers that give the terminal back when a signal ends or crashes the process (they make
// async-signal-safe calls only).
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "soundkit/terminal.h"

namespace kit {
namespace {

// Enter: alternate screen, cursor hidden. Leave: attributes reset, cursor shown, main screen.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The session's state, also reached from the signal handlers.
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                            SIGSEGV, SIGBUS,  SIGFPE, SIGILL};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

volatile sig_atomic_t gActive = 0;
int gInFd = -1;
int gOutFd = -1;
termios gSaved;
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount];

}  // namespace

void terminalWrite(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= size_t(n);
  }
}

namespace {

void restoreTerminal() {
  if (!gActive) return;
  gActive = 0;
  tcsetattr(gInFd, TCSANOW, &gSaved);
  terminalWrite(gOutFd, kLeaveScreen, sizeof(kLeaveScreen) - 1);
}

void onSignal(int sig) {
  restoreTerminal();
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig && gInstalled[i]) {
      sigaction(sig, &gPrevious[i], nullptr);
      gInstalled[i] = false;
    }
  }
  // Delivered again once this handler returns, now to the handler that was there before.
  raise(sig);
}

}  // namespace

bool terminalIsInteractive(int fd) {
  return ::isatty(fd) == 1;
}

TerminalSession::TerminalSession(int inFd, int outFd) {
  if (tcgetattr(inFd, &gSaved) != 0) return;
  gInFd = inFd;
  gOutFd = outFd;
  for (int i = 0; i < kSignalCount; ++i) {
    gInstalled[i] = false;
    struct sigaction previous;
    if (sigaction(kSignals[i], nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // an ignored signal ends nothing
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(kSignals[i], &action, &gPrevious[i]) == 0) gInstalled[i] = true;
  }
  termios raw = gSaved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gActive = 1;
  tcsetattr(inFd, TCSANOW, &raw);
  terminalWrite(outFd, kEnterScreen, sizeof(kEnterScreen) - 1);
  ok_ = true;
}

TerminalSession::~TerminalSession() {
  if (!ok_) return;
  restoreTerminal();
  for (int i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) sigaction(kSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

bool terminalReadByte(int fd, int timeoutMs, unsigned char* byte) {
  if (timeoutMs >= 0) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
  }
  for (;;) {
    const ssize_t n = ::read(fd, byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace kit
