// Statistics of 3D orientation fields.
#include "orientation/volume_statistics.h"

#include <algorithm>
#include <cmath>

#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

constexpr double kDegrees = 180 / 3.141592653589793;

// The (row, column) entry of a symmetric matrix held as its six values.
int Slot(int i, int j) {
  static constexpr int kSlots[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  return kSlots[i][j];
}

}  // namespace

AxisRange InteriorRange(int n, int r) {
  AxisRange range{r + 1, n - r - 1};
  if (range.first >= range.last) range = {0, n};
  return range;
}

VolumeInterior InteriorOf(int W, int H, int Z, const VolumeFieldSettings& settings) {
  // A voxel's tensor is free of the faces when the samples it reaches,
  // passes x radius + the gradient's half-width away, are all inside:
  // InteriorRange's r + 1 is that reach.
  const VolumeRadius reach = VolumeReach(settings);
  return {InteriorRange(W, reach.x - 1), InteriorRange(H, reach.y - 1),
          InteriorRange(Z, reach.z - 1)};
}

PolarAzimuth AnglesOf(double vx, double vy, double vz) {
  PolarAzimuth a;
  a.polar = platform::CorrectAtan2(std::sqrt(vx * vx + vy * vy), vz) * kDegrees;
  a.azimuth = platform::CorrectAtan2(vy, vx) * kDegrees;
  // atan2 gives -180 for (-1, -0); the range is (-180, 180].
  if (a.azimuth <= -180) a.azimuth += 360;
  return a;
}

SymmetricEigen SolveSymmetric3(const double m[6]) {
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m[Slot(i, j)];
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // columns: the eigenvectors
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  // Quadratic convergence: a handful of sweeps reaches exact zeros or the
  // rounding floor; the cap only bounds pathological inputs (NaN).
  for (int sweep = 0; sweep < 32; ++sweep) {
    const double off = std::abs(a[0][1]) + std::abs(a[0][2]) + std::abs(a[1][2]);
    const double diag = std::abs(a[0][0]) + std::abs(a[1][1]) + std::abs(a[2][2]);
    if (!(off > 1e-300) || off <= diag * 1e-18) break;
    for (const auto& pq : kPairs) {
      const int p = pq[0], q = pq[1];
      const double apq = a[p][q];
      if (apq == 0) continue;
      const double theta = (a[q][q] - a[p][p]) / (2 * apq);
      // tan of the rotation angle, the smaller root; 1 / (2 theta) where
      // theta^2 would overflow.
      const double t =
          std::abs(theta) > 1e150
              ? 0.5 / theta
              : (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
      const double c = 1 / std::sqrt(t * t + 1), s = t * c;
      const int r = 3 - p - q;
      const double arp = a[r][p], arq = a[r][q];
      a[p][p] -= t * apq;
      a[q][q] += t * apq;
      a[p][q] = a[q][p] = 0;
      a[r][p] = a[p][r] = c * arp - s * arq;
      a[r][q] = a[q][r] = s * arp + c * arq;
      for (int k = 0; k < 3; ++k) {
        const double vp = v[k][p], vq = v[k][q];
        v[k][p] = c * vp - s * vq;
        v[k][q] = s * vp + c * vq;
      }
    }
  }
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int i, int j) { return a[i][i] > a[j][j]; });
  SymmetricEigen e;
  for (int i = 0; i < 3; ++i) {
    e.value[i] = a[order[i]][order[i]];
    for (int k = 0; k < 3; ++k) e.vector[i][k] = v[k][order[i]];
  }
  return e;
}

void VolumeStatistics::Add(double vx, double vy, double vz, double coherency) {
  ++voxels_;
  if (!(coherency > 0)) return;
  const long double w = coherency, x = vx, y = vy, z = vz;
  sum_[0] += w * x * x;
  sum_[1] += w * y * y;
  sum_[2] += w * z * z;
  sum_[3] += w * x * y;
  sum_[4] += w * x * z;
  sum_[5] += w * y * z;
  weight_ += w;
}

