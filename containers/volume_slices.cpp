/*
 * Serves slices of a MemoryVolume by copying them out of its one contiguous buffer.
 */
#include "containers/volume_slices.h"

#include <cstring>

namespace strialis {

bool MemoryVolume::ReadSlice(int z, void* dst, std::string& error) {
  if (z < 0 || z >= z_) {
    error = "slice " + std::to_string(z) + " is outside the volume";
    return false;
  }
  const std::size_t bytes =
      static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * SampleBytes(type_);
  // Slice z starts z whole slices into the buffer.
  std::memcpy(dst, data_ + static_cast<std::size_t>(z) * bytes, bytes);
  return true;
}

}  // namespace strialis
