// Test helpers: flat images and volumes written as literals laid out like the
// image (rows of values, planes of rows), and their contents read back the
// same way for comparison.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "containers/models.h"

namespace strialis::testing {

template <typename T>
using Rows = std::vector<std::vector<T>>;
template <typename T>
using Planes = std::vector<Rows<T>>;

// An image of H rows of W values; an empty list gives a 0 x 0 image.
template <typename T>
void Fill(F2DTModel<T>& m, const Rows<T>& rows) {
  const int H = static_cast<int>(rows.size());
  const int W = H == 0 ? 0 : static_cast<int>(rows[0].size());
  Resize(m, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) m(y, x) = rows[y][x];
}

template <typename T>
void Fill(F3DTModel<T>& m, const Planes<T>& planes) {
  const std::int64_t Z = static_cast<std::int64_t>(planes.size());
  const std::int64_t H = Z == 0 ? 0 : static_cast<std::int64_t>(planes[0].size());
  const std::int64_t W = H == 0 ? 0 : static_cast<std::int64_t>(planes[0][0].size());
  Resize(m, W, H, Z);
  for (std::int64_t z = 0; z < Z; ++z)
    for (std::int64_t y = 0; y < H; ++y)
      for (std::int64_t x = 0; x < W; ++x) m(z, y, x) = planes[z][y][x];
}

template <typename T>
Rows<T> RowsOf(const F2DTModel<T>& m) {
  Rows<T> rows(m.H, std::vector<T>(m.W));
  for (int y = 0; y < m.H; ++y)
    for (int x = 0; x < m.W; ++x) rows[y][x] = m(y, x);
  return rows;
}

template <typename T>
Planes<T> PlanesOf(const F3DTModel<T>& m) {
  Planes<T> planes(m.Z, Rows<T>(m.H, std::vector<T>(m.W)));
  for (std::int64_t z = 0; z < m.Z; ++z)
    for (std::int64_t y = 0; y < m.H; ++y)
      for (std::int64_t x = 0; x < m.W; ++x) planes[z][y][x] = m(z, y, x);
  return planes;
}

}  // namespace strialis::testing
