// Pt<T>: a point of three coordinates, element type of the 1D point arrays.
#pragma once

namespace strialis {

template <typename T>
struct Pt {
  T x;
  T y;
  T z;
  Pt() : x(), y(), z() {}
};

}  // namespace strialis
