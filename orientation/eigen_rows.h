// The per-pixel eigen step of the orientation field over a run of pixels,
// with the box means of byte samples made on the way, on the widest vectors
// the CPU offers. Every path gives the bits of the one-pixel step: division
// and square root are correctly rounded in every lane, the operations keep
// their order, and the branches become per-lane selects.
#pragma once

#include <cstddef>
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

struct EigenPath {
  const char* name;
  EigenRunFn integer;
  EigenRunFn scale_free;
};

// Every path this CPU can run, the one-pixel reference first, the fastest
// last.
std::vector<EigenPath> EigenPaths();

// The path the engine takes: the fastest, unless a test chose another with
// UseEigenPath (null: the fastest again). Not for concurrent use with the
// engine.
const EigenPath& ActiveEigenPath();
void UseEigenPath(const EigenPath* path);

// The paths per instruction set.
void EigenRunScalar(const EigenRun& run);
void EigenRunScalarScaleFree(const EigenRun& run);
void EigenRunSse2(const EigenRun& run);
void EigenRunSse2ScaleFree(const EigenRun& run);
void EigenRunAvx2(const EigenRun& run);
void EigenRunAvx2ScaleFree(const EigenRun& run);
void EigenRunAvx512(const EigenRun& run);
void EigenRunAvx512ScaleFree(const EigenRun& run);

}  // namespace strialis::detail
