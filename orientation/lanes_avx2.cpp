// The 2D eigen step, the byte box passes and the 3D eigen step on 4 lanes.
// Compiled with -mavx2 alone (see CMakeLists.txt): no fused multiply-add can
// change a rounding, and only CPUs with the instruction set call it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "orientation/eigen_kernel.h"
#include "orientation/volume_eigen_kernel.h"

namespace strialis::detail {
namespace {

typedef double V4d __attribute__((vector_size(32)));

struct Avx2 {
  using V = V4d;
  using M = decltype(V4d{} < V4d{});
  static V Sqrt(V v) { return (V)_mm256_sqrt_pd((__m256d)v); }
  // Quotients below 2^31 in magnitude, as byte means are.
  static V Truncate(V q) { return (V)_mm256_cvtepi32_pd(_mm256_cvttpd_epi32((__m256d)q)); }
  static V Bytes(const unsigned char* p) {
    std::int32_t four;
    std::memcpy(&four, p, sizeof four);
    return (V)_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
  }
  static V Ints(const std::int32_t* p) {
    return (V)_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V Prefix(V v) {
    v += __builtin_shufflevector(V{}, v, 3, 4, 5, 6);
    return v + __builtin_shufflevector(V{}, v, 2, 3, 4, 5);
  }
  static V Last(V v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3); }
  // True when every lane of m is set.
  static bool All(M m) { return _mm256_movemask_pd((__m256d)m) == 15; }
};

}  // namespace

EigenPath EigenPathAvx2() {
  return EigenLanes<Avx2>::Path("avx2");
}

VolumeEigenPath VolumeEigenPathAvx2() {
  return {"avx2", VolumeLanes<Avx2>::Run<2>, VolumeLanes<Avx2>::Divide, VolumeLanes<Avx2>::InRange};
}

}  // namespace strialis::detail
#endif