void VolumeStatistics::AddRow(const double* vx, const double* vy, const double* vz,
                              const double* coherency, int n) {
  double sum[6] = {0, 0, 0, 0, 0, 0}, weight = 0;
  for (int i = 0; i < n; ++i) {
    const double w = coherency[i];
    if (!(w > 0)) continue;
    const double x = vx[i], y = vy[i], z = vz[i];
    sum[0] += w * x * x;
    sum[1] += w * y * y;
    sum[2] += w * z * z;
    sum[3] += w * x * y;
    sum[4] += w * x * z;
    sum[5] += w * y * z;
    weight += w;
  }
  for (int k = 0; k < 6; ++k) sum_[k] += sum[k];
  weight_ += weight;
  voxels_ += n;
}

std::array<double, 6> VolumeStatistics::MeanDyadic() const {
  std::array<double, 6> m{};
  if (!(weight_ > 0)) return m;
  for (int i = 0; i < 6; ++i) m[i] = static_cast<double>(sum_[i] / weight_);
  return m;
}

double VolumeStatistics::OrderParameter() const {
  if (!(weight_ > 0)) return 0;
  const auto m = MeanDyadic();
  const double s = (3 * SolveSymmetric3(m.data()).value[0] - 1) / 2;
  return std::clamp(s, 0.0, 1.0);
}

std::optional<AxisDirection> VolumeStatistics::DominantDirection() const {
  if (!(weight_ > 0)) return std::nullopt;
  const auto m = MeanDyadic();
  const SymmetricEigen e = SolveSymmetric3(m.data());
  AxisDirection d;
  auto& v = d.vector;
  v = {e.vector[0][0], e.vector[0][1], e.vector[0][2]};
  const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const bool flip = v[2] < 0 || (v[2] == 0 && (v[1] < 0 || (v[1] == 0 && v[0] < 0)));
  for (double& c : v) c = (flip ? -c : c) / norm + 0.0;  // + 0.0: no negative zeros
  d.angles = AnglesOf(v[0], v[1], v[2]);
  return d;
}

std::optional<PolarAzimuth> VolumeStatistics::Dominant() const {
  if (const auto d = DominantDirection()) return d->angles;
  return std::nullopt;
}

double VolumeStatistics::MeanCoherency() const {
  // Voxels without coherency add nothing to the weight, so it is the sum.
  return voxels_ > 0 ? static_cast<double>(weight_ / static_cast<long double>(voxels_)) : 0;
}

std::array<int, 2> DirectionHistogram::CellOf(double px, double py) {
  // Truncation is the floor for the non-negative offsets that can land in a
  // cell; std::floor is a call on the baseline instruction set.
  auto cell = [](double p) {
    const double f = std::clamp((p + kRadius) / kCell, 0.0, static_cast<double>(kGrid - 1));
    return static_cast<int>(f);
  };
  return {cell(px), cell(py)};
}

std::array<double, 2> DirectionHistogram::CentreOf(int column, int row) {
  return {-kRadius + (column + 0.5) * kCell, -kRadius + (row + 0.5) * kCell};
}

bool DirectionHistogram::InDisc(int column, int row) {
  // The point of the cell nearest the disc's centre.
  const double x0 = -kRadius + column * kCell, y0 = -kRadius + row * kCell;
  const double nx = std::clamp(0.0, x0, x0 + kCell), ny = std::clamp(0.0, y0, y0 + kCell);
  return nx * nx + ny * ny < kRadius * kRadius;
}

void DirectionHistogram::Add(double vx, double vy, double vz, double weight) {
  if (!(weight > 0) || !std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(vz)) return;
  if (vz < 0) {
    vx = -vx;
    vy = -vy;
    vz = -vz;
  }
  const double k = std::sqrt(2 / (1 + vz));
  const auto c = CellOf(k * vx, k * vy);
  bins_[static_cast<std::size_t>(c[1]) * kGrid + static_cast<std::size_t>(c[0])] += weight;
  total_ += weight;
}

void DirectionHistogram::AddRow(const double* vx, const double* vy, const double* vz,
                                const double* weight, int n) {
  for (int i = 0; i < n; ++i) Add(vx[i], vy[i], vz[i], weight[i]);
}

}  // namespace strialis
