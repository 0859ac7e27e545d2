// Runs a piece of the kit in a child process whose standard input, output and error are a new
// pseudo-terminal, so that the tests can type keys and read the screen. The child hands back
// one line of results through a pipe.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace kittest {

class PtyChild {
 public:
  explicit PtyChild(const std::function<std::string()>& body);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // True once `text` has appeared in everything the child wrote since `from` (a screen offset).
  bool waitFor(const std::string& text, size_t from = 0, int timeoutMs = 10000);
  void send(const std::string& keys);
  // Waits for the child to end; returns its wait status, or -1 on a timeout (then it is killed).
  int wait(int timeoutMs = 10000);

  const std::string& screen() const { return screen_; }
  const std::string& result() const { return result_; }
  int terminal() const { return slave_; }  // the child's terminal, for its settings
  pid_t pid() const { return pid_; }

 private:
  void pump(int timeoutMs);

  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1, results_ = -1;
  bool ended_ = false;
  std::string screen_, result_;
};

}  // namespace kittest
