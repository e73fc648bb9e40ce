// The equal-area histogram of a volume's directions as CSV.
#include "analyse/volume_histogram.h"

#include <cmath>

#include "analyse/text_files.h"
#include "numerics/correct_atan2.h"

namespace strialis::analyse {
namespace {

// Converts the radians returned by CorrectAtan2 into degrees for the polar and azimuth columns.
constexpr double kDegrees = 180 / 3.141592653589793;

}  // namespace

std::string DirectionHistogramCsv(const DirectionHistogram& h) {
  std::string text = "x,y,polar_deg,azimuth_deg,weight,fraction\n";
  const double total = h.TotalWeight();
  for (int row = 0; row < DirectionHistogram::kGrid; ++row)
    for (int column = 0; column < DirectionHistogram::kGrid; ++column) {
      if (!DirectionHistogram::InDisc(column, row)) continue;
      const auto c = DirectionHistogram::CentreOf(column, row);
      // Back from the plane: r = 2 sin(polar / 2), so cos(polar) = 1 - r^2 / 2
      // and sin(polar) = r sqrt(1 - r^2 / 4).
      const double r2 = c[0] * c[0] + c[1] * c[1];
      // A cell centre with r^2 >= 2 lies at or past the rim of the projection, so it is given a
      // polar angle of 90 instead of a value from the formula.
      double polar = 90;
      if (r2 < 2) {
        const double r = std::sqrt(r2);
        // Worked example: r^2 = 1 gives r = 1, a sine term of sqrt(0.75) = 0.866 and a cosine term
        // of 0.5, so polar = 60 degrees, and 2 sin(30) = 1 agrees.
        polar = platform::CorrectAtan2(r * std::sqrt(1 - r2 / 4), 1 - r2 / 2) * kDegrees;
      }
      double azimuth = platform::CorrectAtan2(c[1], c[0]) * kDegrees;
      // Moves an azimuth of -180 or less up by 360, so a direction along -x is written as 180.
      if (azimuth <= -180) azimuth += 360;
      const double w = h.Weight(column, row);
      // When the total weight is zero the fraction is written as 0 instead of dividing by zero.
      text += FormatFixed(c[0], 6) + "," + FormatFixed(c[1], 6) + "," + FormatFixed(polar, 4) +
              "," + FormatFixed(azimuth, 4) + "," + FormatFixed(w, 6) + "," +
              FormatFixed(total > 0 ? w / total : 0.0, 8) + "\n";
    }
  return text;
}

}  // namespace strialis::analyse
