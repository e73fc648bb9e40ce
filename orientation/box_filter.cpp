// Box means of grids, volumes and flat containers: one integral image per
// call, then four (eight) lookups and one division per output element, with
// the window limits and roundings that every caller relies on.
#include "orientation/box_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "orientation/grid_checks.h"
#include "orientation/integral_image.h"

namespace strialis {
namespace {

// Means are stored in the input's element type. Integer means are truncated
// toward zero; out-of-range values (possible only once the sums lose exactness
// past 2^53) saturate instead of overflowing the conversion.
template <typename T>
T StoreMean(double mean) {
  if constexpr (std::is_same_v<T, double>) {
    return mean;
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    if (!(mean >= 0.0)) return 0;
    if (mean >= 255.0) return 255;
    return static_cast<unsigned char>(mean);
  } else {
    if (!(mean > -2147483649.0)) return INT32_MIN;
    if (mean >= 2147483648.0) return INT32_MAX;
    return static_cast<int>(mean);
  }
}

int GridRadius(int tv, int W, int H) {
  if (tv < 1) tv = 1;
  if (tv >= W) tv = W - 1;
  if (tv >= H) tv = H - 1;
  return tv;
}

// Box mean at every element of a W x H integral image held at S[y * W + x] or
// S[y][x] (through at), with radii rx along x and ry along y.
template <typename T, typename At>
void BoxMeans(int W, int H, int rx, int ry, At at, T* const* out) {
  for (int y = 0; y < H; ++y) {
    const int y2 = std::min(y + ry, H - 1);
    const int y1 = std::max(y - ry - 1, -1);
    for (int x = 0; x < W; ++x) {
      const int x2 = std::min(x + rx, W - 1);
      const int x1 = std::max(x - rx - 1, -1);
      const double sum = at(y2, x2) - at(y2, x1) - at(y1, x2) + at(y1, x1);
      // The count is exact in 64 bits even for windows past 2^31 pixels.
      const std::int64_t count = static_cast<std::int64_t>(y2 - y1) * (x2 - x1);
      out[y][x] = StoreMean<T>(sum / static_cast<double>(count));
    }
  }
}

template <typename T>
std::vector<std::vector<T>> Box2(const std::vector<std::vector<T>>& I, int tv) {
  const int W = GetW(I);
  const int H = GetH(I);
  detail::RequireRectangular(I, W);
  std::vector<std::vector<T>> R(static_cast<std::size_t>(H), std::vector<T>(W));
  if (W == 0 || H == 0) return R;
  const int r = GridRadius(tv, W, H);
  const V2D S = IntegralImage(I);
  auto at = [&S](int y, int x) -> double { return (y < 0 || x < 0) ? 0.0 : S[y][x]; };
  std::vector<T*> rows(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) rows[y] = R[y].data();
  BoxMeans<T>(W, H, r, r, at, rows.data());
  return R;
}

template <typename T>
bool BoxFlat(const F2DTModel<T>& I, F2DTModel<T>& R, int rx, int ry) {
  if (&I == &R) {
    // Resizing R first would discard the input; filter a copy instead.
    const F2DTModel<T> copy(I);
    return BoxFlat(copy, R, rx, ry);
  }
  const int W = I.W;
  const int H = I.H;
  Resize(R, W, H);
  if (W <= 0 || H <= 0) return true;
  F2DTModel<T> S(W, H);
  IntegralImage(I, S);
  const std::ptrdiff_t w = W;
  const T* s = S.DT;
  auto at = [s, w](int y, int x) -> double { return (y < 0 || x < 0) ? 0.0 : s[y * w + x]; };
  std::vector<T*> rows(static_cast<std::size_t>(H));
  for (std::ptrdiff_t y = 0; y < H; ++y) rows[y] = R.DT + y * w;
  BoxMeans<T>(W, H, rx, ry, at, rows.data());
  return true;
}

}  // namespace

V2UC BoxFilter(const V2UC& I, int tv) {
  return Box2(I, tv);
}
V2I BoxFilter(const V2I& I, int tv) {
  return Box2(I, tv);
}
V2D BoxFilter(const V2D& I, int tv) {
  return Box2(I, tv);
}

V3D BoxFilter(const V3D& IM, int t) {
  const int W = GetW(IM);
  const int H = GetH(IM);
  const int Z = GetZ(IM);
  detail::RequireRectangular(IM, W, H);
  V3D R = CreateV3D(W, H, Z);
  if (W == 0 || H == 0 || Z == 0) return R;
  // Past the largest side every window already spans the whole volume; the
  // bound also keeps x + t from overflowing.
  t = std::clamp(t, 0, std::max({W, H, Z}));
  const V3D S = IntegralImage(IM);
  auto at = [&S](int z, int y, int x) -> double {
    return (z < 0 || y < 0 || x < 0) ? 0.0 : S[z][y][x];
  };
  for (int z = 0; z < Z; ++z) {
    const int z2 = std::min(z + t, Z - 1);
    const int z1 = std::max(z - t - 1, -1);
    for (int y = 0; y < H; ++y) {
      const int y2 = std::min(y + t, H - 1);
      const int y1 = std::max(y - t - 1, -1);
      for (int x = 0; x < W; ++x) {
        const int x2 = std::min(x + t, W - 1);
        const int x1 = std::max(x - t - 1, -1);
        const double sum = at(z2, y2, x2) - at(z2, y2, x1) - at(z2, y1, x2) - at(z1, y2, x2) +
                           at(z2, y1, x1) + at(z1, y2, x1) + at(z1, y1, x2) - at(z1, y1, x1);
        const std::int64_t count =
            static_cast<std::int64_t>(x2 - x1) * (y2 - y1) * static_cast<std::int64_t>(z2 - z1);
        R[z][y][x] = sum / static_cast<double>(count);
      }
    }
  }
  return R;
}

template <typename T>
bool BoxFilter(const F2DTModel<T>& I, F2DTModel<T>& R, int tvw, int tvh) {
  if (tvw < 0) tvw = 0;
  if (tvw >= I.W) tvw = I.W - 1;
  if (tvh < 0) tvh = 0;
  if (tvh >= I.H) tvh = I.H - 1;
  return BoxFlat(I, R, tvw, tvh);
}

template <typename T>
bool BoxFilter(const F2DTModel<T>& I, F2DTModel<T>& R, int tv) {
  const int r = GridRadius(tv, I.W, I.H);
  return BoxFlat(I, R, r, r);
}

template bool BoxFilter<double>(const F2DTModel<double>& I, F2DTModel<double>& R, int tvw, int tvh);
template bool BoxFilter<double>(const F2DTModel<double>& I, F2DTModel<double>& R, int tv);

V2UC BartlettFilter(const V2UC& I, int tv) {
  return BoxFilter(BoxFilter(I, tv), tv);
}
V2I BartlettFilter(const V2I& I, int tv) {
  return BoxFilter(BoxFilter(I, tv), tv);
}
V2D BartlettFilter(const V2D& I, int tv) {
  return BoxFilter(BoxFilter(I, tv), tv);
}

V2UC ParaboleFilter(const V2UC& I, int tv) {
  return BoxFilter(BoxFilter(BoxFilter(I, tv), tv), tv);
}
V2D ParaboleFilter(const V2D& I, int tv) {
  return BoxFilter(BoxFilter(BoxFilter(I, tv), tv), tv);
}

}  // namespace strialis
