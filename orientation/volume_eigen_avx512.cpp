// The volume eigen step on 8 lanes. Compiled with -mavx512f alone (see
// CMakeLists.txt): no fused multiply-add can change a rounding, and only CPUs
// with the instruction set call it.
#include <immintrin.h>

#include "orientation/volume_eigen_kernel.h"

namespace strialis::detail {
namespace {

typedef double V8d __attribute__((vector_size(64)));

struct Avx512 {
  using V = V8d;
  static V Sqrt(V v) { return (V)_mm512_maskz_sqrt_pd(0xff, (__m512d)v); }
};

}  // namespace

VolumeEigenPath VolumeEigenPathAvx512() {
  return {"avx512", VolumeLanes<Avx512>::Run};
}

}  // namespace strialis::detail
