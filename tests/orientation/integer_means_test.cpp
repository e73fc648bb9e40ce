// The truncated means of 64-bit window sums against the integer division
// they stand for, at the magnitudes where double arithmetic stops being exact.
#include "orientation/integer_means.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace strialis::detail {
namespace {

struct Case {
  std::int64_t s;
  std::int64_t c;
};

// Sums next to multiples of the count (where a rounded quotient would cross
// an integer), at magnitudes around 2^32 (the largest 16-bit product), 2^51,
// 2^53 and 2^62, with both signs, and random ones.
std::vector<Case> Cases(std::int64_t limit) {
  std::vector<Case> cases;
  std::mt19937_64 rng(7);
  const std::int64_t counts[] = {1, 2, 3, 7, 9, 289, 4225, 65535, 534361, 16785409, 2147483647};
  for (std::int64_t c : counts)
    for (std::int64_t q : {std::int64_t{0}, std::int64_t{1}, std::int64_t{4294836225},
                           (limit - 1) / c, limit / c / 3})
      for (std::int64_t d : {-2, -1, 0, 1, 2})
        for (int sign : {1, -1}) {
          // q * c + d, kept within the limit.
          const __int128 s = static_cast<__int128>(sign) * (static_cast<__int128>(q) * c + d);
          if (s > -limit && s < limit) cases.push_back({static_cast<std::int64_t>(s), c});
        }
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t c = static_cast<std::int64_t>(rng() % 600000) + 1;
    const int bits = static_cast<int>(rng() % 62) + 1;
    std::int64_t s = static_cast<std::int64_t>(rng() >> (64 - bits));
    if (rng() & 1) s = -s;
    if (s > -limit && s < limit) cases.push_back({s, c});
  }
  return cases;
}

TEST(IntegerMeans, ScalarMeanIsTheIntegerQuotientAtAnyMagnitude) {
  const std::int64_t limit = std::int64_t{1} << 62;
  for (const Case& k : Cases(limit)) {
    ASSERT_EQ(TruncatedMean(k.s, static_cast<double>(k.c)), k.s / k.c) << k.s << " / " << k.c;
  }
}

TEST(IntegerMeans, PairedMeansMatchTheQuotientBelow2To51) {
  const std::int64_t limit = (std::int64_t{1} << 51) + 1;  // up to 2^51 in magnitude
  const std::vector<Case> cases = Cases(limit);
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    const Case& a = cases[i];
    const Case& b = cases[i + 1];
    const __m128d m = TruncatedMeans(
        _mm_set_epi64x(b.s, a.s), _mm_set_pd(static_cast<double>(b.c), static_cast<double>(a.c)));
    double out[2];
    _mm_storeu_pd(out, m);
    std::int64_t as_int[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(as_int), SmallToInt64(m));
    const double want[2] = {static_cast<double>(a.s / a.c), static_cast<double>(b.s / b.c)};
    for (int lane = 0; lane < 2; ++lane) {
      // Same bits as converting the integer quotient: +0.0, never -0.0.
      ASSERT_EQ(std::memcmp(&out[lane], &want[lane], sizeof(double)), 0)
          << (lane ? b.s : a.s) << " / " << (lane ? b.c : a.c) << " gave " << out[lane];
      ASSERT_EQ(as_int[lane], lane ? b.s / b.c : a.s / a.c);
    }
  }
}

TEST(IntegerMeans, PairsAreSmallExactlyWithin2To51) {
  const std::int64_t edge = std::int64_t{1} << 51;
  struct Pair {
    std::int64_t a, b;
    bool small;
  };
  const Pair pairs[] = {{0, 0, true},
                        {edge - 1, -edge, true},
                        {edge, 0, false},
                        {0, -edge - 1, false},
                        {INT64_MAX, 0, false},
                        {0, INT64_MIN, false},
                        {INT64_MIN + 1, INT64_MAX, false},
                        {-(std::int64_t{1} << 62), 5, false}};
  for (const Pair& p : pairs)
    EXPECT_EQ(BothSmall(_mm_set_epi64x(p.b, p.a)), p.small) << p.a << ", " << p.b;
}

TEST(IntegerMeans, SmallConversionsAreExactUpTo2To51) {
  const std::int64_t edge = (std::int64_t{1} << 51) - 1;
  const std::int64_t values[] = {0, 1, -1, 12345678901, -98765432109, edge, -edge, -edge - 1};
  for (std::int64_t v : values) {
    double d[2];
    _mm_storeu_pd(d, SmallToDouble(_mm_set1_epi64x(v)));
    EXPECT_EQ(d[0], static_cast<double>(v)) << v;
    std::int64_t back[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(back), SmallToInt64(_mm_set1_pd(d[0])));
    EXPECT_EQ(back[0], v);
  }
}

}  // namespace
}  // namespace strialis::detail
