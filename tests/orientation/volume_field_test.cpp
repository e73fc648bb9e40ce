/*
 * Checks the streaming 3D orientation field on in-memory u8, u16 and float volumes: RunField
 * appends the per-slice callbacks of ComputeVolumeField or ComputeVolumeTensors, in z order, into
 * one flat Field. Tensors are compared bit for bit with literal definitions summed in long double,
 * 64-bit and 128-bit arithmetic, and the per-voxel eigen step with a long double Jacobi solver.
 * Further tests require identical bits for any worker count, slab and vector path, recover known
 * directions from tubes, sheets and a helix, and expect bad settings refused before any slice is
 * read. The vector path is shared state set through detail::VolumeEigenPathChoice, which each
 * forcing test resets with Force(nullptr).
 */
#include "orientation/volume_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orientation/volume_eigen.h"
#include "orientation/volume_tensor.h"

namespace strialis {
namespace {

// Used for degree conversions and the cosine sheets.
constexpr double kPi = 3.14159265358979323846;

// A volume in memory with its samples, [z][y][x].
template <class T>
struct Vol {
  int W, H, Z;
  std::vector<T> data;
  // Samples in z, y, x order with x fastest; the vector zero-fills on construction.
  Vol(int w, int h, int z) : W(w), H(h), Z(z), data(static_cast<std::size_t>(w) * h * z) {}
  T& at(int x, int y, int z) { return data[(static_cast<std::size_t>(z) * H + y) * W + x]; }
  T at(int x, int y, int z) const { return data[(static_cast<std::size_t>(z) * H + y) * W + x]; }
};

// Maps the sample type to the engine's tag; any T other than the two unsigned types is reported as
// float.
template <class T>
constexpr SampleType TypeOf() {
  return std::is_same_v<T, std::uint8_t>    ? SampleType::kU8
         : std::is_same_v<T, std::uint16_t> ? SampleType::kU16
                                            : SampleType::kF32;
}

// Every map of every slice, in order, and the tensor when asked.
struct Field {
  // Flat copies of every delivered slice in z order, indexed like Vol; J[k] follows the index
  // pairs ia and ib used below, so k = 0..5 are xx, yy, zz, xy, xz, yz.
  int W = 0, H = 0, Z = 0;
  std::vector<double> vx, vy, vz, polar, azimuth, coherency, energy;
  std::vector<double> J[6];
  std::size_t At(int x, int y, int z) const {
    return (static_cast<std::size_t>(z) * H + y) * W + x;
  }
};

template <class T>
Field RunField(const Vol<T>& v, VolumeFieldSettings s, bool tensor = false) {
  MemoryVolume source(v.data.data(), v.W, v.H, v.Z, TypeOf<T>());
  Field f;
  f.W = v.W;
  f.H = v.H;
  f.Z = v.Z;
  const std::size_t plane = static_cast<std::size_t>(v.W) * v.H;
  // Slices must reach the sink in z order with none skipped; expect counts them.
  int expect = 0;
  auto field = [&](const VolumeFieldSlice& sl) {
    EXPECT_EQ(sl.z, expect++);
    auto add = [&](std::vector<double>& m, const double* p) { m.insert(m.end(), p, p + plane); };
    add(f.vx, sl.vx);
    add(f.vy, sl.vy);
    add(f.vz, sl.vz);
    add(f.polar, sl.polar);
    add(f.azimuth, sl.azimuth);
    add(f.coherency, sl.coherency);
    add(f.energy, sl.energy);
    // Returning true lets the engine continue; the refusal test shows a false return stops it.
    return true;
  };
  // Only ComputeVolumeTensors calls this, delivering the six smoothed entries of each slice
  // alongside the field.
  auto tensors = [&](const VolumeTensorSlice& t) {
    for (int k = 0; k < 6; ++k) f.J[k].insert(f.J[k].end(), t.J[k], t.J[k] + plane);
    return true;
  };
  std::string error;
  const bool ok = tensor ? ComputeVolumeTensors(source, s, tensors, field, error)
                         : ComputeVolumeField(source, s, field, error);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(expect, v.Z);
  return f;
}

// Compares the seven maps by bits; the tensor entries J are not part of it.
bool SameBits(const Field& a, const Field& b) {
  auto same = [](const std::vector<double>& p, const std::vector<double>& q) {
    return p.size() == q.size() && std::memcmp(p.data(), q.data(), p.size() * sizeof(double)) == 0;
  };
  return same(a.vx, b.vx) && same(a.vy, b.vy) && same(a.vz, b.vz) && same(a.polar, b.polar) &&
         same(a.azimuth, b.azimuth) && same(a.coherency, b.coherency) && same(a.energy, b.energy);
}

// The literal definition: central differences, long double sums over the
// clipped box, one division by the count, then by the spacings.
template <class T>
std::vector<double> ReferenceTensor(const Vol<T>& v, const VolumeFieldSettings& s) {
  // The radius comes from the engine's own VolumeBoxRadius, so only the summation is checked here,
  // not the radius rule.
  const VolumeRadius r = VolumeBoxRadius(s);
  const int W = v.W, H = v.H, Z = v.Z;
  auto grad = [&](int x, int y, int z, double g[3]) {
    // Central differences, 0 on the first and last sample of each axis, so a one- or two-sample
    // axis has no gradient along it.
    g[0] = x > 0 && x < W - 1 ? double(v.at(x + 1, y, z)) - double(v.at(x - 1, y, z)) : 0;
    g[1] = y > 0 && y < H - 1 ? double(v.at(x, y + 1, z)) - double(v.at(x, y - 1, z)) : 0;
    g[2] = z > 0 && z < Z - 1 ? double(v.at(x, y, z + 1)) - double(v.at(x, y, z - 1)) : 0;
  };
  // Index pairs of the six entries: k = 3 is (x, y), 4 is (x, z), 5 is (y, z).
  const int ia[6] = {0, 1, 2, 0, 0, 1}, ib[6] = {0, 1, 2, 1, 2, 2};
  std::vector<double> out(static_cast<std::size_t>(W) * H * Z * 6);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        long double sum[6] = {};
        long double count = 0;
        // The box is clipped at the faces and count is the number of voxels left: at a corner with
        // radius 1, 2 x 2 x 2 = 8.
        for (int c = std::max(0, z - r.z); c <= std::min(Z - 1, z + r.z); ++c)
          for (int b = std::max(0, y - r.y); b <= std::min(H - 1, y + r.y); ++b)
            for (int a = std::max(0, x - r.x); a <= std::min(W - 1, x + r.x); ++a) {
              double g[3];
              grad(a, b, c, g);
              for (int k = 0; k < 6; ++k) sum[k] += (long double)g[ia[k]] * g[ib[k]];
              count += 1;
            }
        const std::size_t i = ((static_cast<std::size_t>(z) * H + y) * W + x) * 6;
        for (int k = 0; k < 6; ++k)
          out[i + k] = static_cast<double>(sum[k]) / static_cast<double>(count) /
                       (s.spacing[ia[k]] * s.spacing[ib[k]]);
      }
  return out;
}

// Eigenvalues (descending) and vectors of a symmetric tensor in long double,
// by Jacobi rotations run to convergence: the independent check.
struct Eig {
  long double l[3];
  long double v[3][3];  // v[i] is the vector of l[i]
};
// A fixed 60 sweeps of cyclic Jacobi rotations over the three off-diagonal pairs; an entry already
// zero is skipped, so a diagonal input comes back unchanged.
Eig ReferenceEigen(const double t[6]) {
  long double a[3][3] = {{t[0], t[3], t[4]}, {t[3], t[1], t[5]}, {t[4], t[5], t[2]}};
  long double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int sweep = 0; sweep < 60; ++sweep) {
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0) continue;
        // theta is the cotangent of twice the rotation angle; tt is the smaller root of t^2 + 2
        // theta t - 1 = 0, a rotation of at most 45 degrees, in the form that avoids cancellation
        // for large theta.
        const long double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const long double tt = (theta >= 0 ? 1 : -1) / (fabsl(theta) + sqrtl(theta * theta + 1));
        const long double c = 1 / sqrtl(tt * tt + 1), s = tt * c;
        // Rotates columns p and q, then rows p and q, keeping a symmetric while driving a[p][q] to
        // zero; e takes the same column rotations, so its columns become the eigenvectors.
        for (int k = 0; k < 3; ++k) {
          const long double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const long double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const long double ep = e[k][p], eq = e[k][q];
          e[k][p] = c * ep - s * eq;
          e[k][q] = s * ep + c * eq;
        }
      }
  }
  int idx[3] = {0, 1, 2};
  // Sorted by diagonal value, largest first; r.v[i] is column idx[i] of e.
  std::sort(idx, idx + 3, [&](int i, int j) { return a[i][i] > a[j][j]; });
  Eig r;
  for (int i = 0; i < 3; ++i) {
    r.l[i] = a[idx[i]][idx[i]];
    for (int k = 0; k < 3; ++k) r.v[i][k] = e[k][idx[i]];
  }
  return r;
}

