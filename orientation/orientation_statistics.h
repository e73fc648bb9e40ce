// What a batch reports about one orientation field: the coherency of the
// smoothed structure tensor, the coherency-weighted histogram of directions,
// the dominant direction and how strongly the directions agree on it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace strialis {

// Accumulates display-convention angles (radians, (0, PI]) weighted by their
// coherency. Orientations are axial (0 and 180 degrees are one direction), so
// the mean is taken over doubled angles.
class OrientationStatistics {
 public:
  static constexpr int kBins = 180;

  void Add(double display_angle, double coherency);

  // Degrees in (0, 180]: the angle of the coherency-weighted mean of the
  // doubled angles, halved. None when the total weight is 0.
  std::optional<double> DominantDegrees() const;
  // Length of that mean, 0 (no preferred direction) to 1 (all alike).
  double OrderParameter() const;
  // Mean coherency over every pixel added.
  double MeanCoherency() const;
  // Bin b holds the weight of angles in [b, b + 1) degrees; 180 degrees
  // falls into bin 0.
  const std::array<double, kBins>& Histogram() const { return bins_; }
  double TotalWeight() const { return weight_; }

 private:
  std::array<double, kBins> bins_{};
  double weight_ = 0;
  double cos2_ = 0;
  double sin2_ = 0;
  std::int64_t pixels_ = 0;
};

// The histogram bin of a display angle in radians.
int HistogramBin(double display_angle);

}  // namespace strialis
