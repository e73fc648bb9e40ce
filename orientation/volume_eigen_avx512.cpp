// The volume eigen step on 8 lanes. Compiled with -mavx512f alone (see
// CMakeLists.txt): no fused multiply-add can change a rounding, and only CPUs
// with the instruction set call it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "orientation/volume_eigen_kernel.h"

namespace strialis::detail {
namespace {

typedef double V8d __attribute__((vector_size(64)));

struct Avx512 {
  using V = V8d;
  using M = decltype(V{} == V{});
  static V Sqrt(V v) { return (V)_mm512_maskz_sqrt_pd(0xff, (__m512d)v); }
  static bool All(M m) {
    return _mm512_cmpneq_epi64_mask((__m512i)m, _mm512_setzero_si512()) == 0xff;
  }
};

}  // namespace

VolumeEigenPath VolumeEigenPathAvx512() {
  return {"avx512", VolumeLanes<Avx512>::Run<2>, VolumeLanes<Avx512>::Divide,
          VolumeLanes<Avx512>::InRange};
}

}  // namespace strialis::detail
#endif
