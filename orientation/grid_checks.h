// Shape checks shared by the nested-grid forms of the orientation module: a
// grid whose rows are shorter than its first row would be read out of bounds.
#pragma once

#include <stdexcept>
#include <vector>

namespace strialis::detail {

template <typename T>
void RequireRectangular(const std::vector<std::vector<T>>& g, int W) {
  for (const auto& row : g)
    if (static_cast<long long>(row.size()) < W)
      throw std::invalid_argument("grid rows shorter than its first row");
}

template <typename T>
void RequireRectangular(const std::vector<std::vector<std::vector<T>>>& v, int W, int H) {
  for (const auto& plane : v) {
    if (static_cast<long long>(plane.size()) < H)
      throw std::invalid_argument("volume planes with fewer rows than its first plane");
    RequireRectangular(plane, W);
  }
}

}  // namespace strialis::detail
