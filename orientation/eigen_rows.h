// The per-pixel eigen step of the orientation field over a run of pixels,
// with the box means of byte samples made on the way, and the box passes and
// gradients at a scale of byte samples, on the widest vectors the CPU offers.
// Every path gives the bits of the one-pixel reference: division and square
// root are correctly rounded in every lane, the operations keep their order,
// the branches become per-lane selects, and the gradients and box sums are
// exact integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numerics/cpu_paths.h"

namespace strialis::detail {

// One run of n pixels. The tensor's three components come either as means
// (span 0) or as prefix sums of byte window sums (span > 0: the mean at x is
// (m[k][x + span] - m[k][x]) / count[x] truncated toward zero, which J, if
// not null, receives as well). The eigenvectors go to vx, vy and to the
// private copies bx, by; conf gets the eigenvalue ratio.
struct EigenRun {
  const double* m[3] = {};
  std::ptrdiff_t span = 0;
  const double* count = nullptr;
  double* J[3] = {};
  double* vx = nullptr;
  double* vy = nullptr;
  double* conf = nullptr;
  double* bx = nullptr;
  double* by = nullptr;
  int n = 0;
};

// kScaleFree = false: a zero cross term becomes 0.1 (integer samples); true:
// the trace times 2^-13, or 0.1 for a zero trace (float samples).
using EigenRunFn = void (*)(const EigenRun&);

// The two box passes of byte samples on the same vectors. Each moves the
// column sums of a pass down one row, col[k] += in[k] - out[k] over W
// columns (an entering or a leaving row may be missing), exact in doubles,
// and then, when B is given, makes the prefix sums of the new column sums as
// the engine lays them out: B[k][0..r] hold 0 (left alone), B[k][r + 1 + x]
// the sum of col[k][0..x], and the r entries past the end repeat the total
// (exact integers below 2^53, so the order of the additions does not
// matter). The first pass takes its rows as gradient products of image rows
// {up, mid, down}: Pxx = gx*gx, Pyy = gy*gy, Pxy = gy*gx with gx = mid[x + 1]
// - mid[x - 1] (0 on the first and last columns) and gy = down[x] - up[x];
// the second takes rows of first-pass means.
using BytePassFn = void (*)(const unsigned char* const* enter, const unsigned char* const* leave,
                            double* const* col, double* const* B, int W, int r);
using MeanPassFn = void (*)(const std::int32_t* const* enter, const std::int32_t* const* leave,
                            double* const* col, double* const* B, int W, int r);
// The truncated means (B[x + span] - B[x]) / count[x] of a row of prefix sums.
using ByteMeansFn = void (*)(const double* B, const double* count, int W, std::ptrdiff_t span,
                             std::int32_t* out);

// The gradient at a scale of byte samples (smooth_gradient.h) for the orders
// 2 and 4, whose gradients of bytes lie within 16 bits: at most 255 x 3 x 16.
// Every step is exact in 16-bit arithmetic that wraps, since only its final
// values need to lie in range. The horizontal step of one row of W bytes into
// hx and hs, the row's ends repeated:
using ByteGradientRowFn = void (*)(const unsigned char* row, int W, int n, std::int16_t* hx,
                                   std::int16_t* hs);
// The vertical step from the n + 1 rows of horizontal results around a row
// (hx[i], hs[i] for row y - n/2 + i) to that row's gx and gy.
using GradientColumnsFn = void (*)(const std::int16_t* const* hx, const std::int16_t* const* hs,
                                   int W, int n, std::int16_t* gx, std::int16_t* gy);
// The first box pass from rows of such gradients, {gx, gy} each, as
// BytePassFn does from bytes: Pxx = gx*gx, Pyy = gy*gy, Pxy = gy*gx.
using GradientPassFn = void (*)(const std::int16_t* const* enter, const std::int16_t* const* leave,
                                double* const* col, double* const* B, int W, int r);

struct EigenPath {
  const char* name;
  EigenRunFn integer;
  EigenRunFn scale_free;
  BytePassFn byte_pass;
  MeanPassFn mean_pass;
  ByteMeansFn byte_means;
  ByteGradientRowFn byte_gradient_row;
  GradientColumnsFn gradient_columns;
  GradientPassFn gradient_pass;
};

// Every path this CPU can run, the one-pixel reference first, the fastest
// last, and the one the engine takes: the fastest, unless a test forces
// another (not while the engine runs).
platform::PathChoice<EigenPath>& EigenPathChoice();
const EigenPath& ActiveEigenPath();

// The vector paths, one per instruction set (x86 only).
EigenPath EigenPathAvx2();
EigenPath EigenPathAvx512();

}  // namespace strialis::detail