// Sign-free angle between v and w from atan2 of the cross and dot magnitudes, each over |w|; v is
// taken as unit length. atan2 stays accurate for tiny angles, where acos of a cosine near 1 loses
// them.
double AngleTo(const double v[3], const long double w[3]) {
  long double dot = 0, nw = 0;
  for (int k = 0; k < 3; ++k) {
    dot += v[k] * w[k];
    nw += w[k] * w[k];
  }
  const long double c = fabsl(dot) / sqrtl(nw);
  long double cross = 0;
  const long double u[3] = {v[1] * w[2] - v[2] * w[1], v[2] * w[0] - v[0] * w[2],
                            v[0] * w[1] - v[1] * w[0]};
  for (long double x : u) cross += x * x;
  return static_cast<double>(atan2l(sqrtl(cross) / sqrtl(nw), c));
}

// The direction rule: finite, no negative zero, unit length to 4e-16, and vz > 0, or vz = 0 with
// vy > 0, or both 0 with vx >= 0; so (2, -1, 0) becomes (-2, 1, 0).
void ExpectSignRule(const double v[3]) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(v[k]));
    EXPECT_FALSE(v[k] == 0 && std::signbit(v[k])) << "-0 in component " << k;
  }
  EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0, 4e-16);
  const bool positive = v[2] > 0 || (v[2] == 0 && (v[1] > 0 || (v[1] == 0 && v[0] >= 0)));
  EXPECT_TRUE(positive) << v[0] << " " << v[1] << " " << v[2];
}

// --- the eigen step --------------------------------------------------------

std::vector<std::vector<double>> AdversarialTensors() {
  // Hand-picked tensors in the order xx, yy, zz, xy, xz, yz: zero, isotropic, repeated
  // eigenvalues, a 1e-17 perturbation, rank 1, values near both ends of the double range and
  // subnormals.
  std::vector<std::vector<double>> t = {
      {0, 0, 0, 0, 0, 0},
      {1, 1, 1, 0, 0, 0},
      {2, 1, 1, 0, 0, 0},
      {1, 2, 2, 0, 0, 0},
      {1, 1, 2, 0, 0, 0},
      {5, 5, 5, 1e-17, 0, 0},
      {0, 0, 0, 1, 0, 0},
      {0, 0, 0, 1, 1, 1},
      {1, 1, 1, 1, 1, 1},   // rank 1 along (1, 1, 1)
      {4, 1, 0, -2, 0, 0},  // rank 1 along (2, -1, 0)
      {1e300, 1e300, 1e300, 1e300, 1e300, 1e300},
      {1e-300, 2e-300, 3e-300, 1e-301, -1e-300, 5e-301},
      {5e-324, 0, 1e-323, 0, 0, 5e-324},
      {1e300, 1e-300, 1e-310, 1e-300, 0, 0},
      {1e307, 1e307, 0, 1e307, 0, 0},
      {-1e-17, -2e-17, 3, 0, 0, 0},  // tiny negatives from rounding
      {1, 1 + 1e-15, 1 - 1e-15, 1e-16, -1e-16, 1e-16},
  };
  // Fixed seed, so the 300 random tensors are the same on every run.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 300; ++i) {
    // A random rotation of chosen eigenvalues, gaps down to 1e-5 of l1.
    double q[3][3];
    for (auto& row : q)
      for (double& x : row) x = u(rng);
    // The rows of q become orthonormal and serve as the three eigenvectors.
    for (int a = 0; a < 3; ++a) {  // Gram-Schmidt
      for (int b = 0; b < a; ++b) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += q[a][k] * q[b][k];
        for (int k = 0; k < 3; ++k) q[a][k] -= d * q[b][k];
      }
      double n = 0;
      for (int k = 0; k < 3; ++k) n += q[a][k] * q[a][k];
      for (int k = 0; k < 3; ++k) q[a][k] /= std::sqrt(n);
    }
    const double gaps[] = {0.5, 1e-2, 1e-5, 0};
    // Gaps cycle 0.5, 1e-2, 1e-5, 0, and every third tensor has a zero eigenvalue: i = 3 gives 1,
    // 1, 0, a repeated top pair.
    const double l[3] = {1, 1 - gaps[i % 4], (i % 3 == 0) ? 0 : 0.3 * (1 - gaps[i % 4])};
    // Scales 1e250, 1e-250 and 1 + i in turn; i = 3 is scaled by 4.
    const double scale = (i % 5 == 0) ? 1e250 : (i % 5 == 1 ? 1e-250 : 1 + i);
    const int ia[6] = {0, 1, 2, 0, 0, 1}, ib[6] = {0, 1, 2, 1, 2, 2};
    std::vector<double> tt(6);
    for (int k = 0; k < 6; ++k) {
      double s = 0;
      // Entry k is the sum over e of l[e] q[e][a] q[e][b], the matrix Q^T diag(l) Q.
      for (int e = 0; e < 3; ++e) s += l[e] * q[e][ia[k]] * q[e][ib[k]];
      tt[k] = s * scale;
    }
    t.push_back(tt);
  }
  return t;
}

TEST(SolveVolumeTensor, AdversarialTensorsGiveUnitSignedAccurateVectors) {
  for (const auto& t : AdversarialTensors()) {
    SCOPED_TRACE(::testing::PrintToString(t));
    const Eig ref = ReferenceEigen(t.data());
    // l1, the magnitudes of the two extreme eigenvalues added, scales the tolerance: 8 roundings
    // of 2.2e-16 times it.
    const double l1 = static_cast<double>(fabsl(ref.l[0]) + fabsl(ref.l[2]));
    for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane}) {
      const VolumeVoxel v = SolveVolumeTensor(t.data(), mode);
      ExpectSignRule(v.v);
      EXPECT_GE(v.coherency, 0);
      EXPECT_LE(v.coherency, 1);
      EXPECT_GE(v.lambda[0], v.lambda[1]);
      EXPECT_GE(v.lambda[1], v.lambda[2]);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v.lambda[i], static_cast<double>(ref.l[i]), 8 * 2.2e-16 * l1);
      // Fibre mode is checked against the vector of the smallest eigenvalue, membrane mode against
      // that of the largest.
      const int which = mode == VolumeMode::kFibre ? 2 : 0;
      const long double gap = fabsl(ref.l[which] - ref.l[1]);
      // The vector is checked only when its eigenvalue is more than 1e-6 of l1 away from the
      // middle one; with a smaller gap the tensor does not fix the direction.
      if (gap > 1e-6L * l1 && l1 > 0) {
        EXPECT_LT(AngleTo(v.v, ref.v[which]), 1e-9);
      }
    }
  }
}

TEST(SolveVolumeTensor, DegenerateTensorsGiveTheZAxisAndZeroCoherency) {
  // All-zero and isotropic tensors: every direction is an eigenvector, and the result must be the
  // z axis with coherency 0.
  for (auto t : std::vector<std::vector<double>>{{0, 0, 0, 0, 0, 0}, {3, 3, 3, 0, 0, 0}}) {
    for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane}) {
      const VolumeVoxel v = SolveVolumeTensor(t.data(), mode);
      EXPECT_EQ(v.v[0], 0);
      EXPECT_EQ(v.v[1], 0);
      EXPECT_EQ(v.v[2], 1);
      EXPECT_EQ(v.coherency, 0);
    }
  }
  // Rank 1: the membrane normal is the one direction, fully coherent.
  const double rank1[6] = {4, 1, 0, -2, 0, 0};
  const VolumeVoxel m = SolveVolumeTensor(rank1, VolumeMode::kMembrane);
  EXPECT_NEAR(m.v[0], -2 / std::sqrt(5.0), 1e-15);  // (2, -1, 0) made y >= 0
  EXPECT_NEAR(m.v[1], 1 / std::sqrt(5.0), 1e-15);
  EXPECT_EQ(m.coherency, 1);
  // Non-finite entries: a defined vector, never a crash.
  const double bad[6] = {NAN, 1, 1, 0, 0, 0};
  const VolumeVoxel b = SolveVolumeTensor(bad, VolumeMode::kFibre);
  EXPECT_EQ(b.v[2], 1);
  EXPECT_EQ(b.coherency, 0);
}

