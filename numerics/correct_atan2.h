// The angle function of the system: atan2 correctly rounded, so that every
// angle it computes has the same bits on every machine, C library and
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strialis::platform {

// atan2(y, x): the double nearest to the exact angle of (x, y) for finite
// operands, and C's results for signed zeros, infinities and NaN. The error
// analysis of the fast path heads correct_atan2.cpp.
double CorrectAtan2(double y, double x);

// out[i] = CorrectAtan2(y[i], x[i]) for i < n, on the fastest code path this
// CPU offers. out may be y or x.
void CorrectAtan2(const double* y, const double* x, double* out, std::size_t n);

// One code path of the bulk form, for the tests that hold them to one result.
struct Atan2Path {
  const char* name;
  void (*run)(const double* y, const double* x, double* out, std::size_t n);
};

// Every code path this CPU can run, the single-call ones first, the fastest
// bulk path last.
std::vector<Atan2Path> CorrectAtan2Paths();

// How many results, since the process started, came from the exact
// multiple-precision path (special operands excluded).
std::uint64_t CorrectAtan2ExactCount();

}  // namespace strialis::platform
