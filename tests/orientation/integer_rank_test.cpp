#include "orientation/integer_rank.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace strialis {
namespace {

using Tensor = std::array<std::int64_t, 6>;  // xx, yy, zz, xy, xz, yz
constexpr int kA[6] = {0, 1, 2, 0, 0, 1}, kB[6] = {0, 1, 2, 1, 2, 2};

// t += n g g^T, as the engine's box sums grow; the test fails rather than
// wraps if an entry leaves int64.
void AddOuter(Tensor& t, std::int64_t n, const std::array<std::int64_t, 3>& g) {
  for (int k = 0; k < 6; ++k) {
    const __int128 v = static_cast<__int128>(t[k]) + static_cast<__int128>(g[kA[k]]) * g[kB[k]] * n;
    ASSERT_LE(v, std::numeric_limits<std::int64_t>::max());
    ASSERT_GE(v, std::numeric_limits<std::int64_t>::min());
    t[k] = static_cast<std::int64_t>(v);
  }
}

// The sums of u16 gradients reach 2^63, where a double holds 53 of the 63
// bits: each "+ 1" below is invisible to floating point and decides the rank.
TEST(IntegerTensorRank, ExactAtTheMagnitudesOf16BitSums) {
  const std::int64_t kBig = (std::int64_t{1} << 31) - 1;  // the voxels of the largest box
  const std::int64_t kHalf = (std::int64_t{1} << 30) - 1;
  const std::array<std::int64_t, 3> g = {65535, -65535, 65534}, h = {-65535, 65533, 65535};
  struct Case {
    std::string name;
    std::vector<std::pair<std::int64_t, std::array<std::int64_t, 3>>> outer;
    std::array<std::int64_t, 3> diagonal;  // added to xx, yy, zz
    int rank;
  };
  const Case cases[] = {
      {"zero", {}, {0, 0, 0}, 0},
      {"one gradient, 2^63 sums", {{kBig, g}}, {0, 0, 0}, 1},
      {"one gradient and a unit along z", {{kBig, g}}, {0, 0, 1}, 2},
      {"two gradients", {{kHalf, g}, {kHalf, h}}, {0, 0, 0}, 2},
      // (g x h) has no zero component: any unit on the diagonal leaves the plane.
      {"two gradients and a unit along x", {{kHalf, g}, {kHalf, h}}, {1, 0, 0}, 3},
      {"two gradients and a unit along z", {{kHalf, g}, {kHalf, h}}, {0, 0, 1}, 3},
      {"one gradient plus units along y and z", {{kBig - 2, g}}, {0, 1, 1}, 3},
      {"one gradient as the sum of its parts", {{kHalf, g}, {kHalf, g}, {1, g}}, {0, 0, 0}, 1},
      {"three axes",
       {{kHalf, {65535, 0, 0}}, {kHalf, {0, 65535, 0}}, {kHalf, {0, 0, 65535}}},
       {0, 0, 0},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tensor t{};
    for (const auto& [n, v] : c.outer) AddOuter(t, n, v);
    for (int k = 0; k < 3; ++k) t[k] += c.diagonal[k];
    EXPECT_EQ(IntegerTensorRank(t.data()), c.rank);
  }
}

// Any int64 entries, signs and extremes included, go through without
// overflow (the sanitizer build would flag one).
TEST(IntegerTensorRank, EveryInt64EntryIsTaken) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::pair<Tensor, int> cases[] = {
      {{kMin, kMin, kMin, kMin, kMin, kMin}, 1},
      {{kMax, kMax, kMax, kMax, kMax, kMax}, 1},
      {{kMax, kMax, kMax, -kMax, kMax, -kMax}, 1},  // (1, -1, 1) (1, -1, 1)^T
      {{kMin, kMin, 0, kMin, 0, 0}, 1},
      {{kMin, kMin, kMin, kMax, 0, 0}, 3},
      {{kMin, 0, 0, 0, 0, 0}, 1},
      {{0, 0, 0, kMin, 0, 0}, 2},  // [[0, m], [m, 0]]: eigenvalues m and -m
      {{0, 0, 0, kMin, kMin, kMin}, 3},
      {{kMax, kMax, kMin, kMax, kMin, kMin}, 2},  // two equal rows
  };
  for (const auto& [t, rank] : cases) EXPECT_EQ(IntegerTensorRank(t.data()), rank);
}

// Against the rank of the gradients themselves (cross and triple products of
// small vectors), on random sets drawn to be degenerate often: multiples,
// sums of earlier vectors, zeros. Scaling a tensor by 2^k keeps its rank and
// moves every minor and determinant term far past 64 bits.
TEST(IntegerTensorRank, SumsOfGradientsHaveTheRankOfTheGradients) {
  using V = std::array<std::int64_t, 3>;
  auto cross = [](const V& a, const V& b) {
    return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto zero = [](const V& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; };
  auto set_rank = [&](const std::vector<V>& vs) {
    int rank = 0;
    for (const V& a : vs) {
      if (zero(a)) continue;
      rank = std::max(rank, 1);
      for (const V& b : vs) {
        const V c = cross(a, b);
        if (zero(c)) continue;
        rank = std::max(rank, 2);
        for (const V& d : vs)
          if (c[0] * d[0] + c[1] * d[1] + c[2] * d[2] != 0) return 3;
      }
    }
    return rank;
  };
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> small(-3, 3), pick(0, 3), count(1, 40), shift(0, 36);
  int seen[4] = {};
  for (int trial = 0; trial < 40000; ++trial) {
    std::vector<V> vs;
    const int n = 1 + trial % 4;
    for (int i = 0; i < n; ++i) {
      V v{};
      const int how = pick(rng);
      if (how == 0 || vs.empty()) {
        for (auto& x : v) x = small(rng);
      } else if (how == 1) {  // a multiple of an earlier one
        const V& a = vs[static_cast<std::size_t>(trial) % vs.size()];
        const int m = small(rng);
        for (int k = 0; k < 3; ++k) v[k] = a[k] * m;
      } else {  // a combination of the first and the last
        const int p = small(rng), q = small(rng);
        for (int k = 0; k < 3; ++k) v[k] = p * vs.front()[k] + q * vs.back()[k];
      }
      vs.push_back(v);
    }
    Tensor t{};
    for (const V& v : vs) AddOuter(t, count(rng), v);
    const int s = shift(rng);
    for (auto& x : t) {
      ASSERT_LT(x < 0 ? -x : x, std::int64_t{1} << (62 - s));
      x *= std::int64_t{1} << s;
    }
    const int want = set_rank(vs);
    ++seen[want];
    ASSERT_EQ(IntegerTensorRank(t.data()), want) << "trial " << trial;
  }
  for (int r = 0; r < 4; ++r) EXPECT_GT(seen[r], 20) << "rank " << r;
}

}  // namespace
}  // namespace strialis