TEST(SolveVolumeTensor, EveryVectorPathGivesTheSameBits) {
  // Runnable lists the vector paths this machine can run; Force makes one of them the path every
  // later solve uses until reset.
  const auto paths = detail::VolumeEigenPathChoice().Runnable();
  const auto tensors = AdversarialTensors();
  std::vector<std::vector<VolumeVoxel>> results;
  for (const auto& p : paths) {
    detail::VolumeEigenPathChoice().Force(&p);
    results.emplace_back();
    for (const auto& t : tensors)
      for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane})
        results.back().push_back(SolveVolumeTensor(t.data(), mode));
  }
  // Reset before the assertions, so a failure below cannot leave a path forced for later tests.
  detail::VolumeEigenPathChoice().Force(nullptr);
  for (std::size_t p = 1; p < results.size(); ++p) {
    SCOPED_TRACE(paths[p].name);
    // Whole VolumeVoxel arrays compared by memcmp against the first path's.
    ASSERT_EQ(
        std::memcmp(results[0].data(), results[p].data(), results[0].size() * sizeof(VolumeVoxel)),
        0);
  }
}

TEST(SolveVolumeTensor, RowsGiveTheBitsOfSingleTensors) {
  // A row hands whole chunks of in-range tensors to the kernel as they are
  // and scales the others one by one; a single tensor always takes the
  // second way. Rows of in-range tensors, of tensors all far outside the
  // range, and of every kind mixed (scaled, zero, non-finite), at lengths
  // that leave a tail.
  const auto all = AdversarialTensors();
  std::vector<std::vector<double>> in_range;
  for (const auto& t : all) {
    bool ok = true;
    // In range means zero or a magnitude between 2^-250 and 2^250.
    for (double x : t) ok &= x == 0 || (std::fabs(x) >= 0x1p-250 && std::fabs(x) <= 0x1p250);
    if (ok) in_range.push_back(t);
  }
  // Whole chunks outside the range, above and below it, where the kernel
  // alone would overflow or lose bits.
  std::vector<std::vector<double>> huge = in_range, tiny = in_range;
  // Powers of two scale exactly while the result stays in the double range: 2^600 lifts entries
  // far above the in-range limit, 2^-1000 drops them far below it, some down to subnormals or
  // zero.
  for (auto& t : huge)
    for (double& x : t) x *= 0x1p600;
  for (auto& t : tiny)
    for (double& x : t) x *= 0x1p-1000;
  std::vector<std::vector<double>> mixed = all;
  mixed.push_back({1, 2, 3, std::nan(""), 0, 0});
  mixed.push_back({1, 2, 3, 0, -INFINITY, 0});
  for (const auto* set : {&in_range, &huge, &tiny, &mixed})
    for (int n : {64, 136, static_cast<int>(set->size())}) {
      std::vector<double> J[6];
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 6; ++k) J[k].push_back((*set)[i % set->size()][k]);
      const double* Jp[6];
      for (int k = 0; k < 6; ++k) Jp[k] = J[k].data();
      for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane}) {
        // Eight output arrays, five per-voxel outputs and three eigenvalue arrays, all prefilled
        // with -1.
        std::vector<double> out[8];
        for (auto& o : out) o.assign(n, -1);
        double* lambda[3] = {out[5].data(), out[6].data(), out[7].data()};
        detail::SolveVolumeRow(Jp, n, mode == VolumeMode::kMembrane, out[0].data(), out[1].data(),
                               out[2].data(), out[3].data(), out[4].data(), lambda);
        for (int i = 0; i < n; ++i) {
          const double* one[6];
          for (int k = 0; k < 6; ++k) one[k] = Jp[k] + i;
          double want[8];
          double* want_lambda[3] = {want + 5, want + 6, want + 7};
          // The same solver on one tensor, pointing into the same inputs; all eight outputs must
          // match the row result bit for bit.
          detail::SolveVolumeRow(one, 1, mode == VolumeMode::kMembrane, want, want + 1, want + 2,
                                 want + 3, want + 4, want_lambda);
          for (int k = 0; k < 8; ++k)
            ASSERT_EQ(std::memcmp(&out[k][i], &want[k], sizeof(double)), 0)
                << "n " << n << " voxel " << i << " output " << k;
        }
      }
    }
}

// --- the tensor against the literal definition ------------------------------

template <class T>
void ExpectTensorMatchesReference(const Vol<T>& v, VolumeFieldSettings s) {
  // Runs with the tensor callback so J is filled, then compares all six entries of every voxel by
  // bits.
  const Field f = RunField(v, s, true);
  const std::vector<double> ref = ReferenceTensor(v, s);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < f.J[0].size(); ++i)
    for (int k = 0; k < 6; ++k)
      if (std::memcmp(&f.J[k][i], &ref[i * 6 + k], sizeof(double)) != 0) ++mismatches;
  EXPECT_EQ(mismatches, 0u);
  const VolumeMode mode = s.mode;
  for (std::size_t i = 0; i < f.J[0].size(); ++i) {
    const Eig e = ReferenceEigen(&ref[i * 6]);
    const int which = mode == VolumeMode::kFibre ? 2 : 0;
    const long double l1 = fabsl(e.l[0]);
    // Same direction rule as the eigen test, at 1e-12 radians, skipping voxels whose relevant
    // eigenvalue lies within 1e-6 of the middle one.
    if (fabsl(e.l[which] - e.l[1]) <= 1e-6L * l1 || l1 == 0) continue;
    const double got[3] = {f.vx[i], f.vy[i], f.vz[i]};
    ASSERT_LT(AngleTo(got, e.v[which]), 1e-12) << "voxel " << i;
  }
}

template <class T>
Vol<T> RandomVol(int W, int H, int Z, unsigned seed, double top) {
  Vol<T> v(W, H, Z);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(0, static_cast<int>(top));
  for (T& x : v.data) {
    if constexpr (std::is_same_v<T, float>)
      x = static_cast<float>(u(rng)) * 0.25f;  // dyadic: every sum exact
    else
      x = static_cast<T>(u(rng));
  }
  return v;
}

TEST(VolumeField, TensorIsTheLiteralDefinitionToTheBit) {
  struct Case {
    int window;
    double sx, sy, sz;
    VolumeMode mode;
  };
  // Windows 4 to 12 with unequal spacings in both modes, on two workers.
  const Case cases[] = {{4, 1, 1, 1, VolumeMode::kFibre},
                        {8, 1, 1, 1, VolumeMode::kMembrane},
                        {8, 1, 1, 2, VolumeMode::kFibre},
                        {12, 0.5, 1, 1.5, VolumeMode::kMembrane}};
  for (const Case& c : cases) {
    VolumeFieldSettings s;
    s.window = c.window;
    s.spacing[0] = c.sx;
    s.spacing[1] = c.sy;
    s.spacing[2] = c.sz;
    s.mode = c.mode;
    s.workers = 2;
    SCOPED_TRACE(c.window);
    // Each type on a volume of a different shape, so the axis lengths vary.
    ExpectTensorMatchesReference(RandomVol<std::uint8_t>(9, 8, 7, 1, 255), s);
    ExpectTensorMatchesReference(RandomVol<std::uint16_t>(7, 9, 6, 2, 65535), s);
    ExpectTensorMatchesReference(RandomVol<float>(8, 7, 9, 3, 4000), s);
  }
}

TEST(VolumeField, U16ExtremesSumExactly) {
  // Alternating 0 / 65535: every gradient is 0 or +-65535, the largest the
  // sums ever see.
  Vol<std::uint16_t> v(10, 9, 8);
  for (int z = 0; z < v.Z; ++z)
    for (int y = 0; y < v.H; ++y)
      for (int x = 0; x < v.W; ++x) v.at(x, y, z) = ((x / 1 + y / 2 + z / 3) % 2) ? 65535 : 0;
  VolumeFieldSettings s;
  s.window = 8;
  ExpectTensorMatchesReference(v, s);
}

