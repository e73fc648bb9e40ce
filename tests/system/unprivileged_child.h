// Running a check as a user without privileges. Root reads every file
// whatever its permissions, so a test of "permission denied" that must also
// pass under root runs its check in a child process that first becomes the
// unprivileged user 65534 ("nobody").
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace strialis::testing {

// The exit status check is given to _exit in a child process, which as root
// drops to user and group 65534 first; kCannotDrop when that fails, -1 when
// the child died otherwise.
inline constexpr int kCannotDrop = 77;
inline int RunUnprivileged(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(kCannotDrop);
    ::_exit(check());
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace strialis::testing
