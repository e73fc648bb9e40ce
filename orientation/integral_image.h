// Summed-area tables (integral images) of 2D grids, volumes and flat double
// containers. Every form sums in doubles; integer inputs stay exact while the
// partial sums stay below 2^53.
#pragma once

#include "containers/grids.h"
#include "containers/models.h"

namespace strialis {

// S[y][x] = sum of I[r][c] for r <= y and c <= x. A grid without rows gives an
// empty grid. Throws std::invalid_argument when a row is shorter than row 0.
V2D IntegralImage(const V2UC& I);
V2D IntegralImage(const V2I& I);
V2D IntegralImage(const V2D& I);

// S[z][y][x] = sum over all planes, rows and columns up to z, y and x. Throws
// std::invalid_argument when a plane or row is smaller than the first one.
V3D IntegralImage(const V3UC& IM);
V3D IntegralImage(const V3D& IM);

// Fills R with the integral image of I, resizing R only when its size differs.
// I and R may be the same container: each sum reads only input elements not
// yet overwritten and results already written. Always true.
template <typename T>
bool IntegralImage(const F2DTModel<T>& I, F2DTModel<T>& R);

extern template bool IntegralImage<double>(const F2DTModel<double>& I, F2DTModel<double>& R);

}  // namespace strialis
