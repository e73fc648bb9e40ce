// The angles a preview needs, gathered while the orientation field streams
// past row by row: only the block centres' display angles are kept, never a
// whole angle map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "containers/grids.h"
#include "driver/preview.h"

namespace strialis {

class PreviewCentreAngles {
 public:
  // For the preview of a W x H image with blocks of Taille.
  PreviewCentreAngles(int W, int H, int Taille)
      : taille_(Taille),
        centres_(PreviewBlockCentres(W, H, Taille)),
        angles_(centres_.ys.size() * centres_.xs.size()) {}

  // Offers row y of display angles. Rows may come in any order and from
  // several threads at once: each row writes only its own centres' slots.
  void Row(int y, const double* display_angles) {
    const auto centre = std::lower_bound(centres_.ys.begin(), centres_.ys.end(), y);
    if (centre == centres_.ys.end() || *centre != y) return;
    const auto i = static_cast<std::size_t>(centre - centres_.ys.begin());
    double* dst = angles_.data() + i * centres_.xs.size();
    for (std::size_t j = 0; j < centres_.xs.size(); ++j) dst[j] = display_angles[centres_.xs[j]];
  }

  // Turns image itself into the preview (see DrawOrientationPreview).
  void Draw(V2UC& image) const {
    DrawOrientationPreview(image, taille_, [&](int i, int j) {
      return angles_[static_cast<std::size_t>(i) * centres_.xs.size() + j];
    });
  }

 private:
  int taille_;
  PreviewCentres centres_;
  std::vector<double> angles_;
};

}  // namespace strialis
