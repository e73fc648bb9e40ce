// Box means over square windows read from an integral image, and the smoother
// Bartlett (two passes) and parabola (three passes) filters built on them.
// The cost per pixel does not depend on the radius.
#pragma once

#include "containers/grids.h"
#include "containers/models.h"

namespace strialis {

// The window of radius r around (x, y) is columns x-r..x+r and rows y-r..y+r,
// cut to the grid; each mean is the sum of the pixels it holds over their
// number. The radius tv is first raised to 1, then lowered to W-1, then to H-1,
// so a grid one pixel wide or high comes back unchanged.
// V2UC means are truncated to whole numbers, V2I means toward zero.
// Grids without rows give an empty grid; a row shorter than row 0 throws
// std::invalid_argument.
V2UC BoxFilter(const V2UC& I, int tv);
V2I BoxFilter(const V2I& I, int tv);
V2D BoxFilter(const V2D& I, int tv);

// Volume box mean with radius t along all three axes. The radius is not
// limited to the volume (windows are cut to it); a negative t is taken as 0.
V3D BoxFilter(const V3D& IM, int t);

// Flat-container box means into R (resized to I's size). tvw (columns) and tvh
// (rows) are each raised to 0 and lowered to W-1 / H-1, so 0 means no smoothing
// along that axis. R may be I itself. Always true.
template <typename T>
bool BoxFilter(const F2DTModel<T>& I, F2DTModel<T>& R, int tvw, int tvh);

// One radius for both axes, limited like the grid forms (at least 1, then at
// most W-1, then at most H-1). Always true.
template <typename T>
bool BoxFilter(const F2DTModel<T>& I, F2DTModel<T>& R, int tv);

extern template bool BoxFilter<double>(const F2DTModel<double>& I, F2DTModel<double>& R, int tvw,
                                       int tvh);
extern template bool BoxFilter<double>(const F2DTModel<double>& I, F2DTModel<double>& R, int tv);

// BoxFilter of BoxFilter of I with the same radius; integer forms round after
// each pass.
V2UC BartlettFilter(const V2UC& I, int tv);
V2I BartlettFilter(const V2I& I, int tv);
V2D BartlettFilter(const V2D& I, int tv);

// BoxFilter applied three times with the same radius.
V2UC ParaboleFilter(const V2UC& I, int tv);
V2D ParaboleFilter(const V2D& I, int tv);

}  // namespace strialis
