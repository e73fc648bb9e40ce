// The per-pixel eigen step of the orientation field over a run of pixels,
// with the box means of byte samples made on the way, on the widest vectors
// the CPU offers. Every path gives the bits of the one-pixel step: division
// and square root are correctly rounded in every lane, the operations keep
// their order, and the branches become per-lane selects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The first box pass of byte samples on the same vectors: col += in - out
// over W columns (in or out may be null), exact in doubles; and the
// truncated means (B[x + span] - B[x]) / count[x] of a row of prefix sums.
using ColumnUpdateFn = void (*)(double* col, const std::int32_t* in, const std::int32_t* out,
                                int W);
using ByteMeansFn = void (*)(const double* B, const double* count, int W, std::ptrdiff_t span,
                             std::int32_t* out);

// Gradient products of a byte row: Pxx = gx*gx, Pyy = gy*gy, Pxy = gy*gx
// with gx = mid[x + 1] - mid[x - 1] (0 on the first and last columns) and
// gy = down[x] - up[x].
using ByteProductsFn = void (*)(const unsigned char* up, const unsigned char* mid,
                                const unsigned char* down, int W, std::int32_t* pxx,
                                std::int32_t* pyy, std::int32_t* pxy);

// The prefix sums of three rows of byte column sums, as the engine lays
// them out: B[k][0..r] hold 0 (left alone), B[k][r + 1 + x] the sum of
// col[k][0..x], and the r entries past the end repeat the total. Exact
// integers below 2^53, so the order of the additions does not matter.
using BytePrefixFn = void (*)(const double* const* col, double* const* B, int W, int r);

struct EigenPath {
  const char* name;
  EigenRunFn integer;
  EigenRunFn scale_free;
  ColumnUpdateFn column_update;
  ByteMeansFn byte_means;
  ByteProductsFn byte_products;
  BytePrefixFn byte_prefix;
};

// Every path this CPU can run, the one-pixel reference first, the fastest
// last.
std::vector<EigenPath> EigenPaths();

// The path the engine takes: the fastest, unless a test chose another with
// UseEigenPath (null: the fastest again). Not for concurrent use with the
// engine.
const EigenPath& ActiveEigenPath();
void UseEigenPath(const EigenPath* path);

// The vector paths, one per instruction set.
EigenPath EigenPathAvx2();
EigenPath EigenPathAvx512();

}  // namespace strialis::detail