// The tensor of a u8 volume from exact 64-bit prefix sums of the products:
// the literal definition, fast enough for boxes of tens of thousands of
// voxels.
std::vector<double> PrefixTensor(const Vol<std::uint8_t>& v, const VolumeFieldSettings& s) {
  const VolumeRadius r = VolumeBoxRadius(s);
  const int W = v.W, H = v.H, Z = v.Z;
  // One gradient component as a 64-bit integer, 0 on the axis's first and last sample as in
  // ReferenceTensor.
  auto g = [&](int x, int y, int z, int axis) -> std::int64_t {
    const int p[3] = {x, y, z}, n[3] = {W, H, Z};
    if (p[axis] == 0 || p[axis] == n[axis] - 1) return 0;
    int a[3] = {x, y, z}, b[3] = {x, y, z};
    ++a[axis];
    --b[axis];
    return std::int64_t{v.at(a[0], a[1], a[2])} - v.at(b[0], b[1], b[2]);
  };
  const int ia[6] = {0, 1, 2, 0, 0, 1}, ib[6] = {0, 1, 2, 1, 2, 2};
  // P[k] at (x, y, z): the sum over [0, x) x [0, y) x [0, z).
  auto idx = [&](int x, int y, int z) {
    return (static_cast<std::size_t>(z) * (H + 1) + y) * (W + 1) + x;
  };
  std::vector<std::int64_t> P[6];
  // An extra zero plane, row and column at index 0, so a box starting at 0 needs no special case.
  for (auto& p : P) p.assign(static_cast<std::size_t>(W + 1) * (H + 1) * (Z + 1), 0);
  for (int z = 1; z <= Z; ++z)
    for (int y = 1; y <= H; ++y)
      for (int x = 1; x <= W; ++x)
        for (int k = 0; k < 6; ++k)
          P[k][idx(x, y, z)] = g(x - 1, y - 1, z - 1, ia[k]) * g(x - 1, y - 1, z - 1, ib[k]) +
                               P[k][idx(x - 1, y, z)] + P[k][idx(x, y - 1, z)] +
                               P[k][idx(x, y, z - 1)] - P[k][idx(x - 1, y - 1, z)] -
                               P[k][idx(x - 1, y, z - 1)] - P[k][idx(x, y - 1, z - 1)] +
                               P[k][idx(x - 1, y - 1, z - 1)];
  std::vector<double> out(static_cast<std::size_t>(W) * H * Z * 6);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Half-open bounds [x0, x1) clipped at the faces; the count is their product.
        const int x0 = std::max(0, x - r.x), x1 = std::min(W, x + r.x + 1);
        const int y0 = std::max(0, y - r.y), y1 = std::min(H, y + r.y + 1);
        const int z0 = std::max(0, z - r.z), z1 = std::min(Z, z + r.z + 1);
        const double count = double(x1 - x0) * (y1 - y0) * (z1 - z0);
        for (int k = 0; k < 6; ++k) {
          const auto& q = P[k];
          // Eight-corner inclusion-exclusion gives the exact integer sum over the box.
          const std::int64_t sum = q[idx(x1, y1, z1)] - q[idx(x0, y1, z1)] - q[idx(x1, y0, z1)] -
                                   q[idx(x1, y1, z0)] + q[idx(x0, y0, z1)] + q[idx(x0, y1, z0)] +
                                   q[idx(x1, y0, z0)] - q[idx(x0, y0, z0)];
          // Sums here stay below 35937 x 255^2, far under 2^53, so the conversion is exact and the
          // divisions follow ReferenceTensor's order.
          out[((static_cast<std::size_t>(z) * H + y) * W + x) * 6 + k] =
              static_cast<double>(sum) / count / (s.spacing[ia[k]] * s.spacing[ib[k]]);
        }
      }
  return out;
}

TEST(VolumeField, U8ExtremesSumExactlyAroundThe32BitLimit) {
  // u8 sums take 32 bits while the clipped box holds at most 33025 voxels
  // (33025 x 255^2 < 2^31). Samples 0 / 255 flipping every two steps along
  // each axis make every inner gradient +-255, so the squares' sums come
  // within 10 % of 2^31 and the cross terms change sign inside the box. The
  // boxes: 32670 voxels (32 bits), and 35937 (64 bits) whose central one
  // lies inside the faces and sums 35937 x 255^2 > 2^31.
  struct Case {
    int W, H, Z, workers;
  };
  // Two volume shapes on 1 to 3 workers; window 64 with unit spacing gives radius 16.
  for (const Case c : {Case{33, 33, 30, 2}, Case{35, 35, 35, 1}, Case{33, 33, 30, 3}}) {
    Vol<std::uint8_t> v(c.W, c.H, c.Z);
    for (int z = 0; z < v.Z; ++z)
      for (int y = 0; y < v.H; ++y)
        for (int x = 0; x < v.W; ++x) v.at(x, y, z) = ((x / 2 + y / 2 + z / 2) % 2) ? 255 : 0;
    VolumeFieldSettings s;
    s.window = 64;  // radius 16
    s.workers = c.workers;
    const Field f = RunField(v, s, true);
    const std::vector<double> ref = PrefixTensor(v, s);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < f.J[0].size(); ++i)
      for (int k = 0; k < 6; ++k)
        if (std::memcmp(&f.J[k][i], &ref[i * 6 + k], sizeof(double)) != 0) ++mismatches;
    EXPECT_EQ(mismatches, 0u) << c.W << " x " << c.H << " x " << c.Z;
    // The centre's xx sum, over its whole box but the faces, reaches 2^31.
    const std::size_t centre = f.At(c.W / 2, c.H / 2, c.Z / 2);
    // J[0] is the sum over the count and the centre's count is this product, so they multiply back
    // to the raw xx sum: for 33 x 33 x 30, 31 x 33 x 30 voxels with an inner x gradient times
    // 65025 is 1995617250, about 0.93 of 2^31.
    const double box = std::min(c.W, 33) * std::min(c.H, 33) * std::min(c.Z, 33);
    EXPECT_GT(f.J[0][centre] * box, 0.9 * 0x1p31);
  }
}

// A u16 source that fills slice z with the byte z, fails at slice fail_at_ (never for -1), and
// counts reads in next_, which tests read to prove nothing was read before a refusal.
class FailingVolume final : public VolumeSlices {
 public:
  FailingVolume(int W, int H, int Z, int fail_at) : W_(W), H_(H), Z_(Z), fail_at_(fail_at) {}
  int Width() const override { return W_; }
  int Height() const override { return H_; }
  int Depth() const override { return Z_; }
  SampleType Type() const override { return SampleType::kU16; }
  bool ReadSlice(int z, void* dst, std::string& error) override {
    // Reads must come in ascending z, each once.
    EXPECT_EQ(z, next_++) << "slices out of order";
    if (z == fail_at_) {
      error = "disk on fire at slice " + std::to_string(z);
      return false;
    }
    // Every byte set to z gives the u16 value 257 z whatever the byte order.
    std::memset(dst, z, static_cast<std::size_t>(W_) * H_ * 2);
    return true;
  }
  int next_ = 0;

 private:
  int W_, H_, Z_, fail_at_;
};

// --- a gradient scale and several passes, against their definition --------

// C(n, k) for k = 0..n.
std::vector<long long> BinomialCoefficients(int n) {
  std::vector<long long> c(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    long long v = 1;
    // Each intermediate is C(n - k + i, i), so the division is exact: n = 4 gives 1, 4, 6, 4, 1.
    for (int i = 1; i <= k; ++i) v = v * (n - k + i) / i;
    c[k] = v;
  }
  return c;
}

// One axis's smoothing and derivative as correlation weights (the lowest
// offset first) and their half-widths.
struct RefTaps {
  std::vector<long long> b, d;
  int hb, hd;
};

RefTaps RefTapsFor(int n) {
  // Order 0 is the plain central difference: no smoothing and taps -1, 0, 1.
  if (n == 0) return {{1}, {-1, 0, 1}, 0, 1};
  // D_n = B_(n-1) * [1, -1] as a convolution kernel; reversed, it weighs the
  // sample ahead positively.
  const std::vector<long long> c = BinomialCoefficients(n - 1);
  std::vector<long long> conv(static_cast<std::size_t>(n) + 1, 0);
  // conv is c convolved with [1, -1], then reversed: n = 2 gives derivative -1, 0, 1 and smoothing
  // 1, 2, 1; n = 4 gives -1, -2, 0, 2, 1 and 1, 4, 6, 4, 1, half-width 2.
  for (int k = 0; k < n; ++k) {
    conv[k] += c[k];
    conv[k + 1] -= c[k];
  }
  return {BinomialCoefficients(n), {conv.rbegin(), conv.rend()}, n / 2, n / 2};
}

