// Integral images: one row-by-row (plane-by-plane) pass per input, each sum
// formed in the fixed order of the recurrence so that double inputs round the
// same way on every machine.
#include "orientation/integral_image.h"

#include <cstddef>
#include <cstdint>

#include "orientation/grid_checks.h"

namespace strialis {
namespace {

// Each S[y][x] is the input plus the sums to its left and above, minus the corner those two share,
// all read from S itself. Missing neighbours on row 0 and column 0 count as 0. For I = [[1, 2],
// [3, 4]] this gives S = [[1, 3], [4, 10]], since S[1][1] = 4 + 4 + 3 - 1.
template <typename T>
V2D Integral2(const std::vector<std::vector<T>>& I) {
  const int W = GetW(I);
  const int H = GetH(I);
  detail::RequireRectangular(I, W);
  V2D S = CreateV2D(W, H);
  // Columns past W in longer rows are never read.
  for (int y = 0; y < H; ++y) {
    const std::vector<T>& in = I[y];
    VD& s = S[y];
    const VD* up = y > 0 ? &S[y - 1] : nullptr;
    for (int x = 0; x < W; ++x) {
      const double left = x > 0 ? s[x - 1] : 0.0;
      const double above = up ? (*up)[x] : 0.0;
      const double corner = (up && x > 0) ? (*up)[x - 1] : 0.0;
      s[x] = static_cast<double>(in[x]) + left + above - corner;
    }
  }
  return S;
}

template <typename T>
V3D Integral3(const std::vector<std::vector<std::vector<T>>>& IM) {
  const int W = GetW(IM);
  const int H = GetH(IM);
  const int Z = GetZ(IM);
  detail::RequireRectangular(IM, W, H);
  V3D S = CreateV3D(W, H, Z);
  // Out-of-range terms count as 0.
  auto at = [&S](int z, int y, int x) -> double {
    // Indices only go down from the current cell, so the lower bounds are the only checks needed,
    // and every term read is already final.
    return (z < 0 || y < 0 || x < 0) ? 0.0 : S[z][y][x];
  };
  // This is inclusion and exclusion over the seven earlier neighbours: the three sharing a face
  // are added, the three sharing an edge are subtracted, and the diagonal corner is added, always
  // in this order.
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        S[z][y][x] = static_cast<double>(IM[z][y][x]) + at(z, y, x - 1) + at(z, y - 1, x) +
                     at(z - 1, y, x) + at(z - 1, y - 1, x - 1) - at(z, y - 1, x - 1) -
                     at(z - 1, y, x - 1) - at(z - 1, y - 1, x);
  return S;
}

}  // namespace

V2D IntegralImage(const V2UC& I) {
  return Integral2(I);
}
V2D IntegralImage(const V2I& I) {
  return Integral2(I);
}
V2D IntegralImage(const V2D& I) {
  return Integral2(I);
}
V3D IntegralImage(const V3UC& IM) {
  return Integral3(IM);
}
V3D IntegralImage(const V3D& IM) {
  return Integral3(IM);
}

template <typename T>
bool IntegralImage(const F2DTModel<T>& I, F2DTModel<T>& R) {
  const int W = I.W;
  const int H = I.H;
  if (R.W != W || R.H != H) Resize(R, W, H);
  // There is nothing to sum, and R has already taken the empty size.
  if (W <= 0 || H <= 0) return true;
  const T* in = I.DT;
  T* s = R.DT;
  // Indices are held in ptrdiff_t, so that y * W cannot overflow an int on large images.
  const std::ptrdiff_t w = W;
  for (std::ptrdiff_t y = 0; y < H; ++y) {
    for (std::ptrdiff_t x = 0; x < w; ++x) {
      const std::ptrdiff_t i = y * w + x;
      // Read the input before the store: I and R may share one buffer.
      const T v = in[i];
      const T left = x > 0 ? s[i - 1] : T(0);
      const T above = y > 0 ? s[i - w] : T(0);
      const T corner = (x > 0 && y > 0) ? s[i - w - 1] : T(0);
      s[i] = v + left + above - corner;
    }
  }
  return true;
}

template bool IntegralImage<double>(const F2DTModel<double>& I, F2DTModel<double>& R);

}  // namespace strialis
