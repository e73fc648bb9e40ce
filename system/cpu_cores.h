// How many processors this process may run on: the work of one call is split
// among that many threads.
#pragma once

namespace strialis::platform {

// The processors the process's affinity mask allows (so taskset and container
// limits count), at least 1.
int UsableCoreCount();

}  // namespace strialis::platform
