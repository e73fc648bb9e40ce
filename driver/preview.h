// The orientation preview: the input image darkened to half its brightness,
// with one short bright ray per square block pointing along the block centre's
// orientation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "containers/grids.h"

namespace strialis {

// Renders the preview of Im (W x H) from the display-angle grid theta (radians,
// counter-clockwise from the horizontal, up positive) with blocks of
// 2*(Taille/2) pixels. Taille below 2 draws no ray: the darkened image alone.
V2UC OrientationPreview(const V2UC& Im, const V2D& theta, int Taille);

// Block centres of the preview of a W x H image: rows ys and columns xs, every
// centre being (ys[i], xs[j]). Empty when Taille is below 2 or the blocks do
// not fit. Only the angles there are ever read.
struct PreviewCentres {
  std::vector<int> ys;
  std::vector<int> xs;
};
PreviewCentres PreviewBlockCentres(int W, int H, int Taille);

// Turns Im itself into its preview: darkens it in place, then draws the rays,
// reading block centre (ys[i], xs[j]) of PreviewBlockCentres through
// angle_at(i, j). For callers that never hold a full angle grid.
void DrawOrientationPreview(V2UC& Im, int Taille,
                            const std::function<double(int i, int j)>& angle_at);

}  // namespace strialis
