// Running a check without the right to read every file. Root reads and
// searches anything whatever its permissions, so a test of "permission
// denied" that must also pass under root runs its check in a child process
// that first gives up the two capabilities behind that right. The child stays
// root otherwise: it can still reach a checkout in a private folder (mode
// 0700, as mktemp -d makes it) and start the programs built there, which a
// change of user could not.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace strialis::testing {

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process for good:
// from the bounding set, so that no program it starts gets them back, and
// from the effective, permitted and inheritable sets. True when they are gone
// (or were never held: an ordinary user has neither).
inline bool DropFileOverride() {
  if (::geteuid() != 0) return true;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned kept = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  data[0].effective &= kept;
  data[0].permitted &= kept;
  data[0].inheritable &= kept;
  if (::syscall(SYS_capset, &header, data) != 0) return false;
  // Ambient capabilities would survive the start of a program; kernels
  // without them refuse the call, and then there are none to clear.
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  return true;
}

// The exit status check gives to _exit in a child process that has dropped
// the right to read every file first; kCannotDrop when that fails, -1 when
// the child died otherwise.
inline constexpr int kCannotDrop = 77;
inline int RunUnprivileged(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!DropFileOverride()) ::_exit(kCannotDrop);
    ::_exit(check());
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace strialis::testing