// Sample i of an axis of n, mirrored about the faces' voxels.
int RefMirror(int i, int n) {
  // Reflects about the first and last voxel without repeating them: for n = 5, -1 maps to 1 and 5
  // to 3, repeating for offsets past a whole length; with n = 1 the only sample is 0.
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

// The box of radius r convolved with itself passes times.
std::vector<long long> RefFoldedBox(int r, int passes) {
  // Zero passes leave the unit kernel; radius 1 and 2 passes give 1, 2, 3, 2, 1, whose sum is 3^2.
  std::vector<long long> k{1};
  for (int p = 0; p < passes; ++p) {
    std::vector<long long> next(k.size() + 2 * r, 0);
    for (std::size_t i = 0; i < k.size(); ++i)
      for (int j = 0; j <= 2 * r; ++j) next[i + j] += k[i];
    k = next;
  }
  return k;
}

int RefOrder(double sigma) {
  // Order 2 round(2 sigma^2), at least 2, and 0 without a scale: sigma 0.86 gives 2, 0.87 gives 4,
  // 2 gives 16.
  return sigma > 0 ? std::max(2, 2 * static_cast<int>(std::lround(2 * sigma * sigma))) : 0;
}

// The literal definition with a gradient scale and passes: each gradient
// component a triple sum over the kernels' taps of mirrored samples, the
// tensor a sum over every voxel of the volume weighted by the P-fold box,
// over the sum of those weights, divided by the square of the kernels' gain
// 2^(n_x + n_y + n_z - 2), then by the spacings. Integer samples in exact
// 128-bit integers, floats in long double.
template <class T>
std::vector<double> ScaledReferenceTensor(const Vol<T>& v, const VolumeFieldSettings& s) {
  using Sum = std::conditional_t<std::is_same_v<T, float>, long double, __int128>;
  const int W = v.W, H = v.H, Z = v.Z;
  const int n[3] = {W, H, Z};
  const double smin = std::min({s.spacing[0], s.spacing[1], s.spacing[2]});
  int order[3];
  RefTaps taps[3];
  for (int a = 0; a < 3; ++a) {
    // Each axis's scale is sigma in units of the finest spacing: sigma 1 with z spacing 2 gives
    // 0.5 along z, order 2.
    order[a] = RefOrder(s.gradient_sigma * smin / s.spacing[a]);
    taps[a] = RefTapsFor(order[a]);
  }
  // Sum is long double for float samples and a 128-bit integer otherwise, so integer gradients and
  // products are exact.
  std::vector<Sum> grad(static_cast<std::size_t>(W) * H * Z * 3);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          const std::vector<long long>* w[3];
          int h[3];
          for (int a = 0; a < 3; ++a) {
            // Derivative taps along the component's own axis, smoothing taps on the other two.
            w[a] = a == c ? &taps[a].d : &taps[a].b;
            h[a] = a == c ? taps[a].hd : taps[a].hb;
          }
          Sum g = 0;
          for (std::size_t k = 0; k < w[2]->size(); ++k)
            for (std::size_t j = 0; j < w[1]->size(); ++j)
              for (std::size_t i = 0; i < w[0]->size(); ++i) {
                // Positions past a face are mirrored per axis before reading.
                const T f = v.at(RefMirror(x + int(i) - h[0], W), RefMirror(y + int(j) - h[1], H),
                                 RefMirror(z + int(k) - h[2], Z));
                g += Sum((*w[0])[i]) * Sum((*w[1])[j]) * Sum((*w[2])[k]) * Sum(f);
              }
          grad[((static_cast<std::size_t>(z) * H + y) * W + x) * 3 + c] = g;
        }
  const VolumeRadius box = VolumeBoxRadius(s);
  int r[3] = {box.x, box.y, box.z};
  std::vector<long long> kernel[3];
  for (int a = 0; a < 3; ++a) {
    // Limited to size - 1 but kept at least 1, so a one-sample axis still uses radius 1.
    r[a] = std::max(1, std::min(r[a], n[a] - 1));
    kernel[a] = RefFoldedBox(r[a], s.window_passes);
  }
  // The folded kernel reaches passes times the radius on each side.
  const int reach[3] = {s.window_passes * r[0], s.window_passes * r[1], s.window_passes * r[2]};
  const int orders = order[0] + order[1] + order[2];
  // Isotropic sigma 1: orders 4 + 4 + 4 = 12, gain 2^10, gain2 2^20; central differences leave
  // gain2 at 1.
  const double gain2 = orders > 0 ? std::ldexp(1.0, 2 * orders - 4) : 1.0;
  const int ia[6] = {0, 1, 2, 0, 0, 1}, ib[6] = {0, 1, 2, 1, 2, 2};
  std::vector<double> out(static_cast<std::size_t>(W) * H * Z * 6);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        Sum sum[6] = {};
        __int128 count = 0;
        for (int c = std::max(0, z - reach[2]); c <= std::min(Z - 1, z + reach[2]); ++c)
          for (int b = std::max(0, y - reach[1]); b <= std::min(H - 1, y + reach[1]); ++b)
            for (int a = std::max(0, x - reach[0]); a <= std::min(W - 1, x + reach[0]); ++a) {
              // The weight is the product of the three folded-box weights at this offset; count
              // adds only weights inside the volume, so a clipped box is normalised by what it
              // keeps.
              const long long weight = kernel[0][a - x + reach[0]] * kernel[1][b - y + reach[1]] *
                                       kernel[2][c - z + reach[2]];
              const Sum* g = &grad[((static_cast<std::size_t>(c) * H + b) * W + a) * 3];
              for (int k = 0; k < 6; ++k) sum[k] += Sum(weight) * g[ia[k]] * g[ib[k]];
              count += weight;
            }
        const std::size_t i = ((static_cast<std::size_t>(z) * H + y) * W + x) * 6;
        // Same division order as ReferenceTensor, with the squared gain folded into the count.
        for (int k = 0; k < 6; ++k)
          out[i + k] = static_cast<double>(sum[k]) / (static_cast<double>(count) * gain2) /
                       (s.spacing[ia[k]] * s.spacing[ib[k]]);
      }
  return out;
}

