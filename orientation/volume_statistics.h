// What a batch reports about a 3D orientation field: the coherency-weighted
// mean of the dyadics v v^T, its principal axis and the order parameter
// along it, and the directions on an equal-area map of the upper hemisphere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "orientation/volume_field.h"

namespace strialis {

// The voxels along one axis of n whose box of radius r reaches no face:
// [r + 1, n - r - 1), or all of [0, n) when that is empty. Boxes clipped at a
// face see a one-sided neighbourhood and pull the mean towards the faces'
// own directions.
struct AxisRange {
  int first = 0;
  int last = 0;  // past the end
  bool Holds(int i) const { return i >= first && i < last; }
};
AxisRange InteriorRange(int n, int r);

// The voxels of a W x H x Z field that its summary counts: those whose
// tensor no face touches, [reach, n - reach) along each axis for the reach
// of VolumeReach (passes x box radius + the gradient kernel's half-width; r + 1
// for one pass of central differences), or all of [0, n) when that is empty.
struct VolumeInterior {
  AxisRange x, y, z;
};
VolumeInterior InteriorOf(int W, int H, int Z, const VolumeFieldSettings& settings);

// A direction in degrees: polar from +z, [0, 90]; azimuth from +x towards +y,
// (-180, 180].
struct PolarAzimuth {
  double polar = 0;
  double azimuth = 0;
};
// The angles of the unit vector (vx, vy, vz), vz >= 0 (the caller's sign
// rule), computed with the correctly rounded arctangent so that they have the
// same bits on every machine.
PolarAzimuth AnglesOf(double vx, double vy, double vz);

// The eigenvalues (largest first) and unit eigenvectors of the symmetric
// matrix m (xx, yy, zz, xy, xz, yz) by cyclic Jacobi rotations: only + - * /
// and sqrt, so the result has the same bits everywhere.
struct SymmetricEigen {
  double value[3] = {0, 0, 0};
  double vector[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // vector[i] goes with value[i]
};
SymmetricEigen SolveSymmetric3(const double m[6]);

// An axis as a unit vector with vz >= 0 (vy > 0, then vx > 0, on the
// equator; no negative zeros) and as the angles of that vector.
struct AxisDirection {
  std::array<double, 3> vector{0, 0, 1};
  PolarAzimuth angles;
};

// Accumulates unit vectors weighted by their coherency. The sums are long
// double, taken in the order the field hands the voxels (z, then y, then x),
// so the result is the same however the field was computed.
class VolumeStatistics {
 public:
  void Add(double vx, double vy, double vz, double coherency);
  // The n voxels of a row: summed left to right in double, then the row's
  // sums added in long double. A voxel at a time in long double cost as much
  // as the field itself on the thread that writes the files; a row's double
  // sums (n at most a few thousand terms of at most 1) keep 1e-13.
  void AddRow(const double* vx, const double* vy, const double* vz, const double* coherency, int n);

  // (3 mu1 - 1) / 2 for mu1 the largest eigenvalue of the weighted mean of
  // v v^T: 1 when every direction is alike, 0 for directions spread evenly
  // over the sphere (and when the total weight is 0).
  double OrderParameter() const;
  // The eigenvector of mu1, turned so that vz >= 0 (vy > 0, then vx > 0, on
  // the equator), and its angles; none when the total weight is 0.
  std::optional<AxisDirection> DominantDirection() const;
  // The angles of DominantDirection.
  std::optional<PolarAzimuth> Dominant() const;
  double MeanCoherency() const;
  double TotalWeight() const { return static_cast<double>(weight_); }
  std::int64_t Voxels() const { return voxels_; }
  // The weighted mean of v v^T (xx, yy, zz, xy, xz, yz); zeros without weight.
  std::array<double, 6> MeanDyadic() const;

 private:
  long double sum_[6] = {0, 0, 0, 0, 0, 0};
  long double weight_ = 0;
  std::int64_t voxels_ = 0;
};

// Directions of the upper hemisphere (v with vz >= 0; the field's sign rule)
// weighted by coherency, on Lambert's azimuthal equal-area projection:
// v -> sqrt(2 / (1 + vz)) (vx, vy), a disc of radius sqrt 2. The disc is
// binned on a square grid of kGrid x kGrid cells over [-sqrt 2, sqrt 2]^2;
// the projection keeps areas (the disc's 2 pi is the hemisphere's solid
// angle), so every cell wholly inside the disc spans kCell^2 steradians.
class DirectionHistogram {
 public:
  static constexpr int kGrid = 40;
  static constexpr double kRadius = 1.4142135623730951;  // sqrt 2
  static constexpr double kCell = 2 * kRadius / kGrid;

  void Add(double vx, double vy, double vz, double weight);
  // The n voxels of a row, as n calls of Add.
  void AddRow(const double* vx, const double* vy, const double* vz, const double* weight, int n);

  // The cell of projected point (px, py): column (x) and row (y), each in [0, kGrid).
  static std::array<int, 2> CellOf(double px, double py);
  // The centre of cell (column, row) on the projection plane.
  static std::array<double, 2> CentreOf(int column, int row);
  // True when the cell reaches into the disc (some of its area maps to directions).
  static bool InDisc(int column, int row);

  double Weight(int column, int row) const {
    return bins_[static_cast<std::size_t>(row) * kGrid + static_cast<std::size_t>(column)];
  }
  double TotalWeight() const { return total_; }

 private:
  std::vector<double> bins_ = std::vector<double>(static_cast<std::size_t>(kGrid) * kGrid, 0.0);
  double total_ = 0;
};

}  // namespace strialis
