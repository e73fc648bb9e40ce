// Test helpers of the toolkit: flat images from grid literals laid out like
// the image, and back, so expected images read as pictures.
#pragma once

#include <cstddef>
#include <vector>

#include "containers/models.h"

namespace strialis::test {

template <typename T>
using Rows = std::vector<std::vector<T>>;

template <typename T>
F2DTModel<T> Image(const Rows<T>& rows) {
  F2DTModel<T> m;
  const int H = static_cast<int>(rows.size());
  const int W = H == 0 ? 0 : static_cast<int>(rows[0].size());
  Resize(m, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) m(y, x) = rows[y][x];
  return m;
}

template <typename T>
Rows<T> RowsOf(const F2DTModel<T>& m) {
  Rows<T> rows(static_cast<std::size_t>(m.H), std::vector<T>(static_cast<std::size_t>(m.W)));
  for (int y = 0; y < m.H; ++y)
    for (int x = 0; x < m.W; ++x) rows[y][x] = m(y, x);
  return rows;
}

using Bytes = Rows<unsigned char>;

}  // namespace strialis::test
