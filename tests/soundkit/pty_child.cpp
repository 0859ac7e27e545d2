/*
 * Runs a function in a forked child whose standard input, output and error are a new
 * pseudo-terminal, and gathers what the child draws and the string it returns. The parent keeps
 * the master side: pump appends readable output to screen_, waitFor and wait both drive pump, and
 * send writes keys. The returned line comes back through a pipe, which is read once the child has
 * exited.
 */
#include "pty_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace kittest {

PtyChild::PtyChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || pipe(pipeFds) != 0)
    std::abort();
  pid_ = fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    close(master_);
    close(pipeFds[0]);
    // A new session plus TIOCSCTTY makes the pseudo-terminal the child's controlling terminal, so
    // Ctrl+C typed on it raises a signal there.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (slave_ > 2) close(slave_);
    const std::string line = body();
    ssize_t ignored = write(pipeFds[1], line.data(), line.size());
    (void)ignored;
    // _exit skips the atexit handlers and static destructors the child inherited from the test
    // process.
    _exit(0);
  }
  close(pipeFds[1]);
  results_ = pipeFds[0];
}

PtyChild::~PtyChild() {
  if (!ended_) {
    // A child that wait never saw exit is killed and reaped, so no process is left behind.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
  close(slave_);
  close(results_);
}

void PtyChild::pump(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  // On timeout or error the screen stays as it was; each call does at most one read of up to 4096
  // bytes.
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof(buffer));
  if (n > 0) screen_.append(buffer, size_t(n));
}

bool PtyChild::waitFor(const std::string& text, size_t from, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (screen_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(20);
  }
  return true;
}

void PtyChild::send(const std::string& keys) {
  ssize_t ignored = write(master_, keys.data(), keys.size());
  (void)ignored;
}

int PtyChild::wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pump(10);
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
  ended_ = true;
  // A few short pumps after the exit collect output still queued on the master, such as the final
  // screen restore.
  for (int i = 0; i < 5; ++i) pump(5);
  char buffer[512];
  ssize_t n;
  while ((n = read(results_, buffer, sizeof(buffer))) > 0) result_.append(buffer, size_t(n));
  return status;
}

}  // namespace kittest
