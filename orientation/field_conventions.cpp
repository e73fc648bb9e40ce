// The map rows of the field's conventions.
#include "orientation/field_conventions.h"

namespace strialis {

void DisplayAngles(const double* theta, std::size_t n, double* out) {
  for (std::size_t x = 0; x < n; ++x) out[x] = DisplayAngle(theta[x]);
}

void DeviationsFromVertical(const double* display_angles, std::size_t n, double* out) {
  for (std::size_t x = 0; x < n; ++x) out[x] = DeviationFromVertical(display_angles[x]);
}

// out holds the display angles first, and the deviation step then reads them back from out. For
// this reason the deviation can only follow the conversion.
void OrientationMapRow(const double* theta, std::size_t n, bool deviation, double* out) {
  DisplayAngles(theta, n, out);
  if (deviation) DeviationsFromVertical(out, n, out);
}

// Each output depends only on the inputs at the same index, so out may be any one of the inputs.
void Coherencies(const double* jxx, const double* jyy, const double* jxy, std::size_t n,
                 double* out) {
  for (std::size_t x = 0; x < n; ++x) out[x] = Coherency(jxx[x], jyy[x], jxy[x]);
}

}  // namespace strialis
