// The baseline path of the volume eigen step (SSE2, which every x86-64 CPU
// runs), the list of the paths, and the scaling around the kernel.
#include "orientation/volume_eigen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/cpu_paths.h"
#include "orientation/volume_eigen_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace strialis::detail {
namespace {

typedef double V2d __attribute__((vector_size(16)));

struct Baseline {
  using V = V2d;
#if defined(__x86_64__) || defined(__i386__)
  using M = decltype(V{} == V{});
  static V Sqrt(V v) {
    return (V)_mm_sqrt_pd((__m128d)v);
  }
  static bool All(M m) {
    return _mm_movemask_pd((__m128d)m) == 3;
  }
#else
  using M = decltype(V{} == V{});
  static V Sqrt(V v) {
    return V{std::sqrt(v[0]), std::sqrt(v[1])};
  }
  static bool All(M m) {
    return m[0] != 0 && m[1] != 0;
  }
#endif
};

// Voxels per call of the kernel: its buffers stay on the stack.
constexpr int kChunk = 64;

// 2^k for |k| <= 1000, exactly.
double PowerOfTwo(int k) {
  return std::ldexp(1.0, k);
}

// Slowest first, with what each needs.
std::vector<platform::CpuPath<VolumeEigenPath>> Candidates() {
  using platform::CpuFeature;
  std::vector<platform::CpuPath<VolumeEigenPath>> candidates = {
    {CpuFeature::kBaseline,
     {"baseline", VolumeLanes<Baseline>::Run<2>, VolumeLanes<Baseline>::Divide,
      VolumeLanes<Baseline>::InRange}},
#if defined(__x86_64__) || defined(__i386__)
    {CpuFeature::kAvx2, VolumeEigenPathAvx2()},
    {CpuFeature::kAvx2 | CpuFeature::kAvx512f, VolumeEigenPathAvx512()},
#endif
  };
  return candidates;
}

// The coherency c the kernel gave eigenvalues l1 >= l2 >= l3 (scaled or not:
// only their ratios count), replaced where the rank fixes it. The formulas
// compare l2 with l3 (fibre) or l1 with l2 (membrane); an eigenvalue that is
// 0 in exact arithmetic comes out of the kernel as rounding noise of either
// sign, which those ratios would read as anything from 0 to 1. Scalar code on
// the kernel's bits, so every path agrees.
void SettleRank(double l1, double l2, double l3, bool membrane, const ExactRanks* exact, int i,
                double& c) {
  const double big = std::max(std::fabs(l1), std::fabs(l3));
  if (exact) {
    if (!(std::fabs(l3) <= kRankInDoubt * big)) return;
    const int rank = exact->rank(exact->context, i);
    // Rank 2: l3 = 0, so the fibre's (l2 - 0) / (l2 + 0) is 1 and the
    // membrane's formula keeps its value; rank 1: l2 = l3 = 0, no fibre axis
    // stands out and the sheet normal is the one direction there is.
    if (rank == 0)
      c = 0;
    else if (rank == 1)
      c = membrane ? 1.0 : 0.0;
    else if (rank == 2 && !membrane)
      c = 1;
    return;
  }
  const double t = kZeroEigenvalue * big;
  const bool z1 = std::fabs(l1) <= t, z2 = std::fabs(l2) <= t, z3 = std::fabs(l3) <= t;
  if (!(z1 || z2 || z3)) return;
  // The kernel's formula, on the eigenvalues with those zeros put in.
  const double a = z1 ? 0.0 : l1, b = z2 ? 0.0 : l2, d = z3 ? 0.0 : l3;
  const double num = membrane ? a - b : b - d;
  const double den = membrane ? a + b : b + d;
  double coh = den != 0 ? num / den : 0.0;
  coh = coh < 0 ? 0.0 : coh;
  c = coh > 1 ? 1.0 : coh;
}

}  // namespace

platform::PathChoice<VolumeEigenPath>& VolumeEigenPathChoice() {
  static platform::PathChoice<VolumeEigenPath> choice(Candidates());
  return choice;
}

void DivideVolumeRow(double* const* J, const double* count, const double* spacing2, int n) {
  VolumeEigenPathChoice().Active().divide(J, count, spacing2, n);
}

