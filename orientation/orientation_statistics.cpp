// Weighted axial statistics of an orientation field.
#include "orientation/orientation_statistics.h"

namespace strialis {
namespace {
constexpr double PI = 3.141592653589793;
}

int HistogramBin(double display_angle) {
  // The floor comes first, then the C++ remainder, which keeps the sign: PI gives 180 and bin 0,
  // while -0.01 radians gives -1 and bin 179.
  int bin = static_cast<int>(std::floor(display_angle * (180 / PI)));
  bin %= OrientationStatistics::kBins;
  return bin < 0 ? bin + OrientationStatistics::kBins : bin;
}

void OrientationStatistics::Add(double display_angle, double coherency) {
  ++pixels_;
  // The pixel still counts toward MeanCoherency, but a zero, negative or NaN weight adds nothing
  // else.
  if (!(coherency > 0)) return;
  bins_[static_cast<std::size_t>(HistogramBin(display_angle))] += coherency;
  weight_ += coherency;
  cos2_ += coherency * std::cos(2 * display_angle);
  sin2_ += coherency * std::sin(2 * display_angle);
}

std::optional<double> OrientationStatistics::DominantDegrees() const {
  if (!(weight_ > 0)) return std::nullopt;
  double deg = std::atan2(sin2_, cos2_) * 0.5 * (180 / PI);
  // The halved atan2 lies in (-90, 90], and non-positive angles move up by 180, for example -45 to
  // 135.
  if (deg <= 0) deg += 180;
  return deg;
}

double OrientationStatistics::OrderParameter() const {
  if (!(weight_ > 0)) return 0;
  const double r = std::hypot(cos2_, sin2_) / weight_;
  // Rounding can push r just above 1.
  return r > 1 ? 1 : r;
}

double OrientationStatistics::MeanCoherency() const {
  return pixels_ > 0 ? weight_ / static_cast<double>(pixels_) : 0;
}

}  // namespace strialis
