#include "orientation/integer_rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace strialis {
namespace {

using Tensor = std::array<ExactSum, 6>;  // xx, yy, zz, xy, xz, yz
using Gradient = std::array<std::int64_t, 3>;
constexpr int kA[6] = {0, 1, 2, 0, 0, 1}, kB[6] = {0, 1, 2, 1, 2, 2};

constexpr ExactSum kMax128 = ~(ExactSum{1} << 127);
constexpr ExactSum kMin128 = -kMax128 - 1;

// t += n g g^T, as the box sums grow; the callers keep within 127 bits.
void AddOuter(Tensor& t, std::int64_t n, const Gradient& g) {
  for (int k = 0; k < 6; ++k) t[k] += ExactSum{g[kA[k]]} * g[kB[k]] * n;
}

std::string Show(const Tensor& t) {
  std::string s;
  for (ExactSum v : t) s += std::to_string(static_cast<double>(v)) + " ";
  return s;
}

// Each "+ 1" below sits far under the last bit a double keeps of sums of
// 2^63 (16-bit gradients over the largest box) or 2^120 (wide gradient
// kernels) and decides the rank.
TEST(IntegerTensorRank, ExactAtTheMagnitudesOfTheLargestSums) {
  const std::int64_t kBig = (std::int64_t{1} << 31) - 1;  // the voxels of the largest box
  const std::int64_t kHalf = (std::int64_t{1} << 30) - 1;
  const Gradient g = {65535, -65535, 65534}, h = {-65535, 65533, 65535};
  const std::int64_t w = std::int64_t{1} << 40;  // a gradient of a wide kernel
  const Gradient G = {w - 1, -w, w - 3}, H = {w, w - 7, -w + 1};
  const std::int64_t kWide = std::int64_t{1} << 38;
  struct Case {
    std::string name;
    std::vector<std::pair<std::int64_t, Gradient>> outer;
    std::array<int, 3> diagonal;  // added to xx, yy, zz
    int rank;
  };
  // Every g x h and G x H has no zero component: a unit on any diagonal
  // entry leaves their plane.
  const Case cases[] = {
      {"zero", {}, {0, 0, 0}, 0},
      {"one gradient, 2^63 sums", {{kBig, g}}, {0, 0, 0}, 1},
      {"one gradient and a unit along z", {{kBig, g}}, {0, 0, 1}, 2},
      {"two gradients", {{kHalf, g}, {kHalf, h}}, {0, 0, 0}, 2},
      {"two gradients and a unit along x", {{kHalf, g}, {kHalf, h}}, {1, 0, 0}, 3},
      {"two gradients and a unit along z", {{kHalf, g}, {kHalf, h}}, {0, 0, 1}, 3},
      {"one gradient and units along y and z", {{kBig - 2, g}}, {0, 1, 1}, 3},
      {"one gradient as the sum of its parts", {{kHalf, g}, {kHalf, g}, {1, g}}, {0, 0, 0}, 1},
      {"three axes",
       {{kHalf, {65535, 0, 0}}, {kHalf, {0, 65535, 0}}, {kHalf, {0, 0, 65535}}},
       {0, 0, 0},
       3},
      {"one wide gradient, 2^118 sums", {{kWide, G}}, {0, 0, 0}, 1},
      {"one wide gradient and a unit along y", {{kWide, G}}, {0, 1, 0}, 2},
      {"two wide gradients", {{kWide, G}, {kWide, H}}, {0, 0, 0}, 2},
      {"two wide gradients and a unit along y", {{kWide, G}, {kWide, H}}, {0, 1, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tensor t{};
    for (const auto& [n, v] : c.outer) AddOuter(t, n, v);
    for (int k = 0; k < 3; ++k) t[k] += c.diagonal[k];
    EXPECT_EQ(IntegerTensorRank(t.data()), c.rank) << Show(t);
  }
}

// Any 128-bit entries, signs and extremes included, go through without
// overflow (the sanitizer build would flag one).
TEST(IntegerTensorRank, EveryEntryIsTaken) {
  const ExactSum m = kMin128, M = kMax128;
  const ExactSum m64 = std::numeric_limits<std::int64_t>::min();
  const ExactSum M64 = std::numeric_limits<std::int64_t>::max();
  const std::pair<Tensor, int> cases[] = {
      {{m, m, m, m, m, m}, 1},
      {{M, M, M, M, M, M}, 1},
      {{M, M, M, -M, M, -M}, 1},  // (1, -1, 1) (1, -1, 1)^T
      {{m, m, 0, m, 0, 0}, 1},
      {{m, m, m, M, 0, 0}, 3},  // m^2 - M^2 = 2^128 - 1 in the top left block
      {{m, 0, 0, 0, 0, 0}, 1},
      {{0, 0, 0, m, 0, 0}, 2},  // [[0, m], [m, 0]]: eigenvalues m and -m
      {{0, 0, 0, m, m, m}, 3},
      {{M, M, m, M, m, m}, 2},  // two equal rows
      // The same shapes at the edges of 64 bits, where the faster form runs.
      {{m64, m64, m64, m64, m64, m64}, 1},
      {{M64, M64, M64, -M64, M64, -M64}, 1},
      {{m64, m64, m64, M64, 0, 0}, 3},
      {{0, 0, 0, m64, 0, 0}, 2},
      {{0, 0, 0, m64, m64, m64}, 3},
      {{M64, M64, m64, M64, m64, m64}, 2},
      {{M64 + 1, 1, 1, 1, 0, 0}, 3},  // one entry past 64 bits
      {{M, 1, 0, 1, 0, 0}, 2},
      {{M, 1, 1, 1, 0, 0}, 3},
  };
  for (const auto& [t, rank] : cases) EXPECT_EQ(IntegerTensorRank(t.data()), rank) << Show(t);
}

// Against the rank of the gradients themselves (cross and triple products of
// small vectors), on random sets drawn to be degenerate often: multiples,
// combinations of earlier vectors, zeros. Scaling a tensor by 2^k keeps its
// rank and moves every minor and determinant term far past 128 bits.
TEST(IntegerTensorRank, SumsOfGradientsHaveTheRankOfTheGradients) {
  auto cross = [](const Gradient& a, const Gradient& b) {
    return Gradient{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                    a[0] * b[1] - a[1] * b[0]};
  };
  auto zero = [](const Gradient& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; };
  auto set_rank = [&](const std::vector<Gradient>& vs) {
    int rank = 0;
    for (const Gradient& a : vs) {
      if (zero(a)) continue;
      rank = std::max(rank, 1);
      for (const Gradient& b : vs) {
        const Gradient c = cross(a, b);
        if (zero(c)) continue;
        rank = std::max(rank, 2);
        for (const Gradient& d : vs)
          if (c[0] * d[0] + c[1] * d[1] + c[2] * d[2] != 0) return 3;
      }
    }
    return rank;
  };
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> small(-3, 3), pick(0, 3), count(1, 40), shift(0, 100);
  int seen[4] = {};
  for (int trial = 0; trial < 40000; ++trial) {
    std::vector<Gradient> vs;
    const int n = 1 + trial % 4;
    for (int i = 0; i < n; ++i) {
      Gradient v{};
      const int how = pick(rng);
      if (how == 0 || vs.empty()) {
        for (auto& x : v) x = small(rng);
      } else if (how == 1) {  // a multiple of an earlier one
        const Gradient& a = vs[static_cast<std::size_t>(trial) % vs.size()];
        const int k = small(rng);
        for (int j = 0; j < 3; ++j) v[j] = a[j] * k;
      } else {  // a combination of the first and the last
        const int p = small(rng), q = small(rng);
        for (int j = 0; j < 3; ++j) v[j] = p * vs.front()[j] + q * vs.back()[j];
      }
      vs.push_back(v);
    }
    Tensor t{};
    for (const Gradient& v : vs) AddOuter(t, count(rng), v);
    // The entries stay below 2^24 (vectors below 200, four of them, counts
    // up to 40): a shift of up to 100 keeps them in 127 bits.
    const int s = shift(rng);
    for (auto& x : t) x *= ExactSum{1} << s;
    const int want = set_rank(vs);
    ++seen[want];
    ASSERT_EQ(IntegerTensorRank(t.data()), want) << "trial " << trial << ": " << Show(t);
  }
  for (int r = 0; r < 4; ++r) EXPECT_GT(seen[r], 20) << "rank " << r;
}

}  // namespace
}  // namespace strialis
