// Helpers shared by the FDA tests: building file images byte by byte and
// filling containers with values that exercise every byte of an element.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "containers/compx.h"

namespace strialis::testing {

using Bytes = std::vector<unsigned char>;

inline void AppendLE(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline Bytes Ints(std::initializer_list<std::int32_t> values) {
  Bytes b;
  for (std::int32_t v : values) AppendLE(b, static_cast<std::uint32_t>(v), 4);
  return b;
}
inline Bytes Doubles(std::initializer_list<double> values) {
  Bytes b;
  for (double v : values) AppendLE(b, std::bit_cast<std::uint64_t>(v), 8);
  return b;
}
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Deterministic values that differ in every byte from element to element.
template <typename T>
T Sample(std::size_t i) {
  if constexpr (std::is_same_v<T, unsigned char>) {
    return static_cast<unsigned char>(i * 37 + 11);
  } else if constexpr (std::is_same_v<T, int>) {
    return static_cast<int>(static_cast<std::uint32_t>(i) * 2654435761u);
  } else if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(i) * -1.37f + 0.1f;
  } else if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(i) * 3.0e-7 - 1.0e5;
  } else {
    return CompX(static_cast<double>(i) + 0.25, -static_cast<double>(i) * 0.5);
  }
}

template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace strialis::testing
