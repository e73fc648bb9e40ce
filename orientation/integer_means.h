// Box means of 64-bit integer window sums, truncated toward zero: the exact
// integer quotient, computed through a double division wherever that gives it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace strialis::detail {

// trunc(s / c) for a count c >= 1 held exactly in a double. Below 2^53 in
// magnitude, s is an exact double and the truncated double quotient is the
// integer quotient: an integer quotient is exact, and a non-integer one lies
// at least 1 / c from the next integer away from zero, farther than its
// rounding error of at most |s| / c * 2^-53. Larger sums take the integer
// division.
inline std::int64_t TruncatedMean(std::int64_t s, double c) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  if (s > -kExact && s < kExact) return static_cast<std::int64_t>(static_cast<double>(s) / c);
  return s / static_cast<std::int64_t>(c);
}

// Two sums of magnitude at most 2^51 that share nothing but the rule above,
// with SSE2 alone (the 64-bit conversions between integers and doubles need
// AVX-512). 1.5 * 2^52 has 2^51 in its fraction field; adding an integer of
// magnitude below 2^51 to its bits, or adding it as a double to an integer
// of that size, keeps the exponent, so the integer sits in the fraction bits.
constexpr std::int64_t kSmallBias = 0x4338000000000000;  // the bits of 1.5 * 2^52
constexpr double kSmallBiasValue = 6755399441055744.0;   // 1.5 * 2^52

inline __m128d SmallToDouble(__m128i s) {
  const __m128i bias = _mm_set1_epi64x(kSmallBias);
  return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(s, bias)), _mm_set1_pd(kSmallBiasValue));
}

// Whether both sums lie in [-2^51, 2^51): then s + 2^51 has no bit above 51
// (larger sums wrap to values that do).
inline bool BothSmall(__m128i s) {
  const __m128i shifted = _mm_add_epi64(s, _mm_set1_epi64x(std::int64_t{1} << 51));
  const __m128i high = _mm_srli_epi64(shifted, 52);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}

// Whole doubles of magnitude below 2^51 to 64-bit integers.
inline __m128i SmallToInt64(__m128d v) {
  return _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(v, _mm_set1_pd(kSmallBiasValue))),
                       _mm_set1_epi64x(kSmallBias));
}

// q truncated toward zero, for |q| below 2^51; a zero result is +0.0, as a
// conversion through an integer gives.
inline __m128d TruncateTowardZero(__m128d q) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d big = _mm_set1_pd(kSmallBiasValue);
  const __m128d a = _mm_andnot_pd(sign, q);
  __m128d n = _mm_sub_pd(_mm_add_pd(a, big), big);  // |q| to the nearest integer
  n = _mm_sub_pd(n, _mm_and_pd(_mm_cmpgt_pd(n, a), _mm_set1_pd(1.0)));
  return _mm_add_pd(_mm_or_pd(n, _mm_and_pd(q, sign)), _mm_setzero_pd());
}

// TruncatedMean of two sums below 2^51 in magnitude, as doubles. Means below
// 2^31, the common case, truncate in one conversion through 32 bits.
inline __m128d TruncatedMeans(__m128i s, __m128d c) {
  const __m128d q = _mm_div_pd(SmallToDouble(s), c);
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), q);
  if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(2147483648.0))) == 3)
    return _mm_cvtepi32_pd(_mm_cvttpd_epi32(q));
  return TruncateTowardZero(q);
}

}  // namespace strialis::detail
