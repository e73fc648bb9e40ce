// Memory hints for the few large buffers a run keeps (its output maps).
#pragma once

#include <cstddef>

namespace strialis::platform {

// Asks the system to back [p, p + bytes) with large pages and to map it now,
// in one call, rather than one page fault per 4 KiB page on first write. Only
// a hint: contents are unchanged and failures are ignored.
void PrepareLargeBuffer(void* p, std::size_t bytes);

}  // namespace strialis::platform
