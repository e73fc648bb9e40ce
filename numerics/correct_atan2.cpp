// The correctly rounded atan2: special operands, the exact multiple-precision
// path (GNU MPFR), the constant tables, and the list of the vector variants.
#include "numerics/correct_atan2.h"

#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "numerics/correct_atan2_kernel.h"
#include "numerics/cpu_paths.h"

// How the fast path earns its bits (correct_atan2_kernel.h).
//
// Reduction. With a = min(|y|, |x|) and b = max, the angle is K + A or K - A,
// A = atan(a/b) in [0, PI/4], K in {0, PI/2, PI}, then given y's sign; every
// result K +- A is at least A, so a relative bound on A carries over. Both
// operands are scaled by one power of two, exactly, so that b lies in [1, 2)
// and a in [2^-61, 2) (a ratio below 2^-59 is handled apart, see below).
//
// Error budget, eps = 2^-53:
// - t = a/b as th + tl: th within an ulp or two of a/b, the remainder
//   a - th*b to a relative eps (TwoProd, Sterbenz), so |t - (th + tl)| is
//   below 2^-103 t.
// - c = i/64 nearest to th, th - c exact (Sterbenz), so u = (t - c)/(1 + tc)
//   has |u| <= 2^-7, computed in double-double to a relative 2^-100.
// - atan(u) = u - u^3/3 + u^5 R(u^2), R the Taylor series to u^8/13; the
//   truncation is below u^15/15 <= 2^-98 |u|. u - u^3/3 is double-double
//   (relative 2^-100); u^5 R, at most 2^-30 |u|, is plain double: eight
//   roundings, 2^-50 relative, 2^-80 |u|.
// - atan(c) from the table (relative 2^-106) plus atan(u): for c >= 1/64 the
//   sum exceeds |u|, for c = 0 it is atan(u); either way the error stays
//   below 2^-79.9 A. Adding K: below 2^-100 |result| more.
// So the exact result lies within delta = 2^-78 |r| of r + rl, and the
// rounding test accepts r when |rl| + delta is less than half the gap from
// |r| to its predecessor. It fails with probability about 2^-25: those
// operands, like every special case, go to SlowAtan2.
//
// Ratio below 2^-59 (t = a/b < 2^-59): atan(t) = t (1 - d), 0 < d < 2^-118.
// Off the direct octant the result is at least PI/4 and t enters it as RN(t),
// 2^-112 away at most, far inside delta. In the direct octant (x > 0,
// |y| < |x|) the result is RN(a/b) when that is a normal double: the quotient
// of two doubles is either a double (then t(1 - d) is within half an ulp
// below it) or at least 2^-107 t away from every midpoint, much more than d t.
// A subnormal result goes to SlowAtan2.
//
// Every step is a correctly rounded IEEE operation in round-to-nearest, or an
// exact product (fused or split), so the outcome never depends on the code
// path; and the accepted result is the nearest double, unique, in every path.

