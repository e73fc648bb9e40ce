// The 2D eigen step, the byte box passes and the 3D eigen step on 8 lanes.
// Compiled with -mavx512f (see CMakeLists.txt), which brings no fused
// multiply-add with it; contraction is off throughout the project, and only
// CPUs with the instruction set call it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "orientation/eigen_kernel.h"
#include "orientation/volume_eigen_kernel.h"

namespace strialis::detail {
namespace {

typedef double V8d __attribute__((vector_size(64)));

struct Avx512 {
  using V = V8d;
  using M = decltype(V8d{} < V8d{});
  // The zero-masking forms with every lane set: the plain ones pass an
  // undefined source that GCC 12 takes for an uninitialised variable.
  static V Sqrt(V v) { return (V)_mm512_maskz_sqrt_pd(0xff, (__m512d)v); }
  // Quotients below 2^31 in magnitude, as byte means are.
  static V Truncate(V q) {
    return (V)_mm512_maskz_cvtepi32_pd(0xff, _mm512_maskz_cvttpd_epi32(0xff, (__m512d)q));
  }
  static V Bytes(const unsigned char* p) {
    long long eight;
    std::memcpy(&eight, p, sizeof eight);
    return (V)_mm512_maskz_cvtepi32_pd(0xff, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight)));
  }
  static V Ints(const std::int32_t* p) {
    return (V)_mm512_maskz_cvtepi32_pd(0xff,
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static V Prefix(V v) {
    v += __builtin_shufflevector(V{}, v, 7, 8, 9, 10, 11, 12, 13, 14);
    v += __builtin_shufflevector(V{}, v, 6, 7, 8, 9, 10, 11, 12, 13);
    return v + __builtin_shufflevector(V{}, v, 4, 5, 6, 7, 8, 9, 10, 11);
  }
  static V Last(V v) { return __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7); }
  // True when every lane of m is set.
  static bool All(M m) {
    return _mm512_cmpneq_epi64_mask((__m512i)m, _mm512_setzero_si512()) == 0xff;
  }
};

}  // namespace

EigenPath EigenPathAvx512() {
  return EigenLanes<Avx512>::Path("avx512f");
}

VolumeEigenPath VolumeEigenPathAvx512() {
  return {"avx512", VolumeLanes<Avx512>::Run<2>, VolumeLanes<Avx512>::Divide,
          VolumeLanes<Avx512>::InRange};
}

}  // namespace strialis::detail
#endif
