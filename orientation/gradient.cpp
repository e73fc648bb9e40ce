// Integer central differences of a grey-level grid, the first step of the
// orientation field.
#include "orientation/gradient.h"

#include <cstddef>

#include "orientation/grid_checks.h"

namespace strialis {

V2I Gradient(const V2UC& I, int dir) {
  const int W = GetW(I);
  const int H = GetH(I);
  detail::RequireRectangular(I, W);
  V2I G = CreateV2I(W, H);
  // The y direction writes only rows 1..H-2 and the x direction only columns 1..W-2, so the
  // borders keep what CreateV2I gives. Example: a row {10, 30, 50} gets g[1] = 50 - 10 = 40.
  if (dir == 2) {
    for (int y = 1; y + 1 < H; ++y) {
      const VUC& up = I[y - 1];
      const VUC& down = I[y + 1];
      VI& g = G[y];
      for (int x = 0; x < W; ++x) g[x] = static_cast<int>(down[x]) - static_cast<int>(up[x]);
    }
  } else {
    for (int y = 0; y < H; ++y) {
      const VUC& row = I[y];
      VI& g = G[y];
      for (int x = 1; x + 1 < W; ++x)
        g[x] = static_cast<int>(row[x + 1]) - static_cast<int>(row[x - 1]);
    }
  }
  return G;
}

V2I GradientX(const V2UC& I) {
  return Gradient(I, 1);
}

V2I GradientY(const V2UC& I) {
  return Gradient(I, 2);
}

}  // namespace strialis
