// Linux implementation of the memory hints; elsewhere they do nothing.
#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace strialis::platform {

void PrepareLargeBuffer(void* p, std::size_t bytes) {
#if defined(__linux__)
  constexpr std::size_t kWorthIt = std::size_t{8} << 20;
  // Buffers under 8 MiB are left alone, as is a null pointer.
  if (p == nullptr || bytes < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only whole pages inside the buffer are advised: the start rounds up and the end down, e.g.
  // page 4096, p = 0x1001, bytes = 0x900000 give 0x2000 to 0x901000.
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
  // A buffer that spans no whole page gets no hint.
  if (end <= begin) return;
  void* start = reinterpret_cast<void*>(begin);
  const std::size_t len = end - begin;
  ::madvise(start, len, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif
  ::madvise(start, len, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace strialis::platform
