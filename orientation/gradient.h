// Integer image gradient: central differences, not halved, with a zero border.
// Private to the orientation module; declared here so that its tests reach it.
#pragma once

#include "containers/grids.h"

namespace strialis {

// Derivative along x when dir is 1 (any value other than 2), along y when dir
// is 2. Values lie in -255..255; the first and last columns (x) or rows (y)
// are 0. A grid without rows gives an empty grid. Throws std::invalid_argument
// when a row is shorter than row 0.
V2I Gradient(const V2UC& I, int dir);
V2I GradientX(const V2UC& I);
V2I GradientY(const V2UC& I);

}  // namespace strialis
