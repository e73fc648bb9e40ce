// Orthogonal slices of a flat volume: GetZPlane, GetYPlane, GetXPlane. Two
// families share these names and are told apart by their argument lists:
//  - (In, Out, plane, Wn, Hn, X, Y): drawn into a caller-sized image with zoom
//    (the plane spans Wn x Hn output pixels) and offset (origin at X, Y). The
//    Y slice is Z x W (columns follow z, rows x), the X slice H x Z (columns
//    follow y, rows z); display composition draws volume slices with these.
//  - (V, plane) and GetZPlane(V, plane, fact): a new image of the slice's own
//    size: the Y slice W x Z (rows follow z), the X slice Z x H (columns
//    follow z), the Z plane optionally reduced by fact; the toolkit's plane
//    extractions.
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

// --- Plane extractions into a new image ---------------------------------------
// The plane index is clamped into the volume; a volume without voxels gives
// an all-zero image of the slice's size.

namespace detail {
template <typename T>
F2DTModel<T> ZeroImage(std::int64_t W, std::int64_t H) {
  if (W > INT32_MAX || H > INT32_MAX) throw std::bad_array_new_length();
  F2DTModel<T> out;
  Resize(out, static_cast<int>(W), static_cast<int>(H));
  for (std::int64_t k = 0; k < W * H; ++k) out.DT[k] = T(0);
  return out;
}
}  // namespace detail

// The W x H plane z = Zpos, copied as one block.
template <typename T>
F2DTModel<T> GetZPlane(const F3DTModel<T>& V, int Zpos) {
  F2DTModel<T> out = detail::ZeroImage<T>(V.W, V.H);
  if (V.W == 0 || V.H == 0 || V.Z == 0) return out;
  const T* src = V.DT + detail::ClampPlane(Zpos, V.Z) * V.H * V.W;
  for (std::int64_t k = 0; k < V.W * V.H; ++k) out.DT[k] = src[k];
  return out;
}

// Plane z = Zpos reduced by fact (below 1 taken as 1): max(1, W / fact) x
// max(1, H / fact) pixels, pixel (j, i) being voxel (Zpos, j * fact, i * fact)
// with the source row and column held inside the plane.
template <typename T>
F2DTModel<T> GetZPlane(const F3DTModel<T>& V, int Zpos, int fact) {
  const std::int64_t f = fact < 1 ? 1 : fact;
  const std::int64_t w = V.W / f > 1 ? V.W / f : 1;
  const std::int64_t h = V.H / f > 1 ? V.H / f : 1;
  F2DTModel<T> out = detail::ZeroImage<T>(w, h);
  if (V.W == 0 || V.H == 0 || V.Z == 0) return out;
  const T* src = V.DT + detail::ClampPlane(Zpos, V.Z) * V.H * V.W;
  for (std::int64_t j = 0; j < h; ++j) {
    const std::int64_t sy = j * f < V.H ? j * f : V.H - 1;
    for (std::int64_t i = 0; i < w; ++i) {
      const std::int64_t sx = i * f < V.W ? i * f : V.W - 1;
      out.DT[j * w + i] = src[sy * V.W + sx];
    }
  }
  return out;
}

// Plane y = Ypos as a W x Z image: pixel (z, x) is voxel (z, Ypos, x).
template <typename T>
F2DTModel<T> GetYPlane(const F3DTModel<T>& V, int Ypos) {
  F2DTModel<T> out = detail::ZeroImage<T>(V.W, V.Z);
  if (V.W == 0 || V.H == 0 || V.Z == 0) return out;
  const std::int64_t y = detail::ClampPlane(Ypos, V.H);
  for (std::int64_t z = 0; z < V.Z; ++z)
    for (std::int64_t x = 0; x < V.W; ++x) out.DT[z * V.W + x] = V.DT[(z * V.H + y) * V.W + x];
  return out;
}

// Plane x = Xpos as a Z x H image (width Z): pixel (y, z) is voxel (z, y, Xpos).
template <typename T>
F2DTModel<T> GetXPlane(const F3DTModel<T>& V, int Xpos) {
  F2DTModel<T> out = detail::ZeroImage<T>(V.Z, V.H);
  if (V.W == 0 || V.H == 0 || V.Z == 0) return out;
  const std::int64_t x = detail::ClampPlane(Xpos, V.W);
  for (std::int64_t y = 0; y < V.H; ++y)
    for (std::int64_t z = 0; z < V.Z; ++z) out.DT[y * V.Z + z] = V.DT[(z * V.H + y) * V.W + x];
  return out;
}

}  // namespace strialis
