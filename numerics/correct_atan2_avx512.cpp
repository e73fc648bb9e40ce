// The AVX-512 variant of the correctly rounded atan2: eight lanes, exact
// products by fused multiply-add. Compiled with -mavx512f (see
// CMakeLists.txt) and called only where the CPU has it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "numerics/correct_atan2_kernel.h"

namespace strialis::platform::atan2_detail {
namespace {

typedef double V8d __attribute__((vector_size(64)));
typedef std::uint64_t U8 __attribute__((vector_size(64)));
using M8 = decltype(V8d{} < V8d{});

struct Avx512 {
  static constexpr bool kFma = true;
  // 32 registers: four chains side by side.
  static constexpr int kStreams = 4;
  template <class V, class M>
  static V Fma(V a, V b, V c) {
    return (V)_mm512_fmadd_pd((__m512d)a, (__m512d)b, (__m512d)c);
  }
  template <class V, class M>
  static V Gather(const double* table, M idx) {
    return (V)_mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, (__m512i)idx, table, 8);
  }
  template <class M>
  static unsigned Lanes(M m) {
    return _mm512_test_epi64_mask((__m512i)m, (__m512i)m);
  }
};

}  // namespace

void RunAvx512(const double* y, const double* x, double* out, std::size_t n) {
  Kernel<V8d, M8, U8, Avx512>::Run(y, x, out, n);
}

}  // namespace strialis::platform::atan2_detail
#endif