// Integer runs to the bit; f32 runs (their sums in double) to 1e-12 of the
// voxel's trace.
template <class T>
void ExpectScaledTensorMatches(const Vol<T>& v, const VolumeFieldSettings& s) {
  const Field f = RunField(v, s, true);
  const std::vector<double> ref = ScaledReferenceTensor(v, s);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < f.J[0].size(); ++i) {
    // The float tolerance scales with the sum of the diagonal magnitudes.
    const double trace = std::abs(ref[i * 6]) + std::abs(ref[i * 6 + 1]) + std::abs(ref[i * 6 + 2]);
    for (int k = 0; k < 6; ++k) {
      const double got = f.J[k][i], want = ref[i * 6 + k];
      const bool same = std::is_same_v<T, float> ? std::abs(got - want) <= 1e-12 * trace
                                                 : std::memcmp(&got, &want, sizeof(double)) == 0;
      // Only the first five mismatches are printed; all are counted.
      if (!same && mismatches++ < 5)
        ADD_FAILURE() << "voxel " << i << " entry " << k << ": " << got << " vs " << want;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(VolumeField, KernelOrdersFollowTheScale) {
  struct Case {
    double sigma;
    double spacing[3];
    VolumeGradientOrder n;
  };
  // Sigma 3 with spacings 1, 2, 3 gives axis scales 3, 1.5, 1 and orders 36, 10, 4.
  const Case cases[] = {
      {0, {1, 1, 1}, {0, 0, 0}},      {0.3, {1, 1, 1}, {2, 2, 2}},  {0.86, {1, 1, 1}, {2, 2, 2}},
      {0.87, {1, 1, 1}, {4, 4, 4}},   {1, {1, 1, 1}, {4, 4, 4}},    {1, {1, 1, 2}, {4, 4, 2}},
      {1.5, {0.5, 1, 1}, {10, 2, 2}}, {2, {1, 1, 1}, {16, 16, 16}}, {3, {1, 2, 3}, {36, 10, 4}}};
  for (const Case& c : cases) {
    VolumeFieldSettings s;
    s.gradient_sigma = c.sigma;
    std::copy(c.spacing, c.spacing + 3, s.spacing);
    const VolumeGradientOrder n = VolumeGradientOrders(s);
    EXPECT_EQ(n.x, c.n.x) << c.sigma;
    EXPECT_EQ(n.y, c.n.y) << c.sigma;
    EXPECT_EQ(n.z, c.n.z) << c.sigma;
  }
  // The reach: passes x radius + half the kernel (1 for central differences).
  VolumeFieldSettings s;
  s.window = 16;
  s.spacing[2] = 2;
  s.gradient_sigma = 1;
  s.window_passes = 2;
  // Window 16 gives radius 4 in x and 2 in z; sigma 1 gives orders 4 and 2, half-widths 2 and 1;
  // two passes then reach 8 + 2 and 4 + 1.
  const VolumeRadius r = VolumeReach(s);
  EXPECT_EQ(r.x, 2 * 4 + 2);
  EXPECT_EQ(r.z, 2 * 2 + 1);
  s.gradient_sigma = 0;
  s.window_passes = 1;
  EXPECT_EQ(VolumeReach(s).x, 4 + 1);
}

TEST(VolumeField, ScaledGradientAndPassesAreTheLiteralDefinition) {
  struct Case {
    double sigma;
    int passes, window;
    double sx, sy, sz;
  };
  const Case cases[] = {{0, 2, 4, 1, 1, 1},   {0, 3, 8, 1, 1, 2}, {0.5, 1, 8, 1, 1, 1},
                        {1, 1, 4, 1, 1, 1},   {1, 2, 8, 1, 1, 1}, {1, 2, 12, 0.5, 1, 1.5},
                        {1.3, 1, 8, 1, 2, 1}, {1, 4, 4, 1, 1, 1}, {0.8, 2, 8, 1, 1, 3}};
  for (const Case& c : cases) {
    VolumeFieldSettings s;
    s.gradient_sigma = c.sigma;
    s.window_passes = c.passes;
    s.window = c.window;
    s.spacing[0] = c.sx;
    s.spacing[1] = c.sy;
    s.spacing[2] = c.sz;
    s.workers = 2;
    SCOPED_TRACE(::testing::Message()
                 << "sigma " << c.sigma << " passes " << c.passes << " window " << c.window);
    ExpectScaledTensorMatches(RandomVol<std::uint8_t>(9, 8, 7, 21, 255), s);
    ExpectScaledTensorMatches(RandomVol<std::uint16_t>(7, 9, 6, 22, 65535), s);
    ExpectScaledTensorMatches(RandomVol<float>(8, 7, 9, 23, 4000), s);
    // Axes of one and two samples, and one shorter than the kernels.
    ExpectScaledTensorMatches(RandomVol<std::uint8_t>(1, 2, 5, 24, 255), s);
    ExpectScaledTensorMatches(RandomVol<std::uint16_t>(3, 11, 2, 25, 65535), s);
  }
}

// Samples at the extremes, in patterns that put the largest gradients side
// by side, for each width of the exact sums: 32-bit (u8, central
// differences, two passes), 64-bit, and 128-bit with 32- and 64-bit
// gradients.
TEST(VolumeField, ScaledExtremesSumExactly) {
  struct Case {
    double sigma;
    int passes, window, W, H, Z;
    bool u16;
  };
  // Cases pair each pattern with scales and passes; the last is a single-voxel volume.
  const Case cases[] = {{0, 2, 4, 9, 8, 7, false},  {1, 2, 8, 10, 9, 8, false},
                        {0, 2, 8, 10, 9, 8, true},  {1, 2, 8, 10, 9, 8, true},
                        {1.5, 1, 8, 9, 8, 7, true}, {1.2, 1, 4, 1, 1, 1, true}};
  for (const Case& c : cases) {
    VolumeFieldSettings s;
    s.gradient_sigma = c.sigma;
    s.window_passes = c.passes;
    s.window = c.window;
    s.workers = 2;
    SCOPED_TRACE(::testing::Message() << "sigma " << c.sigma << " passes " << c.passes);
    if (c.u16) {
      Vol<std::uint16_t> v(c.W, c.H, c.Z);
      for (int z = 0; z < v.Z; ++z)
        for (int y = 0; y < v.H; ++y)
          for (int x = 0; x < v.W; ++x) v.at(x, y, z) = ((x / 2 + y / 2 + z / 2) % 2) ? 65535 : 0;
      ExpectScaledTensorMatches(v, s);
    } else {
      Vol<std::uint8_t> v(c.W, c.H, c.Z);
      for (int z = 0; z < v.Z; ++z)
        for (int y = 0; y < v.H; ++y)
          for (int x = 0; x < v.W; ++x) v.at(x, y, z) = ((x / 2 + y / 2 + z / 2) % 2) ? 255 : 0;
      ExpectScaledTensorMatches(v, s);
    }
  }
}

// The 128-bit sums at their limit: a u16 gradient at sigma 2 (order 16 on
// every axis) reaches 65535 x 6435 x 2^32 < 2^61, its square 2^121.3, so a
// box of 27 voxels stays below 2^127 and is summed exactly, while one of 125
// is refused before a slice is read; so is the next order's gradient itself.
TEST(VolumeField, ExactSumsAtTheirLimit) {
  Vol<std::uint16_t> v(3, 3, 3);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) v.at(x, y, z) = ((x + 2 * y + z) % 3) ? 65535 : 0;
  VolumeFieldSettings s;
  s.gradient_sigma = 2;
  // Window 4 gives radius 1, at most 27 voxels.
  s.window = 4;  // radius 1: 27 voxels
  ExpectScaledTensorMatches(v, s);
  auto noop = [](const VolumeFieldSlice&) { return true; };
  struct Refused {
    double sigma;
    int window, passes, side;
    const char* why;
  };
  // Each refusal with its exact message: sigma 2 with window 8 (radius 2, 125 voxels), sigma 2.1
  // (order 18), and a 2^20 window with two passes.
  const Refused refused[] = {
      {2, 8, 1, 5, "the gradient scale and the window are too large for exact sums"},
      {2.1, 4, 1, 3, "the gradient scale is too large for exact sums"},
      {0, 1 << 20, 2, 1 << 20,
       "the window is too large for 2 passes: its weights add up to 2^62 or more"}};
  for (const Refused& r : refused) {
    // The source would fail at slice 0, but the refusal must come first; next_ stays 0.
    FailingVolume src(r.side, r.side, r.side, 0);
    VolumeFieldSettings t;
    t.gradient_sigma = r.sigma;
    t.window = r.window;
    t.window_passes = r.passes;
    std::string error;
    EXPECT_FALSE(ComputeVolumeField(src, t, noop, error));
    EXPECT_EQ(error, r.why);
    EXPECT_EQ(src.next_, 0) << "read before refusing";
  }
}

TEST(VolumeField, ScaleZeroAndOnePassAreTheCentralDifferenceBox) {
  // The new settings at their defaults leave every bit where it was: the
  // literal central-difference reference, and the same field as settings
  // that never name them.
  const auto v = RandomVol<std::uint8_t>(11, 9, 8, 31, 255);
  // plain never sets the scale or passes; named sets them to 0 and 1.
  VolumeFieldSettings plain, named;
  plain.window = 8;
  named.window = 8;
  named.gradient_sigma = 0;
  named.window_passes = 1;
  EXPECT_TRUE(SameBits(RunField(v, plain), RunField(v, named)));
  ExpectScaledTensorMatches(v, named);
  ExpectScaledTensorMatches(RandomVol<std::uint16_t>(7, 9, 6, 32, 65535), named);
}

// --- the same bits however the work is split --------------------------------

template <class T>
void ExpectSplitIndependent(const Vol<T>& v, int window) {
  VolumeFieldSettings s;
  s.window = window;
  s.workers = 1;
  // Baseline: one worker, slab 1.
  s.slab = 1;
  const Field base = RunField(v, s);
  for (int workers : {1, 2, 3})
    for (int slab : {1, 2, 5, 0}) {
      s.workers = workers;
      s.slab = slab;
      SCOPED_TRACE(::testing::Message() << "workers " << workers << " slab " << slab);
      EXPECT_TRUE(SameBits(base, RunField(v, s)));
    }
}

template <class T>
void ExpectSplitIndependent(const Vol<T>& v, VolumeFieldSettings s) {
  s.workers = 1;
  s.slab = 1;
  const Field base = RunField(v, s);
  for (int workers : {1, 2, 3})
    for (int slab : {1, 2, 5, 0}) {
      s.workers = workers;
      s.slab = slab;
      SCOPED_TRACE(::testing::Message() << "workers " << workers << " slab " << slab);
      EXPECT_TRUE(SameBits(base, RunField(v, s)));
    }
}

TEST(VolumeField, SameBitsForAnyWorkersAndSlab) {
  ExpectSplitIndependent(RandomVol<std::uint8_t>(13, 11, 9, 4, 255), 8);
  ExpectSplitIndependent(RandomVol<std::uint16_t>(12, 7, 10, 5, 65535), 4);
  ExpectSplitIndependent(RandomVol<float>(11, 9, 8, 6, 1000), 8);
  // Smaller than the box on every axis, and single rows and slices.
  ExpectSplitIndependent(RandomVol<std::uint8_t>(3, 2, 4, 7, 255), 16);
  ExpectSplitIndependent(RandomVol<std::uint8_t>(1, 5, 1, 8, 255), 8);
  ExpectSplitIndependent(RandomVol<float>(5, 1, 3, 9, 255), 16);
}

// A box past every face sums the whole volume along that axis, whatever its
// radius: a window of a billion voxels gives the bits of one that just
// covers the volume, and the memory of a volume this small.
TEST(VolumeField, WindowsLargerThanTheVolumeAreTheCoveringWindow) {
  const auto u8 = RandomVol<std::uint8_t>(9, 7, 6, 11, 255);
  const auto u16 = RandomVol<std::uint16_t>(9, 7, 6, 12, 65535);
  VolumeFieldSettings covering, huge;
  covering.window = 4 * 9;  // radius 9 >= every size - 1
  huge.window = 1000000000;
  EXPECT_TRUE(SameBits(RunField(u8, covering), RunField(u8, huge)));
  EXPECT_TRUE(SameBits(RunField(u16, covering), RunField(u16, huge)));
}

TEST(VolumeField, ScaledFieldHasTheSameBitsForAnyWorkersSlabAndPath) {
  VolumeFieldSettings s;
  s.window = 8;
  s.gradient_sigma = 1;
  s.window_passes = 2;
  ExpectSplitIndependent(RandomVol<std::uint8_t>(13, 21, 11, 41, 255), s);
  ExpectSplitIndependent(RandomVol<std::uint16_t>(12, 17, 10, 42, 65535), s);
  ExpectSplitIndependent(RandomVol<float>(11, 19, 8, 43, 1000), s);
  ExpectSplitIndependent(RandomVol<std::uint8_t>(3, 2, 4, 44, 255), s);
  const auto v = RandomVol<std::uint8_t>(17, 6, 5, 45, 255);
  const auto paths = detail::VolumeEigenPathChoice().Runnable();
  // The base run uses the first runnable path; every path, the first included, must reproduce it
  // before the choice is reset.
  detail::VolumeEigenPathChoice().Force(&paths.front());
  const Field base = RunField(v, s);
  for (const auto& p : paths) {
    detail::VolumeEigenPathChoice().Force(&p);
    EXPECT_TRUE(SameBits(base, RunField(v, s))) << p.name;
  }
  detail::VolumeEigenPathChoice().Force(nullptr);
}

// With several passes too the box is cut where it reaches past every face:
// a window of a billion voxels costs what the covering one does.
TEST(VolumeField, HugeWindowsWithPassesAreTheCoveringWindow) {
  const auto u8 = RandomVol<std::uint8_t>(9, 7, 6, 46, 255);
  VolumeFieldSettings covering, huge;
  covering.window = 4 * 9;
  huge.window = 1000000000;
  // Both use three passes and sigma 1, so only the window differs.
  for (VolumeFieldSettings* s : {&covering, &huge}) {
    s->window_passes = 3;
    s->gradient_sigma = 1;
  }
  EXPECT_TRUE(SameBits(RunField(u8, covering), RunField(u8, huge)));
}

TEST(VolumeField, EveryVectorPathGivesTheSameField) {
  const auto v = RandomVol<std::uint8_t>(17, 6, 5, 10, 255);
  VolumeFieldSettings s;
  s.window = 8;
  const auto paths = detail::VolumeEigenPathChoice().Runnable();
  detail::VolumeEigenPathChoice().Force(&paths.front());
  const Field base = RunField(v, s);
  for (const auto& p : paths) {
    detail::VolumeEigenPathChoice().Force(&p);
    EXPECT_TRUE(SameBits(base, RunField(v, s))) << p.name;
  }
  detail::VolumeEigenPathChoice().Force(nullptr);
}

// --- synthetic structures ----------------------------------------------------

// Smooth samples of f(x, y, z * zstep) around the volume's centre.
template <class F>
Vol<std::uint8_t> Sample(int N, int Z, double zstep, F f) {
  Vol<std::uint8_t> v(N, N, Z);
  // Centre of x, y and of the scaled z extent, so volumes with different zstep sample the same
  // function about the same physical point.
  const double c = (N - 1) / 2.0, cz = (Z - 1) / 2.0 * zstep;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const double val = f(x - c, y - c, z * zstep - cz);
        // Rounded to nearest and clamped to a byte.
        v.at(x, y, z) = static_cast<std::uint8_t>(std::clamp(std::lround(val), 0L, 255L));
      }
  return v;
}

