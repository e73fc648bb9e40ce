// Pictures and plots of an orientation field for people: the colour survey
// (hue from the direction, saturation from the coherency, brightness from the
// image), the histogram as a table and as a polar plot.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "orientation/orientation_statistics.h"
#include "codecs/bitmap.h"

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
// The same rose as a picture (24-bit, kRoseSize pixels square, smoothed
// edges), for viewers that show no SVG; none when memory runs out.
inline constexpr int kRoseSize = 400;
std::optional<platform::Bitmap> HistogramRose(const OrientationStatistics& stats);

// A copy of a 24-bit picture at most max_side pixels on its long side, each
// pixel the mean of the area it covers, so fine stripes turn into their mean
// grey instead of false coarse patterns; pictures already small enough are
// copied as they are. None for other formats or when memory runs out.
std::optional<platform::Bitmap> Thumbnail(const platform::Bitmap& picture, int max_side);

}  // namespace strialis::analyse
