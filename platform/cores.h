// How many cores this process may run on: the affinity mask it was given (by
// taskset, a batch scheduler or a container), not the machine's total.
#pragma once

namespace strialis::platform {

// The number of cores the process may use, at least 1.
int UsableCoreCount();

}  // namespace strialis::platform