namespace strialis::platform {
namespace atan2_detail {

void RunAvx2Fma(const double* y, const double* x, double* out, std::size_t n);
void RunAvx512(const double* y, const double* x, double* out, std::size_t n);
unsigned SingleFma(const double* y, const double* x, double* out);

namespace {

std::atomic<std::uint64_t> exact_count{0};

// hi + lo of a value of 200 bits.
void SplitExact(const mpfr_t v, double& hi, double& lo) {
  mpfr_t rest;
  mpfr_init2(rest, 200);
  hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);
  lo = mpfr_get_d(rest, MPFR_RNDN);
  mpfr_clear(rest);
}

Atan2Tables MakeTables() {
  Atan2Tables t{};
  mpfr_t v;
  mpfr_init2(v, 200);
  for (int i = 0; i <= 64; ++i) {
    mpfr_set_si(v, i, MPFR_RNDN);
    mpfr_div_ui(v, v, 64, MPFR_RNDN);
    mpfr_atan(v, v, MPFR_RNDN);
    SplitExact(v, t.atan_hi[i], t.atan_lo[i]);
  }
  mpfr_const_pi(v, MPFR_RNDN);
  SplitExact(v, t.pi_hi, t.pi_lo);
  mpfr_div_2ui(v, v, 1, MPFR_RNDN);
  SplitExact(v, t.half_pi_hi, t.half_pi_lo);
  mpfr_set_ui(v, 1, MPFR_RNDN);
  mpfr_div_ui(v, v, 3, MPFR_RNDN);
  SplitExact(v, t.third_hi, t.third_lo);
  mpfr_clear(v);
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  return t;
}

// atan2 in MPFR with the exponent range of doubles, subnormals included, so
// that the one rounding to 53 bits is the final one.
double ExactAtan2(double y, double x) {
  exact_count.fetch_add(1, std::memory_order_relaxed);
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t r, my, mx;
  mpfr_inits2(53, r, my, mx, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(my, y, MPFR_RNDN);
  mpfr_set_d(mx, x, MPFR_RNDN);
  int inexact = mpfr_atan2(r, my, mx, MPFR_RNDN);
  inexact = mpfr_check_range(r, inexact, MPFR_RNDN);
  mpfr_subnormalize(r, inexact, MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(r, my, mx, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  // MPFR keeps constants per thread; the threads that land here are often
  // short-lived workers, whose caches would otherwise never be freed.
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  return d;
}

typedef double V2d __attribute__((vector_size(16)));
typedef std::uint64_t U2 __attribute__((vector_size(16)));
using M2 = decltype(V2d{} < V2d{});
using Baseline = Kernel<V2d, M2, U2, Generic>;

void RunBaseline(const double* y, const double* x, double* out, std::size_t n) {
  Baseline::Run(y, x, out, n);
}

// One lane, for single calls: the same operations without the padding of a
// wider block.
typedef double V1d __attribute__((vector_size(8)));
typedef std::uint64_t U1 __attribute__((vector_size(8)));
using M1 = decltype(V1d{} < V1d{});
using Single = Kernel<V1d, M1, U1, Generic>;

// The single-call paths as bulk paths, for the tests.
template <unsigned (*kBlock)(const double*, const double*, double*)>
void RunSingle(const double* y, const double* x, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double yi = y[i], xi = x[i];
    if (kBlock(&yi, &xi, out + i) != 0) out[i] = SlowAtan2(yi, xi);
  }
}

}  // namespace

const Atan2Tables& Tables() {
  static const Atan2Tables tables = MakeTables();
  return tables;
}

// C's results for zeros and infinities (Annex F), NaN propagated; both
// operands tiny are scaled up together, which leaves the angle alone.
double SlowAtan2(double y, double x) {
  if (std::isnan(y) || std::isnan(x)) return y + x;
  const Atan2Tables& T = Tables();
  const double pi = T.pi_hi, half_pi = T.half_pi_hi;
  const double quarter_pi = T.half_pi_hi * 0.5;
  const double three_quarter_pi = 0x1.2d97c7f3321d2p+1;  // RN(3 PI / 4)
  const bool x_neg = std::signbit(x);
  if (y == 0) return std::copysign(x_neg ? pi : 0.0, y);
  if (std::isinf(y)) {
    if (std::isinf(x)) return std::copysign(x_neg ? three_quarter_pi : quarter_pi, y);
    return std::copysign(half_pi, y);
  }
  if (x == 0) return std::copysign(half_pi, y);
  if (std::isinf(x)) return std::copysign(x_neg ? pi : 0.0, y);
  if (std::fabs(y) < 0x1p-900 && std::fabs(x) < 0x1p-900)
    return CorrectAtan2(y * 0x1p600, x * 0x1p600);
  return ExactAtan2(y, x);
}

}  // namespace atan2_detail

double CorrectAtan2(double y, double x) {
  using Block = unsigned (*)(const double*, const double*, double*);
  static const Block block = [] {
    const std::vector<CpuPath<Block>> candidates = {
      {CpuFeature::kBaseline, atan2_detail::Single::Block},
#if defined(__x86_64__) || defined(__i386__)
      {CpuFeature::kFma, atan2_detail::SingleFma},
#endif
    };
    return BestPath(candidates);
  }();
  double out;
  if (block(&y, &x, &out) != 0) out = atan2_detail::SlowAtan2(y, x);
  return out;
}

std::vector<Atan2Path> CorrectAtan2Paths() {
  using atan2_detail::RunSingle;
  using atan2_detail::Single;
  // The single-call paths first, then the bulk ones, slowest first: the bulk
  // form takes the last.
  const std::vector<CpuPath<Atan2Path>> candidates = {
    {CpuFeature::kBaseline, {"single", RunSingle<Single::Block>}},
#if defined(__x86_64__) || defined(__i386__)
    {CpuFeature::kFma, {"single+fma", RunSingle<atan2_detail::SingleFma>}},
#endif
    {CpuFeature::kBaseline, {"sse2", atan2_detail::RunBaseline}},
#if defined(__x86_64__) || defined(__i386__)
    {CpuFeature::kAvx2 | CpuFeature::kFma, {"avx2+fma", atan2_detail::RunAvx2Fma}},
    {CpuFeature::kAvx2 | CpuFeature::kAvx512f, {"avx512f", atan2_detail::RunAvx512}},
#endif
  };
  return RunnablePaths(candidates);
}

void CorrectAtan2(const double* y, const double* x, double* out, std::size_t n) {
  static const auto run = CorrectAtan2Paths().back().run;
  run(y, x, out, n);
}

std::uint64_t CorrectAtan2ExactCount() {
  return atan2_detail::exact_count.load(std::memory_order_relaxed);
}

}  // namespace strialis::platform
