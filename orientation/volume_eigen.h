// The per-voxel eigen step of the volume field over a run of voxels, on the
// widest vectors the CPU offers. Every path gives every voxel the same bits:
// the operations are IEEE ones in a fixed order per lane and a lane's result
// never depends on the other lanes.
#pragma once

#include "numerics/cpu_paths.h"
#include "orientation/integer_rank.h"

namespace strialis::detail {

// Solves N scaled tensors (N the path's lane count, in[6]: xx, yy, zz, xy,
// xz, yz) per step over n voxels, n a multiple of 8. out[7]: the chosen unit
// vector (sign rule applied), l1, l2, l3, coherency; lambdas still scaled.
using VolumeEigenFn = void (*)(const double* const* in, int n, bool membrane, double* const* out);

// J[k][x] /= count[x], then /= spacing2[k] unless that is 1, for k < 6 and x
// < n: IEEE divisions, so every path gives the same bits.
using VolumeDivideFn = void (*)(double* const* J, const double* count, const double* spacing2,
                                int n);

// Whether every entry J[k][x], k < 6, x < n (n a multiple of 8), is 0 or
// lies in [2^-250, 2^250], the range the kernel takes as it is.
using VolumeInRangeFn = bool (*)(const double* const* J, int n);

struct VolumeEigenPath {
  const char* name;
  VolumeEigenFn run;
  VolumeDivideFn divide;
  VolumeInRangeFn in_range;
};

// Every path this CPU can run, the baseline first, the fastest last, and the
// one the engine takes: the fastest, unless a test forces another (not while
// the engine runs).
platform::PathChoice<VolumeEigenPath>& VolumeEigenPathChoice();

// The vector paths, one per instruction set (x86 only).
VolumeEigenPath VolumeEigenPathAvx2();
VolumeEigenPath VolumeEigenPathAvx512();

// The division of a row of sums into the tensor, on the active path.
void DivideVolumeRow(double* const* J, const double* count, const double* spacing2, int n);

// An eigenvalue within this fraction of the largest magnitude counts as 0
// when the rank has to be read from floating-point eigenvalues (16 x 2^-52;
// the reasons in volume_field.h).
inline constexpr double kZeroEigenvalue = 0x1p-48;

// Where the tensor's sums are exact integers, the eigenvalues only say when
// the rank may be short: an exactly singular tensor has |l3| of a few 2^-52
// of l1 at most (its rounded entries and a few dozen rotations), far below
// this fraction, and a noisy one far above it.
inline constexpr double kRankInDoubt = 0x1p-32;

// The exact rank (0 to 3) of voxel i's tensor, i counted from the start of
// the row: asked only for the voxels whose |l3| is at most kRankInDoubt of
// the largest eigenvalue.
struct ExactRanks {
  int (*rank)(const void* context, int i);
  const void* context;
};

// The whole step for n voxels of unscaled tensors J[6]: scaling into the
// range the kernel takes, the kernel, and the scale put back on the
// eigenvalues. lambda may be null; energy = l1 + l2 + l3. The coherency of a
// rank-deficient tensor is the one its rank fixes (see volume_field.h), the
// rank taken from exact when given, from kZeroEigenvalue otherwise.
void SolveVolumeRow(const double* const* J, int n, bool membrane, double* vx, double* vy,
                    double* vz, double* coherency, double* energy, double* const* lambda,
                    const ExactRanks* exact = nullptr);

}  // namespace strialis::detail
