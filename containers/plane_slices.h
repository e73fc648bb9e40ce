// Orthogonal slices of a flat volume drawn into a caller-sized image, with zoom
// (the plane spans Wn x Hn output pixels) and offset (its origin at X, Y):
// GetZPlane, GetYPlane, GetXPlane. Display composition draws volumes with them.
#pragma once

#include <cstdint>

#include "containers/models.h"

namespace strialis {

namespace detail {

// Output pixel (j, i) shows source cell b = (R * (j - Y)) / Hn, a = (C * (i - X)) / Wn,
// divisions truncating toward zero, or 0 outside the C x R plane. The products
// are formed in 64 bits: they only differ from 32-bit ones where those overflow.
// A zero extent (Wn or Hn of 0) has no scale and draws an all-zero image.
template <typename T, typename Voxel>
void DrawSlice(F2DTModel<T>& Out, std::int64_t C, std::int64_t R, int Wn, int Hn, int X, int Y,
               Voxel voxel) {
  if (Wn < 0) Wn = Out.W;
  if (Hn < 0) Hn = Out.H;
  for (int j = 0; j < Out.H; ++j) {
    T* row = Out.DT + static_cast<std::int64_t>(j) * Out.W;
    const std::int64_t b = Hn == 0 ? -1 : (R * (static_cast<std::int64_t>(j) - Y)) / Hn;
    const bool row_inside = b >= 0 && b < R && Wn != 0;
    for (int i = 0; i < Out.W; ++i) {
      const std::int64_t a = row_inside ? (C * (static_cast<std::int64_t>(i) - X)) / Wn : -1;
      row[i] = a >= 0 && a < C ? voxel(b, a) : T(0);
    }
  }
}

// Plane index clamped into 0 .. size - 1 (size is never 0 here).
inline std::int64_t ClampPlane(int p, std::int64_t size) {
  return p < 0 ? 0 : (p >= size ? size - 1 : p);
}

}  // namespace detail

// Plane z = Z (clamped to the volume): output columns follow x, rows follow y.
// See also GetYPlane, GetXPlane. Always returns true.
template <typename T>
bool GetZPlane(const F3DTModel<T>& In, F2DTModel<T>& Out, int Z, int Wn, int Hn, int X, int Y) {
  const std::int64_t W = In.W, H = In.H;
  const std::int64_t z = In.Z > 0 ? detail::ClampPlane(Z, In.Z) : 0;
  const T* base = In.DT + z * H * W;
  detail::DrawSlice(Out, In.Z > 0 ? W : 0, H, Wn, Hn, X, Y,
                    [&](std::int64_t b, std::int64_t a) { return base[b * W + a]; });
  return true;
}

// Plane y = Z (clamped): output columns follow z, rows follow x, so pixel
// (j, i) one to one is voxel (i, Z, j).
template <typename T>
bool GetYPlane(const F3DTModel<T>& In, F2DTModel<T>& Out, int Z, int Wn, int Hn, int X, int Y) {
  const std::int64_t W = In.W, H = In.H;
  const std::int64_t y = H > 0 ? detail::ClampPlane(Z, H) : 0;
  detail::DrawSlice(Out, H > 0 ? In.Z : 0, W, Wn, Hn, X, Y,
                    [&](std::int64_t b, std::int64_t a) { return In.DT[(a * H + y) * W + b]; });
  return true;
}

// Plane x = Z (clamped): output columns follow y, rows follow z.
template <typename T>
bool GetXPlane(const F3DTModel<T>& In, F2DTModel<T>& Out, int Z, int Wn, int Hn, int X, int Y) {
  const std::int64_t W = In.W, H = In.H;
  const std::int64_t x = W > 0 ? detail::ClampPlane(Z, W) : 0;
  detail::DrawSlice(Out, W > 0 ? H : 0, In.Z, Wn, Hn, X, Y,
                    [&](std::int64_t b, std::int64_t a) { return In.DT[(b * H + a) * W + x]; });
  return true;
}

}  // namespace strialis
