// The conventions of the field's maps, shared by the plug-in, the batch tool
// and Python so that every entry point writes the same values: the engine's
// angle turned into the display convention, the deviation from the vertical,
// and the coherency of a 2D tensor.
#pragma once

#include <cmath>
#include <cstddef>

namespace strialis {

// Display convention: counter-clockwise from the horizontal, up positive, in
// (0, PI], from the engine's theta = atan2(vx, vy) in [0, PI].
inline double DisplayAngle(double theta) {
  constexpr double PI = 3.141592653589793;
  double a = theta + PI * 0.5;
  if (a < PI) a = a + PI;
  if (a > PI) a = a - PI;
  return a;
}

// The deviation switch of the orientation map: |angle - PI/2|, the angle of a
// display-convention direction from the vertical, in [0, PI/2].
inline double DeviationFromVertical(double display_angle) {
  constexpr double PI = 3.141592653589793;
  return std::abs(display_angle - PI * 0.5);
}

// (lambda1 - lambda2) / (lambda1 + lambda2) of the tensor [[jxx, jxy], [jxy,
// jyy]]: 0 for isotropic or flat neighbourhoods, 1 for one clear direction.
// 0 where jxx + jyy is 0.
inline double Coherency(double jxx, double jyy, double jxy) {
  const double trace = jxx + jyy;
  if (!(trace > 0)) return 0;
  const double d = jxx - jyy;
  const double c = std::sqrt(d * d + 4 * jxy * jxy) / trace;
  return c > 1 ? 1 : c;
}

// The rows of the maps, as every entry point writes them. Each output may be
// its input (in place).
// DisplayAngle of each of theta's n values.
void DisplayAngles(const double* theta, std::size_t n, double* out);
// DeviationFromVertical of each of n display angles.
void DeviationsFromVertical(const double* display_angles, std::size_t n, double* out);
// The orientation map's row: the display angles, or their deviation from the
// vertical when deviation.
void OrientationMapRow(const double* theta, std::size_t n, bool deviation, double* out);
// Coherency of each of n tensors.
void Coherencies(const double* jxx, const double* jyy, const double* jxy, std::size_t n,
                 double* out);

}  // namespace strialis
