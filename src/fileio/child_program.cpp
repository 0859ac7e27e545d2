// A child program started with posix_spawn and an argument vector (never a shell), fed through
// pipes on descriptors of its own choosing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio_private.h"

// The child inherits this process's environment through posix_spawnp.
extern char** environ;

namespace {

// A copy of fd at `lowest` or above, close-on-exec; the original is closed. Putting the pipes on
// the child's descriptors can then never overwrite one of these.
int moveAbove(int fd, int lowest) {
  // F_DUPFD_CLOEXEC takes the lowest free descriptor at or above `lowest`.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  ::close(fd);
  return moved;
}

// The last non-empty line of the child's standard error.
std::string lastLine(std::FILE* errors) {
  // The file is read again from its start after the child has ended.
  if (errors == nullptr) return {};
  std::rewind(errors);
  std::string last, line;
  int c;
  while ((c = std::fgetc(errors)) != EOF) {
    // Both \n and \r end a line, so CRLF text and \r-rewritten progress lines work: "a\nb\r\n"
    // gives "b". Text after the last break counts as a line.
    if (c == '\n' || c == '\r') {
      if (!line.empty()) last = line;
      line.clear();
    } else {
      line += char(c);
    }
  }
  return line.empty() ? last : line;
}

// Every entry becomes -1, so a second call closes nothing twice.
void closeAll(std::vector<int>* fds) {
  for (int& fd : *fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

bool child_start(ChildProgram* child, const std::vector<std::string>& argv,
                 const std::vector<int>& childFds, int pipeBytes, std::string* why) {
  // An earlier child is waited for first, so one ChildProgram never leaves a process unreaped.
  child_finish(child, nullptr);
  *child = ChildProgram{};
  if (argv.empty() || argv[0].empty()) return fileio_fail(why, "no program to start");
  child->program = argv[0];
  // `lowest` ends above the highest target: {3, 12} gives 13, {3, 4} stays 10. Copies placed there
  // cannot be hit by the dup2 onto a target before their own dup2 runs.
  int lowest = 10;
  for (int fd : childFds) {
    // Descriptor 0 is taken by /dev/null and 2 by the error file, so these cannot be fed.
    if (fd < 3) return fileio_fail(why, "cannot feed " + argv[0] + " on descriptor " +
                                            std::to_string(fd));
    lowest = std::max(lowest, fd + 1);
  }

  std::vector<int> readEnds;
  for (size_t k = 0; k < childFds.size(); ++k) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      const int error = errno;
      closeAll(&readEnds);
      closeAll(&child->fds);
      return fileio_fail(why, "cannot make the pipes to " + argv[0] + ": " + std::strerror(error));
    }
    readEnds.push_back(moveAbove(ends[0], lowest));
    // The parent keeps the write ends. pipe2 made them close-on-exec, so the child does not hold
    // them and sees end of input when they close.
    child->fds.push_back(ends[1]);
    if (pipeBytes > 0) ::fcntl(ends[1], F_SETPIPE_SZ, pipeBytes);  // best effort
  }

  // Without the temporary file, the child writes to this process's standard error.
  child->errors = std::tmpfile();
  int errorsFd = -1;
  if (child->errors != nullptr) {
    ::fcntl(fileno(child->errors), F_SETFD, FD_CLOEXEC);
    errorsFd = ::fcntl(fileno(child->errors), F_DUPFD_CLOEXEC, lowest);
  }

  std::vector<char*> args;
  // posix_spawnp takes char* const*. The strings outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (size_t k = 0; k < childFds.size(); ++k)  // dup2 clears close-on-exec
    posix_spawn_file_actions_adddup2(&actions, readEnds[k], childFds[k]);
  if (errorsFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
  // SIGPIPE is ignored here (a stopped child is a write error); the child gets the default back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
  const int rc = ::posix_spawnp(&child->pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // Once the child holds its read ends, the parent's copies are closed, so the child's exit makes
  // writes fail instead of blocking.
  closeAll(&readEnds);
  if (errorsFd >= 0) ::close(errorsFd);
  if (rc != 0) {
    child->pid = 0;
    child_finish(child, nullptr);
    return fileio_fail(why, "cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  // SIGPIPE is ignored process-wide only after a successful start.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool child_write(ChildProgram* child, size_t k, const void* data, size_t size, std::string* why) {
  if (k >= child->fds.size() || child->fds[k] < 0)
    return fileio_fail(why, "no pipe " + std::to_string(k) + " to " + child->program);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop continues from where it stopped.
    const ssize_t n = ::write(child->fds[k], bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      std::string ended;
      // The child's own failure, with its exit status and last error line, is reported in place of
      // the write error.
      if (!child_finish(child, &ended)) return fileio_fail(why, ended);
      return fileio_fail(why, child->program + " stopped reading: " + std::strerror(error));
    }
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

bool child_finish(ChildProgram* child, std::string* why) {
  // The pipes close before waitpid, so a child reading to end of input can exit instead of waiting
  // forever.
  closeAll(&child->fds);
  std::string failure;
  if (child->pid > 0) {
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child->pid = 0;
    // For example, a child that exited with 1 gives "prog failed (exit status 1): " followed by
    // its last error line.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failure = child->program + " failed";
      if (WIFEXITED(status)) failure += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      if (WIFSIGNALED(status)) failure += " (signal " + std::to_string(WTERMSIG(status)) + ")";
      if (const std::string said = lastLine(child->errors); !said.empty()) failure += ": " + said;
    }
  }
  if (child->errors != nullptr) std::fclose(child->errors);
  child->errors = nullptr;
  if (!failure.empty()) return fileio_fail(why, failure);
  return true;
}
