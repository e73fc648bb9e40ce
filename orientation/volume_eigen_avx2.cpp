// The volume eigen step on 4 lanes. Compiled with -mavx2 alone (see
// CMakeLists.txt): no fused multiply-add can change a rounding, and only CPUs
// with the instruction set call it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "orientation/volume_eigen_kernel.h"

namespace strialis::detail {
namespace {

typedef double V4d __attribute__((vector_size(32)));

struct Avx2 {
  using V = V4d;
  using M = decltype(V{} == V{});
  static V Sqrt(V v) { return (V)_mm256_sqrt_pd((__m256d)v); }
  static bool All(M m) { return _mm256_movemask_pd((__m256d)m) == 15; }
};

}  // namespace

VolumeEigenPath VolumeEigenPathAvx2() {
  return {"avx2", VolumeLanes<Avx2>::Run<2>, VolumeLanes<Avx2>::Divide, VolumeLanes<Avx2>::InRange};
}

}  // namespace strialis::detail
#endif
