// The orientation preview: the input image darkened to half its brightness,
// with one short bright ray per square block pointing along the block centre's
// orientation.
#pragma once

#include <cstddef>

#include "containers/grids.h"

namespace strialis {

// Renders the preview of Im (W x H) from the display-angle grid theta (radians,
// counter-clockwise from the horizontal, up positive) with blocks of
// 2*(Taille/2) pixels. Taille below 2 draws no ray: the darkened image alone.
V2UC OrientationPreview(const V2UC& Im, const V2D& theta, int Taille);

// The same picture from a flat angle buffer (index y*W + x), for callers that
// keep their angles in one contiguous block. Only the block centres are read.
V2UC OrientationPreview(const V2UC& Im, const double* theta, int Taille);

}  // namespace strialis