// A bright tube of Gaussian profile along unit d through the centre.
auto Tube(const double d[3], double sigma) {
  return [=](double x, double y, double z) {
    // t is the position along the axis and (px, py, pz) the perpendicular offset; the tube is 230
    // on its axis over a background of 30.
    const double t = x * d[0] + y * d[1] + z * d[2];
    const double px = x - t * d[0], py = y - t * d[1], pz = z - t * d[2];
    return 30 + 200 * std::exp(-(px * px + py * py + pz * pz) / (2 * sigma * sigma));
  };
}

double AngleDeg(double vx, double vy, double vz, const double d[3]) {
  // Absolute cosine, so a direction and its opposite count as the same axis; min keeps acos in its
  // domain when rounding passes 1.
  const double c = std::fabs(vx * d[0] + vy * d[1] + vz * d[2]);
  return std::acos(std::min(1.0, c)) * 180 / kPi;
}

void Normalise(double d[3]) {
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) d[k] /= n;
}

TEST(VolumeField, StraightTubesGiveTheirAxis) {
  const double dirs[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 2, 3}, {-2, 1, 1}};
  for (const auto& dir : dirs) {
    double d[3] = {dir[0], dir[1], dir[2]};
    Normalise(d);
    const int N = 28;
    // A 28^3 volume with a tube of sigma 3.5 and window 16.
    const auto v = Sample(N, N, 1.0, Tube(d, 3.5));
    VolumeFieldSettings s;
    s.window = 16;
    const Field f = RunField(v, s);
    double worst = 0;
    const double c = (N - 1) / 2.0;
    for (int z = 10; z < 18; ++z)
      for (int y = 10; y < 18; ++y)
        for (int x = 10; x < 18; ++x) {
          const double px = x - c, py = y - c, pz = z - c;
          const double t = px * d[0] + py * d[1] + pz * d[2];
          const double dx = px - t * d[0], dy = py - t * d[1], dz = pz - t * d[2];
          // Only voxels within 1.5 of the axis inside the central 8^3 block.
          if (dx * dx + dy * dy + dz * dz > 1.5 * 1.5) continue;
          const std::size_t i = f.At(x, y, z);
          worst = std::max(worst, AngleDeg(f.vx[i], f.vy[i], f.vz[i], d));
          EXPECT_GT(f.coherency[i], 0.5);
        }
    EXPECT_LT(worst, 0.5) << d[0] << " " << d[1] << " " << d[2];
  }
}

TEST(VolumeField, StackedSheetsGiveTheirNormal) {
  const double normals[][3] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {2, -1, 3}};
  for (const auto& nn : normals) {
    double n[3] = {nn[0], nn[1], nn[2]};
    Normalise(n);
    const int N = 20;
    const auto v = Sample(N, N, 1.0, [&](double x, double y, double z) {
      // Sheets of period 24 along n.
      return 128 + 100 * std::cos(2 * kPi * (x * n[0] + y * n[1] + z * n[2]) / 24.0);
    });
    VolumeFieldSettings s;
    s.window = 12;
    s.mode = VolumeMode::kMembrane;
    const Field f = RunField(v, s);
    double worst = 0;
    for (int z = 5; z < 15; ++z)
      for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x) {
          const std::size_t i = f.At(x, y, z);
          worst = std::max(worst, AngleDeg(f.vx[i], f.vy[i], f.vz[i], n));
        }
    EXPECT_LT(worst, 0.5) << n[0] << " " << n[1] << " " << n[2];
  }
}

TEST(VolumeField, HelixFollowsItsTangent) {
  // x = R cos t, y = R sin t, z = p t: a tube of Gaussian profile around it.
  const double R = 9, pitch = 3.0;
  const int N = 28, Z = 40;
  Vol<std::uint8_t> v(N, N, Z);
  const double c = (N - 1) / 2.0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        // Distance to the curve: search t near z / pitch.
        double best = 1e9;
        const double t0 = z / pitch;
        // Searches t within +-2 of z / pitch in steps of 0.01 for the squared distance to the
        // curve.
        for (int k = -200; k <= 200; ++k) {
          const double t = t0 + k * 0.01;
          const double dx = x - c - R * std::cos(t), dy = y - c - R * std::sin(t),
                       dz = z - pitch * t;
          best = std::min(best, dx * dx + dy * dy + dz * dz);
        }
        // exp(-d^2 / 4.5) is a Gaussian profile of sigma 1.5.
        v.at(x, y, z) = static_cast<std::uint8_t>(std::lround(30 + 200 * std::exp(-best / 4.5)));
      }
  VolumeFieldSettings s;
  s.window = 8;
  const Field f = RunField(v, s);
  double worst = 0;
  int checked = 0;
  // t from 4 to 12 in quarters: 32 points, each rounded to the nearest voxel on the curve.
  for (double t = 4; t < (Z - 4) / pitch; t += 0.25) {
    const int x = static_cast<int>(std::lround(c + R * std::cos(t)));
    const int y = static_cast<int>(std::lround(c + R * std::sin(t)));
    const int z = static_cast<int>(std::lround(pitch * t));
    // The tangent of (R cos t, R sin t, pitch t).
    double d[3] = {-R * std::sin(t), R * std::cos(t), pitch};
    Normalise(d);
    const std::size_t i = f.At(x, y, z);
    worst = std::max(worst, AngleDeg(f.vx[i], f.vy[i], f.vz[i], d));
    ++checked;
  }
  EXPECT_GT(checked, 20);
  EXPECT_LT(worst, 8.0);  // the curve bends inside the box and the voxels round it
}

