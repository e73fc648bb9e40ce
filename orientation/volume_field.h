// The 3D orientation field, streamed slice by slice: integer central
// differences, the six gradient products averaged over a box clipped at the
// volume's faces, and per voxel the eigen-decomposition of the symmetric 3 x 3
// structure tensor. Working memory grows with W x H x (2 rz + 3) and the
// workers, never with Z; the output has the same bits for any number of
// workers and any slab size.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "containers/volume_slices.h"

namespace strialis {

enum class VolumeMode {
  kFibre,     // the eigenvector of the smallest eigenvalue: the fibre axis
  kMembrane,  // the eigenvector of the largest: the normal of a sheet
};

struct VolumeFieldSettings {
  int window = 16;                        // the box radius is max(1, window / 4)
  double spacing[3] = {1.0, 1.0, 1.0};    // voxel size along x, y, z (> 0)
  VolumeMode mode = VolumeMode::kFibre;
  int workers = 0;                        // 0: the cores the process may use
  int slab = 0;                           // output slices a step; 0: chosen here
};

// The box radius along each axis: r = max(1, window / 4) scaled to a
// physical cube, max(1, round(r x s_min / s_i)).
struct VolumeRadius {
  int x = 1, y = 1, z = 1;
};
VolumeRadius VolumeBoxRadius(const VolumeFieldSettings& settings);

// One output slice: W x H values per map, row after row.
struct VolumeFieldSlice {
  int z = 0;
  const double* vx = nullptr;  // the unit vector, vz >= 0 (sign rule in the .cpp)
  const double* vy = nullptr;
  const double* vz = nullptr;
  const double* polar = nullptr;      // degrees from +z, [0, 90]
  const double* azimuth = nullptr;    // degrees, atan2(vy, vx), (-180, 180]
  const double* coherency = nullptr;  // [0, 1]
  const double* energy = nullptr;     // l1 + l2 + l3
};

// Computes the field of source and hands sink every slice in increasing z.
// u8 and u16 box sums are exact 64-bit integers: a u16 run is refused when
// the box, clipped to the volume, holds 2^31 voxels or more (2^47 for u8).
// f32 sums are in double, each in one order fixed by the voxel's position
// (a row's terms left to right, those sums top to bottom, those sums from
// the lowest slice up), so the bits depend on neither workers nor slab.
// Sign rule of the vector: vz >= 0; where vz is 0, vy >= 0; where both are
// 0, vx >= 0; no component is -0. A zero tensor gives (0, 0, 1).
// False, with error set to a one-line reason, when the settings are unusable,
// the volume is empty or too large for exact sums, a slice cannot be read, or
// sink returns false (error then stays as sink left it).
//
// Coherency: fibre (l2 - l3) / (l2 + l3), membrane (l1 - l2) / (l1 + l2), 0
// where the denominator is 0, clipped to [0, 1]. Where the tensor's rank makes
// eigenvalues 0, the coherency is the value those zeros give the formula in
// exact arithmetic, not the ratio of the rounding noise the eigen step leaves
// in their place: rank 0 gives 0; rank 1 gives 0 in fibre mode (no axis
// stands out in the plane across the gradient) and 1 in membrane mode; rank 2
// gives 1 in fibre mode (the one direction along which nothing varies) and
// the formula's value in membrane mode. The vector and the energy stay as the
// eigen step gives them (for rank 1 in fibre mode, a unit vector across the
// gradient, which one being rounding's choice).
// The rank: for u8 and u16 exactly, from the integer sums before the
// division (their 2 x 2 minors and determinant in integers wide enough for
// any sum), asked only where the computed |l3| is at most 2^-32 of l1, which
// an exactly singular tensor never exceeds and noise never reaches (see
// kRankInDoubt in volume_eigen.h). For f32, an eigenvalue
// counts as 0 when its magnitude is at most 16 x 2^-52 of the largest one's.
// On the zero eigenvalues of a rank-deficient tensor the eigen step leaves at
// most 1.7 x 2^-52 of l1 when the entries are rounded once, 2.7 x 2^-52 when
// each is off by two more ulps (two million random rank-1 and rank-2 tensors
// of every direction, l2 down to 1e-12 of l1), so 16 leaves a sixfold margin.
// Samples that make a tensor exactly rank-deficient (a ramp, one plane of
// gradients) are short dyadic floats whose products sum exactly, so their
// tensors are no worse off than integer ones. The line stays that low because
// float samples carry rounding of their own, 2^-24 of their value, which gives
// smooth data real eigenvalues from a few tens of 2^-52 of l1 up (a ramp of
// slope 0.37 has l2 from 38 x 2^-52): that is data, and it keeps its rank.
bool ComputeVolumeField(VolumeSlices& source, const VolumeFieldSettings& settings,
                        const std::function<bool(const VolumeFieldSlice&)>& sink,
                        std::string& error);

// One voxel's tensor (xx, yy, zz, xy, xz, yz) solved as the engine solves an
// f32 run's: from doubles alone, the rank is read from the eigenvalues.
struct VolumeVoxel {
  double v[3] = {0, 0, 1};
  double lambda[3] = {0, 0, 0};  // l1 >= l2 >= l3
  double coherency = 0;
};
VolumeVoxel SolveVolumeTensor(const double tensor[6], VolumeMode mode);

// Bytes of working memory a run of the field takes (buffers only).
std::size_t VolumeFieldMemory(int W, int H, SampleType type, const VolumeFieldSettings& settings);

}  // namespace strialis
