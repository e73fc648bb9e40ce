// Clipboard through the session's own tool rather than an X11 or Wayland
// client of ours: the owner of a selection must serve every later paste, long
// after this short-lived process has exited, and xclip and wl-copy do exactly
// that by staying behind in the background. The tool is found on PATH and
// started with a fixed argument list, never through a shell; the PNG reaches
// it as its standard input from an anonymous memory file, so no pipe can
// block or break and nothing is left on disk.
#include "system/clipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace strialis::platform {

namespace {

// How long the tool may take to read the image and take the selection; it
// forks into the background once it holds it, so this bounds a hung session.
constexpr std::chrono::seconds kToolTimeout{10};

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// The executable called name in the folders of PATH; "" when there is none.
// Empty PATH entries (the current folder) are skipped on purpose.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

// The clipboard tool of the running session and its arguments: Wayland's
// first, X11's otherwise (also under XWayland when wl-copy is missing).
std::vector<std::string> ClipboardCommand() {
  if (EnvSet("WAYLAND_DISPLAY")) {
    const std::string tool = FindOnPath("wl-copy");
    if (!tool.empty()) return {tool, "--type", "image/png"};
  }
  if (EnvSet("DISPLAY")) {
    const std::string tool = FindOnPath("xclip");
    if (!tool.empty()) return {tool, "-selection", "clipboard", "-t", "image/png", "-i"};
  }
  return {};
}

// An anonymous file holding data, positioned at its start; -1 on failure.
int MemoryFile(const std::vector<unsigned char>& data) {
  const int fd = ::memfd_create("strialis-clipboard", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs argv with stdin_fd as its standard input and its output discarded: a
// tool left serving in the background must not hold the console open. True
// when it exits with status 0 in time; a tool that does not is killed.
bool RunTool(const std::vector<std::string>& args, int stdin_fd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok =
      posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO) == 0 &&
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of ours goes to a process that may outlive us.
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
#endif
  pid_t pid = -1;
  ok = ok && posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;

  const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool CopyPngToClipboard(const std::vector<unsigned char>& png) {
  const std::vector<std::string> command = ClipboardCommand();
  if (command.empty()) return false;
  if (png.empty()) return false;
  const int fd = MemoryFile(png);
  if (fd < 0) return false;
  const bool ok = RunTool(command, fd);
  ::close(fd);
  return ok;
}

}  // namespace strialis::platform
