// The sample types the engines take at their full depth, shared by the image
// and volume readers, the 2D and 3D fields and the Python module.
#pragma once

#include <cstddef>

namespace strialis {

enum class SampleType { kU8, kU16, kF32 };

inline constexpr std::size_t SampleBytes(SampleType t) {
  return t == SampleType::kU8 ? 1 : (t == SampleType::kU16 ? 2 : 4);
}

}  // namespace strialis
