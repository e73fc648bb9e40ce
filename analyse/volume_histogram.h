// The equal-area histogram of a volume's directions as the batch writes it.
#pragma once

#include <string>

#include "orientation/volume_statistics.h"

namespace strialis::analyse {

// The histogram as CSV: one row per cell reaching into the disc, row after
// row of the grid: the centre (x, y), the polar and azimuth of the direction
// that projects there (a centre past the rim gets polar 90), the weight and
// its share of the total.
std::string DirectionHistogramCsv(const DirectionHistogram& h);

}  // namespace strialis::analyse