// A tensor whose largest entry lies outside [2^-250, 2^250] is scaled by a
// power of two first (in two steps, each factor a normal number), and its
// eigenvalues scaled back the same way. Inside that range no step of the
// kernel can overflow or lose precision to underflow, and scaling by a power
// of two commutes with every operation there, so the range's edges leave no
// seam. A tensor with a non-finite entry gets (0, 0, 1), coherency 0 and NaN
// eigenvalues.
void SolveVolumeRow(const double* const* J, int n, bool membrane, double* vx, double* vy,
                    double* vz, double* coherency, double* energy, double* const* lambda,
                    const ExactRanks* exact) {
  const VolumeEigenPath& path = VolumeEigenPathChoice().Active();
  const VolumeEigenFn run = path.run;
  alignas(64) double in[6][kChunk];
  alignas(64) double out[7][kChunk];
  double back[2][kChunk];
  bool bad[kChunk];
  const double* in_ptr[6];
  double* out_ptr[7];
  for (int k = 0; k < 6; ++k) in_ptr[k] = in[k];
  for (int k = 0; k < 7; ++k) out_ptr[k] = out[k];
  constexpr double kMax = std::numeric_limits<double>::max();
  double l[3][kChunk];
  for (int base = 0; base < n; base += kChunk) {
    const int m = std::min(kChunk, n - base);
    // The common case: a whole number of batches, every entry 0 or inside
    // the kernel's range (NaN fails), so the kernel takes the tensors as they
    // are and the scale to put back is 1.
    const double* src[6];
    for (int k = 0; k < 6; ++k) src[k] = J[k] + base;
    if (m % 8 == 0 && path.in_range(src, m)) {
      double* dst[7] = {vx + base, vy + base, vz + base, l[0], l[1], l[2], coherency + base};
      run(src, m, membrane, dst);
      for (int i = 0; i < m; ++i) {
        energy[base + i] = l[0][i] + l[1][i] + l[2][i];
        SettleRank(l[0][i], l[1][i], l[2][i], membrane, exact, base + i, coherency[base + i]);
      }
      if (lambda)
        for (int k = 0; k < 3; ++k) std::copy_n(l[k], m, lambda[k] + base);
      continue;
    }
    for (int i = 0; i < m; ++i) {
      double big = 0;
      for (int k = 0; k < 6; ++k) {
        const double a = std::fabs(J[k][base + i]);
        big = a > big ? a : big;
        in[k][i] = J[k][base + i];
      }
      bad[i] = !(big <= kMax);  // NaN fails the comparison too
      back[0][i] = back[1][i] = 1.0;
      if (bad[i]) {
        for (int k = 0; k < 6; ++k) in[k][i] = 0;
      } else if (big != 0 && (big < 0x1p-250 || big > 0x1p250)) {
        int e = 0;
        std::frexp(big, &e);
        const int a = -e / 2, b = -e - a;
        const double fa = PowerOfTwo(a), fb = PowerOfTwo(b);
        for (int k = 0; k < 6; ++k) in[k][i] = in[k][i] * fa * fb;
        back[0][i] = PowerOfTwo(-a);
        back[1][i] = PowerOfTwo(-b);
      }
    }
    const int padded = (m + 7) / 8 * 8;
    for (int i = m; i < padded; ++i)
      for (int k = 0; k < 6; ++k) in[k][i] = 0;
    run(in_ptr, padded, membrane, out_ptr);
    for (int i = 0; i < m; ++i) {
      const int j = base + i;
      if (bad[i]) {
        vx[j] = 0;
        vy[j] = 0;
        vz[j] = 1;
        coherency[j] = 0;
        energy[j] = std::numeric_limits<double>::quiet_NaN();
        if (lambda)
          for (int k = 0; k < 3; ++k) lambda[k][j] = energy[j];
        continue;
      }
      vx[j] = out[0][i];
      vy[j] = out[1][i];
      vz[j] = out[2][i];
      coherency[j] = out[6][i];
      SettleRank(out[3][i], out[4][i], out[5][i], membrane, exact, j, coherency[j]);
      energy[j] = (out[3][i] + out[4][i] + out[5][i]) * back[0][i] * back[1][i];
      if (lambda)
        for (int k = 0; k < 3; ++k) lambda[k][j] = out[3 + k][i] * back[0][i] * back[1][i];
    }
  }
}

}  // namespace strialis::detail
