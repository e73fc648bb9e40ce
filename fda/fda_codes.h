// The format codes of FDA files and the layout each one announces: how many
// header dimensions follow the code, how many element planes the body holds
// and how wide one element is. Every reader, writer and checker of FDA files
// (the C++ ones here, the Python module's) takes these facts from this table,
// so a code can never mean one layout to a writer and another to a reader.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "containers/compx.h"

namespace strialis {

// What one element of a plane is.
enum class FdaElement { kU8, kInt32, kFloat32, kFloat64, kComplex, kRgb };

struct FdaLayout {
  int code = 0;
  FdaElement element = FdaElement::kU8;
  int dims = 0;           // header integers after the code: W, then H, then Z
  int planes = 0;         // complex: real parts, then imaginary; colour: R, G, B
  int element_bytes = 0;  // one element of one plane, in the file
  // The header's length in bytes, code included.
  constexpr std::int64_t HeaderBytes() const { return 4 * (1 + dims); }
  // The most elements a plane may hold: vectors and images are indexed with
  // int32, volumes with 64 bits.
  constexpr std::int64_t MaxCount() const { return dims < 3 ? INT32_MAX : INT64_MAX; }
};

inline constexpr FdaLayout kFdaBytes{100, FdaElement::kU8, 1, 1, 1};
inline constexpr FdaLayout kFdaImageU8{200, FdaElement::kU8, 2, 1, 1};
inline constexpr FdaLayout kFdaImageInt32{201, FdaElement::kInt32, 2, 1, 4};
inline constexpr FdaLayout kFdaImageFloat32{202, FdaElement::kFloat32, 2, 1, 4};
inline constexpr FdaLayout kFdaImageFloat64{203, FdaElement::kFloat64, 2, 1, 8};
inline constexpr FdaLayout kFdaImageComplex{204, FdaElement::kComplex, 2, 2, 8};
inline constexpr FdaLayout kFdaImageRgb{210, FdaElement::kRgb, 2, 3, 1};
inline constexpr FdaLayout kFdaVolumeU8{300, FdaElement::kU8, 3, 1, 1};
inline constexpr FdaLayout kFdaVolumeInt32{301, FdaElement::kInt32, 3, 1, 4};
inline constexpr FdaLayout kFdaVolumeFloat32{302, FdaElement::kFloat32, 3, 1, 4};
inline constexpr FdaLayout kFdaVolumeFloat64{303, FdaElement::kFloat64, 3, 1, 8};
inline constexpr FdaLayout kFdaVolumeComplex{304, FdaElement::kComplex, 3, 2, 8};
inline constexpr FdaLayout kFdaVolumeRgb{310, FdaElement::kRgb, 3, 3, 1};

inline constexpr FdaLayout kFdaLayouts[] = {
    kFdaBytes,         kFdaImageU8,       kFdaImageInt32, kFdaImageFloat32, kFdaImageFloat64,
    kFdaImageComplex,  kFdaImageRgb,      kFdaVolumeU8,   kFdaVolumeInt32,  kFdaVolumeFloat32,
    kFdaVolumeFloat64, kFdaVolumeComplex, kFdaVolumeRgb};

// The layout of code; none for a code no FDA file has.
constexpr std::optional<FdaLayout> FdaLayoutOf(int code) {
  for (const FdaLayout& l : kFdaLayouts)
    if (l.code == code) return l;
  return std::nullopt;
}

// The one-plane image of T elements (unsigned char, int, float, double,
// CompX), and the volume, whose code is the image's plus 100.
template <typename T>
constexpr FdaLayout FdaImageLayout() {
  if constexpr (std::is_same_v<T, unsigned char>) return kFdaImageU8;
  if constexpr (std::is_same_v<T, int>) return kFdaImageInt32;
  if constexpr (std::is_same_v<T, float>) return kFdaImageFloat32;
  if constexpr (std::is_same_v<T, double>) return kFdaImageFloat64;
  if constexpr (std::is_same_v<T, CompX>) return kFdaImageComplex;
  return FdaLayout{};
}
template <typename T>
constexpr FdaLayout FdaVolumeLayout() {
  return *FdaLayoutOf(FdaImageLayout<T>().code + 100);
}

}  // namespace strialis
