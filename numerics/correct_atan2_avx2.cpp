// The AVX2 and FMA variant of the correctly rounded atan2: four lanes, exact
// products by fused multiply-add. Compiled with -mavx2 -mfma (see
// CMakeLists.txt) and called only where the CPU has both.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "numerics/correct_atan2_kernel.h"

namespace strialis::platform::atan2_detail {
namespace {

typedef double V4d __attribute__((vector_size(32)));
typedef std::uint64_t U4 __attribute__((vector_size(32)));
using M4 = decltype(V4d{} < V4d{});

struct Avx2Fma {
  static constexpr bool kFma = true;
  // Three chains fit the 16 ymm registers with few spills; a fourth gains
  // nothing measurable.
  static constexpr int kStreams = 3;
  template <class V, class M>
  static V Fma(V a, V b, V c) {
    return (V)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
  }
  template <class V, class M>
  static V Gather(const double* table, M idx) {
    return (V)_mm256_i64gather_pd(table, (__m256i)idx, 8);
  }
  template <class M>
  static unsigned Lanes(M m) {
    return static_cast<unsigned>(_mm256_movemask_pd((__m256d)m));
  }
};

// One lane with the fused multiply-add, for single calls.
typedef double V1d __attribute__((vector_size(8)));
typedef std::uint64_t U1 __attribute__((vector_size(8)));
using M1 = decltype(V1d{} < V1d{});

struct ScalarFma {
  static constexpr bool kFma = true;
  static constexpr int kStreams = 1;  // single calls never use Run
  template <class V, class M>
  static V Fma(V a, V b, V c) {
    V r;
    r[0] = __builtin_fma(a[0], b[0], c[0]);
    return r;
  }
  template <class V, class M>
  static V Gather(const double* table, M idx) {
    V r;
    r[0] = table[idx[0]];
    return r;
  }
  template <class M>
  static unsigned Lanes(M m) {
    return m[0] != 0;
  }
};

}  // namespace

unsigned SingleFma(const double* y, const double* x, double* out) {
  return Kernel<V1d, M1, U1, ScalarFma>::Block(y, x, out);
}

void RunAvx2Fma(const double* y, const double* x, double* out, std::size_t n) {
  Kernel<V4d, M4, U4, Avx2Fma>::Run(y, x, out, n);
}

}  // namespace strialis::platform::atan2_detail
#endif
