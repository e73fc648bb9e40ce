// The 3D orientation field, streamed slice by slice: the gradient (integer
// central differences, or binomial derivatives at a scale), the six gradient
// products averaged over a box (or a box applied several times) clipped at
// the volume's faces, and per voxel the eigen-decomposition of the symmetric
// 3 x 3 structure tensor. Working memory grows with W x H x (the window's
// extent along z) and the workers, never with Z; the output has the same bits
// for any number of workers and any slab size.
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
  int window = 16;                      // the box radius is max(1, window / 4)
  double spacing[3] = {1.0, 1.0, 1.0};  // voxel size along x, y, z (> 0)
  VolumeMode mode = VolumeMode::kFibre;
  int workers = 0;  // 0: the cores the process may use
  int slab = 0;     // output slices a step; 0: chosen here
  // The derivative's scale in voxels along the finest axis, [0, 3]; 0 takes
  // central differences. See VolumeGradientOrders.
  double gradient_sigma = 0;
  // How many times the box is applied, 1 to 4: 1 is the box itself, 2 a tent
  // (pyramid), more a smoother bell of the same radius per pass.
  int window_passes = 1;
};

constexpr double kMaxGradientSigma = 3;
constexpr int kMaxWindowPasses = 4;

// What the tools (strialis-analyse --volume, the Python module) take when a
// volume's run names no scale or passes: the most accurate setting on noisy
// fibre phantoms, by a wide margin over central differences (the README's
// accuracy section). The settings above default to the plain definition,
// which gradient_sigma 0 and window_passes 1 still ask for.
constexpr double kDefaultVolumeGradientSigma = 1;
constexpr int kDefaultVolumeWindowPasses = 2;

// The box radius along each axis: r = max(1, window / 4) scaled to a
// physical cube, max(1, round(r x s_min / s_i)).
struct VolumeRadius {
  int x = 1, y = 1, z = 1;
};
VolumeRadius VolumeBoxRadius(const VolumeFieldSettings& settings);

// The gradient's kernels along each axis, order n even. A gradient scale S
// is scaled per axis like the box radius, sigma_i = S x s_min / s_i, and
// n_i = max(2, 2 round(2 sigma_i^2)) (halves away from zero): the binomial
// B_n has variance n / 4, so n = 2 stands for sigma up to about 0.87 (the
// Sobel kernels), n = 4 for sigma = 1, n = 2m for sqrt(m / 2). A gradient
// component takes along its own axis the derivative D_n = B_(n-1) * [1, -1]
// (n + 1 taps, D_2 = [1, 0, -1], D_4 = [1, 2, 0, -2, -1]) and along each other
// axis the smoothing B_n (B_2 = [1, 2, 1], B_4 = [1, 4, 6, 4, 1]). S = 0 gives
// order 0: the central difference [1, 0, -1] alone, no smoothing.
// Samples past a face mirror about the face's voxel (x_-k = x_k), the rule
// that makes a central difference across a face 0 on the face: every
// derivative across a face is 0 on it.
// The tensor is divided back by the square of the kernels' gain over the
// central difference, 2^(n_x + n_y + n_z - 2), so that a linear ramp gives
// the same energy at every scale.
struct VolumeGradientOrder {
  int x = 0, y = 0, z = 0;
};
VolumeGradientOrder VolumeGradientOrders(const VolumeFieldSettings& settings);

// How far along each axis the samples that make a voxel's tensor reach:
// passes x box radius + the gradient kernel's half-width (1 for central
// differences, n_i / 2 otherwise).
VolumeRadius VolumeReach(const VolumeFieldSettings& settings);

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
// The box along an axis is cut to the volume's extent less one (which
// changes nothing for a single pass). With P passes the mean is the box
// applied P times to the products over the box applied P times to the
// volume's indicator (a normalised convolution with the P-fold box), so a
// single pass is the sum over the clipped box over its count.
// u8 and u16 sums are exact integers. Central differences and one pass:
// 64-bit sums, and a u16 run is refused when the box, clipped to the volume,
// holds 2^31 voxels or more (2^47 for u8). Otherwise the bound B = (largest
// gradient)^2 x (largest sum of the P-fold box weights) picks 32-bit sums
// when B < 2^31, 64-bit ones when B < 2^63, 128-bit ones when B < 2^127, and
// the run is refused beyond (the largest u8 gradient is 255 x the positive
// taps of D_n x 2^(the other two orders), 65535 x that for u16). With more
// than one pass a window whose P-fold weights add up to 2^62 or more is
// refused for every type.
// f32 sums are in double, each in one order fixed by the voxel's position
// (a row's terms left to right, those sums top to bottom, those sums from
// the lowest slice up; each gradient's taps from the lowest offset up, z
// first, then y, then x), so the bits depend on neither workers nor slab.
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
