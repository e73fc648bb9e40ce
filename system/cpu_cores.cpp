// The usable-processor count from the affinity mask where the system has
// one, else from the standard library's hint.
#include "system/cpu_cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace strialis::platform {

int UsableCoreCount() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned hint = std::thread::hardware_concurrency();
  return hint > 0 ? static_cast<int>(hint) : 1;
}

}  // namespace strialis::platform