TEST(VolumeField, NoiseIsIncoherent) {
  const auto v = RandomVol<std::uint8_t>(20, 20, 20, 11, 255);
  VolumeFieldSettings s;
  s.window = 12;
  const Field f = RunField(v, s);
  double sum = 0;
  for (double c : f.coherency) sum += c;
  // Mean coherency over all 8000 voxels must stay below 0.2.
  EXPECT_LT(sum / static_cast<double>(f.coherency.size()), 0.2);
}

TEST(VolumeField, SpacingAlongZRecoversTheIsotropicDirections) {
  const double dirs[][3] = {{1, 1, 1}, {1, 0, 2}, {0, 1, 0.5}};
  for (const auto& dir : dirs) {
    double d[3] = {dir[0], dir[1], dir[2]};
    Normalise(d);
    const int N = 32;
    const auto iso = Sample(N, N, 1.0, Tube(d, 5.0));
    // Half the slices at twice the z step: the same tube over the same physical extent.
    const auto aniso = Sample(N, N / 2, 2.0, Tube(d, 5.0));
    VolumeFieldSettings s;
    s.window = 16;
    const Field fi = RunField(iso, s);
    s.spacing[2] = 2;
    const Field fa = RunField(aniso, s);
    // The voxel on the axis at the centre of both.
    const int c = N / 2;
    // The isotropic centre voxel and slice c / 2 of the anisotropic volume lie on the tube's axis
    // near the same physical point.
    const std::size_t ii = fi.At(c, c, c), ia = fa.At(c, c, c / 2);
    const double a_iso = AngleDeg(fi.vx[ii], fi.vy[ii], fi.vz[ii], d);
    const double a_ani = AngleDeg(fa.vx[ia], fa.vy[ia], fa.vz[ia], d);
    // Sampling z twice as coarsely blurs the gradient along z a little more.
    EXPECT_LT(a_iso, 0.5);
    EXPECT_LT(a_ani, 1.5);
    const double iso_v[3] = {fi.vx[ii], fi.vy[ii], fi.vz[ii]};
    EXPECT_LT(AngleDeg(fa.vx[ia], fa.vy[ia], fa.vz[ia], iso_v), 1.5);
  }
}

TEST(VolumeField, AnglesFollowTheVector) {
  const auto v = RandomVol<std::uint8_t>(9, 8, 7, 12, 255);
  VolumeFieldSettings s;
  s.window = 4;
  const Field f = RunField(v, s);
  for (std::size_t i = 0; i < f.vx.size(); ++i) {
    const double vv[3] = {f.vx[i], f.vy[i], f.vz[i]};
    ExpectSignRule(vv);
    // polar is acos(vz) in degrees and the sign rule keeps vz >= 0, so it lies in [0, 90]; azimuth
    // is atan2(vy, vx), checked only where it is defined.
    EXPECT_GE(f.polar[i], 0);
    EXPECT_LE(f.polar[i], 90);
    EXPECT_GT(f.azimuth[i], -180);
    EXPECT_LE(f.azimuth[i], 180);
    EXPECT_NEAR(f.polar[i], std::acos(f.vz[i]) * 180 / kPi, 1e-6);
    if (f.vx[i] != 0 || f.vy[i] != 0) {
      EXPECT_NEAR(f.azimuth[i], std::atan2(f.vy[i], f.vx[i]) * 180 / kPi, 1e-9);
    }
    EXPECT_GE(f.coherency[i], 0);
    EXPECT_LE(f.coherency[i], 1);
  }
}

// --- refusals ----------------------------------------------------------------

TEST(VolumeField, Refusals) {
  auto noop = [](const VolumeFieldSlice&) { return true; };
  std::string error;
  {
    // 20 slices with reading failing at 11: the source's message must come back and fewer than 11
    // slices reach the sink.
    FailingVolume src(6, 5, 20, 11);
    int slices = 0;
    EXPECT_FALSE(ComputeVolumeField(
        src, VolumeFieldSettings{},
        [&](const VolumeFieldSlice&) {
          ++slices;
          return true;
        },
        error));
    EXPECT_EQ(error, "disk on fire at slice 11");
    EXPECT_LT(slices, 11);
  }
  {
    FailingVolume src(6, 5, 20, -1);
    int slices = 0;
    error = "";
    EXPECT_FALSE(ComputeVolumeField(
        src, VolumeFieldSettings{},
        [&](const VolumeFieldSlice&) {
          // The sink returns false on its third call; the run must fail with exactly three calls
          // and keep the sink's error text.
          error = "sink full";
          return ++slices < 3;
        },
        error));
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(error, "sink full");
    EXPECT_LE(src.next_, 20);
  }
  struct Bad {
    int window;
    double spacing[3];
    int W, H, Z;
  };
  // Windows 0 and -3, zero, negative, NaN and infinite spacings, empty or negative sizes, a box
  // too large, and sizes whose product wraps.
  const Bad bad[] = {{0, {1, 1, 1}, 4, 4, 4},
                     {-3, {1, 1, 1}, 4, 4, 4},
                     {8, {0, 1, 1}, 4, 4, 4},
                     {8, {1, -1, 1}, 4, 4, 4},
                     {8, {1, 1, NAN}, 4, 4, 4},
                     {8, {1, INFINITY, 1}, 4, 4, 4},
                     {8, {1, 1, 1}, 0, 4, 4},
                     {8, {1, 1, 1}, 4, 0, 4},
                     {8, {1, 1, 1}, 4, 4, 0},
                     {8, {1, 1, 1}, -4, 4, 4},
                     {8000, {1, 1, 1}, 2000, 2000, 2000},         // u16 box of 2^33 voxels
                     {8, {1, 1, 1}, 1 << 30, 1 << 30, 1 << 30}};  // sizes that wrap
  for (const Bad& b : bad) {
    FailingVolume src(b.W, b.H, b.Z, 0);
    VolumeFieldSettings s;
    s.window = b.window;
    for (int k = 0; k < 3; ++k) s.spacing[k] = b.spacing[k];
    error.clear();
    EXPECT_FALSE(ComputeVolumeField(src, s, noop, error)) << b.window << " " << b.W;
    EXPECT_FALSE(error.empty());
    // Each is refused from settings and sizes alone, with an error text and before any read.
    EXPECT_EQ(src.next_, 0) << "read before refusing";
  }
}

TEST(VolumeField, RadiusAndMemory) {
  struct Case {
    int window;
    double s[3];
    VolumeRadius r;
  };
  // The finest axis gets window / 4 and coarser axes shrink by their spacing ratio, never below 1:
  // window 20 with z spacing 2 gives 5, 5 and 2.5 rounded up to 3.
  const Case cases[] = {
      {16, {1, 1, 1}, {4, 4, 4}},      {3, {1, 1, 1}, {1, 1, 1}},
      {16, {1, 1, 2}, {4, 4, 2}},      {16, {1, 1, 8}, {4, 4, 1}},
      {16, {0.5, 1, 1}, {4, 2, 2}},    {20, {1, 1, 2}, {5, 5, 3}},  // 2.5 -> 3
      {16, {1e-300, 1, 1}, {4, 1, 1}}, {1 << 30, {1, 1, 1}, {1 << 28, 1 << 28, 1 << 28}}};
  for (const Case& c : cases) {
    VolumeFieldSettings s;
    s.window = c.window;
    for (int k = 0; k < 3; ++k) s.spacing[k] = c.s[k];
    const VolumeRadius r = VolumeBoxRadius(s);
    EXPECT_EQ(r.x, c.r.x) << c.window;
    EXPECT_EQ(r.y, c.r.y) << c.window;
    EXPECT_EQ(r.z, c.r.z) << c.window;
  }
  // The streaming budget: a 1024 x 1024 slice at window 16 on 2 workers.
  VolumeFieldSettings s;
  s.workers = 2;
  // Bytes for a 1024 x 1024 u8 slice on 2 workers with default settings must lie between 100 and
  // 256 MiB.
  const std::size_t bytes = VolumeFieldMemory(1024, 1024, SampleType::kU8, s);
  EXPECT_GT(bytes, std::size_t{100} << 20);
  EXPECT_LT(bytes, std::size_t{256} << 20);
}

}  // namespace
}  // namespace strialis
