// Pictures and plots of an orientation field for people: the colour survey
// (hue from the direction, saturation from the coherency, brightness from the
// image), the histogram as a table and as a polar plot.
#pragma once

#include <array>
#include <string>

#include "analyse/orientation_statistics.h"

namespace strialis::analyse {

// The colour survey pixel as {red, green, blue}: hue runs once round the
// colour circle over 0 to 180 degrees, so opposite ends of the axial range
// share a colour.
std::array<unsigned char, 3> SurveyColour(double display_angle, double coherency,
                                          unsigned char grey);

// The histogram as CSV: one row per one-degree bin with its weight and its
// share of the total weight.
std::string HistogramCsv(const OrientationStatistics& stats);
// The histogram as an SVG rose: each bin a wedge drawn at its angle and the
// opposite one, radius proportional to its weight; title names the image.
std::string HistogramSvg(const OrientationStatistics& stats, const std::string& title);

}  // namespace strialis::analyse
