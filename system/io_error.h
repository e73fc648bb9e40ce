// The one exception type by which a file-system failure reaches callers of the
// few file functions that do not turn it into a failure result (text writers,
// instrument readers). Everything else reports failures by its results.
#pragma once

#include <stdexcept>
#include <string>

namespace strialis::platform {

// A file could not be opened, created, read or written; what() names the path.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace strialis::platform
