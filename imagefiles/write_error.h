// The error that the TIFF and RAW writers let reach their caller when the
// output file cannot be created or written (argument errors are reported as
// false instead).
#pragma once

#include <stdexcept>

namespace strialis {

// Raised when an output file cannot be created or written; the writer leaves
// no partial file behind.
class ImageWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace strialis
