// A private X11 desktop for clipboard tests: an Xvfb on a display it picks
// itself, the environment pointed at it, and a paste through xclip the way
// another program would read the clipboard. Every child is started with a
// fixed argument list and reaped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace strialis::testing {

using Clock = std::chrono::steady_clock;

// Waits up to timeout for pid to end, then kills it; always reaps it.
// Returns the exit status, or -1 when it had to be killed.
inline int ReapWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts args[0] (a name looked up on PATH) with stdout going to out_fd (or
// /dev/null when -1), stdin and stderr from and to /dev/null. Descriptors
// opened without close-on-exec stay open in the child. Returns the pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, int out_fd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Sets (or, with nullopt, removes) an environment variable for the life of
// the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An Xvfb server on a free display. Display() is "" when it could not start.
class XvfbSession {
 public:
  XvfbSession() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                  "64x64x24"},
                 -1);
    ::close(fds[1]);
    if (pid_ > 0) display_ = ReadDisplay(fds[0]);
    ::close(fds[0]);
  }
  ~XvfbSession() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ReapWithin(pid_, std::chrono::seconds(5));
  }
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  const std::string& Display() const { return display_; }

 private:
  // Xvfb writes its display number and a line break once it accepts clients,
  // or ends, closing the pipe, when it cannot start. No time limit: on a busy
  // machine it may take long, and a server that hangs hangs the test, which
  // CTest's time-out then fails.
  static std::string ReadDisplay(int fd) {
    std::string number;
    for (;;) {
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) return "";
      if (c == '\n') return number.empty() ? "" : ":" + number;
      number += c;
    }
  }

  pid_t pid_ = -1;
  std::string display_;
};

// What another program pastes from the clipboard as image/png: the bytes
// xclip prints. The copying tool takes the selection just as it goes to the
// background, so the first pastes may find nothing: they are tried again, a
// number of times rather than for a time that a busy machine could use up.
// Empty when nothing comes.
inline std::vector<unsigned char> PastePng() {
  for (int attempt = 0; attempt < 400; ++attempt) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = Spawn({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, fds[1]);
    ::close(fds[1]);
    std::vector<unsigned char> bytes;
    for (;;) {
      unsigned char buf[4096];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fds[0]);
    int status = -1;
    if (pid > 0)
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !bytes.empty()) return bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace strialis::testing
