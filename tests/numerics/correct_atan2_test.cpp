// Tests of the correctly rounded atan2: against GNU MPFR on the hard cases
// and on a spread of random operands, every code path to the same bits. The
// default run compares 10^6 random operand pairs; the Exhaustive test, run by
// CI, 10^8.
#include "numerics/correct_atan2.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace strialis::platform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The exact angle rounded once to a double, subnormals included. The MPFR
// variables are kept per thread: setting them up costs as much as a fast atan.
double Reference(double y, double x) {
  struct Vars {
    mpfr_t r, my, mx;
    Vars() {
      mpfr_set_emin(-1073);
      mpfr_set_emax(1024);
      mpfr_inits2(53, r, my, mx, static_cast<mpfr_ptr>(nullptr));
    }
    ~Vars() {
      mpfr_clears(r, my, mx, static_cast<mpfr_ptr>(nullptr));
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    }
  };
  thread_local Vars v;
  mpfr_set_d(v.my, y, MPFR_RNDN);
  mpfr_set_d(v.mx, x, MPFR_RNDN);
  int t = mpfr_atan2(v.r, v.my, v.mx, MPFR_RNDN);
  t = mpfr_check_range(v.r, t, MPFR_RNDN);
  mpfr_subnormalize(v.r, t, MPFR_RNDN);
  return mpfr_get_d(v.r, MPFR_RNDN);
}

bool SameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Pair {
  double y, x;
};

// Operands whose angle lies so close to a midpoint between two doubles that
// the fast path cannot settle the rounding and defers to MPFR: about one pair
// in 10^7, found by search over unit vectors, the unit square and operands
// 2^100 apart. Without them the exact path would go untested.
constexpr Pair kRoundingBoundaryCases[] = {
    {0x1.933db497bc075p-1, 0x1.3b802b397b555p-1},
    {0x1.f36b269713e9ap-4, 0x1.fc2e0f26a65aap-1},
    {-0x1.92785e4001b57p-1, -0x1.47b1830f6754ap-2},
    {-0x1.1ad044c97b47ep-1, 0x1.e65b3d93b9c8p-2},
    {-0x1.8c619d276f512p-1, -0x1.6d052a8b63cecp-1},
    {0x1.0e6020e1af658p-2, -0x1.5d08522f45432p-2},
    {-0x1.5a1b49a993ff6p-2, 0x1.f151736b018p-1},
    {0x1.c174b419cd5ccp-2, 0x1.7d5ef80eb5c48p-3},
    {0x1.bb70b0be4875cp-2, -0x1.2c5254310ac5ep-2},
    {-0x1.c8551078fa212p-2, -0x1.f77f3ed846f4bp-1},
    {0x1.19ff8ad33f65p-4, -0x1.2a015b65f1e4p-5},
    {-0x1.863bb37622f5ap-2, -0x1.2f6fc2f3e2428p-3},
    {0x1.84109618bf66p-3, -0x1.0c59daa4d53p-4},
    {-0x1.d876b9b91f49p+38, 0x1.e63712c661dp+9},
    {-0x1.725188b547679p+15, -0x1.e1e5a7108e4bap+50},
    {0x1.b0f5bbbf5176p-5, 0x1.389599da6721p-54},
    {0x1.eaaccf888ad52p+18, -0x1.4784babd2a79p+20},
};

// Operands where atan2 is hardest: special values, ratios at and near 0, 1
// and the tiny-ratio limit, the ends of the exponent range, subnormals, and
// the vectors of the orientation field's degenerate pixels.
std::vector<Pair> HardCases() {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double big = DBL_MAX;
  std::vector<double> v = {0.0,
                           -0.0,
                           kInf,
                           -kInf,
                           kNaN,
                           1.0,
                           -1.0,
                           2.0,
                           0.5,
                           tiny,
                           -tiny,
                           DBL_MIN,
                           -DBL_MIN,
                           big,
                           -big,
                           0x1p1023,
                           0x1p-1022 * 0.75,
                           3 * tiny,
                           0x1p-60,
                           0x1p-59,
                           0x1p-61,
                           0x1p60,
                           0x1p-900,
                           0x1p-901,
                           0x1p900,
                           std::sqrt(0.5),
                           -std::sqrt(0.5),
                           0.1,
                           1.0 / 3,
                           1e-300,
                           1e300};
  for (double d : {1.0, 0x1p-60, 0x1p-59, 0x1p-1022, 0x1p1023})
    for (int k = 1; k <= 3; ++k) {
      v.push_back(std::nextafter(d, 0.0));
      v.push_back(std::nextafter(d, kInf));
      d = std::nextafter(d, kInf);
    }
  std::vector<Pair> cases;
  for (double y : v)
    for (double x : v) {
      cases.push_back({y, x});
      cases.push_back({-y, x});
      cases.push_back({y, -x});
    }
  // The uniform image's vector, the tensor [[0, 0.1], [0.1, 0]] and the
  // almost one-directional vectors of stripes.
  cases.push_back({std::sqrt(2.0) / 2, -std::sqrt(2.0) / 2});
  cases.push_back({0.7071067811865476, -0.7071067811865475});
  for (double e = 1e-1; e > 1e-12; e *= 0.1) {
    cases.push_back({e, -1.0});
    cases.push_back({e, 1.0});
    cases.push_back({1.0, e});
    cases.push_back({1.0, -e});
  }
  // Integer ray offsets of the preview.
  for (int dy = -20; dy <= 20; ++dy)
    for (int dx = -20; dx <= 20; ++dx) cases.push_back({-static_cast<double>(dy), 1.0 * dx});
  cases.insert(cases.end(), std::begin(kRoundingBoundaryCases), std::end(kRoundingBoundaryCases));
  return cases;
}

TEST(CorrectAtan2, HardCasesAreTheNearestDouble) {
  const std::vector<Pair> cases = HardCases();
  for (const Pair& c : cases) {
    const double want = Reference(c.y, c.x);
    EXPECT_TRUE(SameBits(CorrectAtan2(c.y, c.x), want))
        << std::hexfloat << "atan2(" << c.y << ", " << c.x << ") = " << CorrectAtan2(c.y, c.x)
        << ", nearest " << want;
  }
}

TEST(CorrectAtan2, SpecialValuesFollowC) {
  const double pi = 3.141592653589793;
  struct Case {
    double y, x, want;
  } cases[] = {
      {0.0, 0.0, 0.0},       {-0.0, 0.0, -0.0},      {0.0, -0.0, pi},
      {-0.0, -0.0, -pi},     {0.0, -5.0, pi},        {-0.0, -5.0, -pi},
      {0.0, 5.0, 0.0},       {-0.0, 5.0, -0.0},      {3.0, 0.0, pi / 2},
      {-3.0, -0.0, -pi / 2}, {kInf, 1.0, pi / 2},    {-kInf, -1.0, -pi / 2},
      {kInf, kInf, pi / 4},  {-kInf, kInf, -pi / 4}, {kInf, -kInf, 3 * pi / 4},
      {1.0, kInf, 0.0},      {-1.0, kInf, -0.0},     {1.0, -kInf, pi},
      {-1.0, -kInf, -pi},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(SameBits(CorrectAtan2(c.y, c.x), c.want)) << c.y << ", " << c.x;
  EXPECT_TRUE(std::isnan(CorrectAtan2(kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(CorrectAtan2(0.0, kNaN)));
  EXPECT_TRUE(std::isnan(CorrectAtan2(kInf, kNaN)));
}

// Random operands of four kinds: any finite bit pattern (every exponent
// pairing), both within a few binades of each other, unit vectors like the
// orientation field's, and ratios near 1.
void RandomPairs(std::uint64_t seed, std::size_t n, std::vector<double>& y,
                 std::vector<double>& x) {
  std::mt19937_64 rng(seed);
  y.resize(n);
  x.resize(n);
  auto finite = [&rng] {
    for (;;) {
      const double d = std::bit_cast<double>(rng());
      if (std::isfinite(d)) return d;
    }
  };
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0:
        y[i] = finite();
        x[i] = finite();
        break;
      case 1: {
        const double d = finite();
        const int shift = static_cast<int>(rng() % 141) - 70;
        y[i] = d;
        x[i] = std::ldexp(unit(rng), std::ilogb(d) + shift);
        break;
      }
      case 2: {
        const double a = unit(rng) * 3.141592653589793;
        y[i] = std::fabs(std::sin(a));
        x[i] = std::cos(a);
        break;
      }
      default: {
        const double d = unit(rng);
        y[i] = d;
        x[i] = (rng() & 1 ? d : -d) * (1.0 + std::ldexp(unit(rng), -static_cast<int>(rng() % 60)));
        break;
      }
    }
  }
}

// How many of the random operand pairs 0 to total - 1 (RandomPairs, seeded
// per chunk so the operands do not depend on the thread count) the bulk form
// gets wrong, on all cores; the first one wrong goes to first.
std::size_t WrongRandomResults(std::size_t total, Pair& first) {
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::size_t kChunk = 1 << 16;
  std::atomic<std::size_t> next{0}, wrong{0};
  std::atomic<std::uint64_t> first_y{0}, first_x{0};
  auto work = [&] {
    std::vector<double> y, x, out(kChunk);
    for (;;) {
      const std::size_t start = next.fetch_add(kChunk);
      if (start >= total) break;
      const std::size_t n = std::min(kChunk, total - start);
      RandomPairs(start, n, y, x);
      CorrectAtan2(y.data(), x.data(), out.data(), n);
      for (std::size_t i = 0; i < n; ++i)
        if (!SameBits(out[i], Reference(y[i], x[i])) && wrong++ == 0) {
          first_y = std::bit_cast<std::uint64_t>(y[i]);
          first_x = std::bit_cast<std::uint64_t>(x[i]);
        }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  first = {std::bit_cast<double>(first_y.load()), std::bit_cast<double>(first_x.load())};
  return wrong.load();
}

TEST(CorrectAtan2, RandomOperandsAreTheNearestDouble) {
  Pair first{};
  EXPECT_EQ(WrongRandomResults(1000000, first), 0u)
      << std::hexfloat << "first: atan2(" << first.y << ", " << first.x << ")";
}

// A hundred times the sample above, some minutes of CPU.
TEST(CorrectAtan2, RandomOperandsAreTheNearestDoubleExhaustive) {
  Pair first{};
  EXPECT_EQ(WrongRandomResults(100000000, first), 0u)
      << std::hexfloat << "first: atan2(" << first.y << ", " << first.x << ")";
}

TEST(CorrectAtan2, EveryCodePathGivesTheNearestDouble) {
  std::vector<double> y, x;
  RandomPairs(7, 200003, y, x);  // a length no vector width divides
  for (const Pair& c : HardCases()) {
    y.push_back(c.y);
    x.push_back(c.x);
  }
  std::vector<double> want(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) want[i] = Reference(y[i], x[i]);
  std::size_t single_differ = 0;
  for (std::size_t i = 0; i < y.size(); ++i)
    single_differ += !SameBits(CorrectAtan2(y[i], x[i]), want[i]);
  EXPECT_EQ(single_differ, 0u) << "single call";
  const std::vector<Atan2Path> paths = CorrectAtan2Paths();
  ASSERT_FALSE(paths.empty());
  for (const Atan2Path& path : paths) {
    SCOPED_TRACE(path.name);
    // Every offset and length, so each lane of a block and each tail is used.
    for (std::size_t skip = 0; skip < 5; ++skip) {
      std::vector<double> out(y.size() - skip, -7.0);
      path.run(y.data() + skip, x.data() + skip, out.data(), out.size());
      std::size_t differ = 0;
      for (std::size_t i = 0; i < out.size(); ++i) differ += !SameBits(out[i], want[i + skip]);
      EXPECT_EQ(differ, 0u) << "skip " << skip;
    }
  }
  // The bulk form may write over its operands.
  std::vector<double> in_place = y;
  CorrectAtan2(in_place.data(), x.data(), in_place.data(), in_place.size());
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_TRUE(SameBits(in_place[i], want[i])) << i;
}

// Each path must notice that it cannot settle these and hand every one of
// them to the exact path, whose answer is the nearest double.
TEST(CorrectAtan2, EveryCodePathDefersTheRoundingBoundaryCases) {
  constexpr std::size_t n = std::size(kRoundingBoundaryCases);
  std::vector<double> y, x, want;
  for (const Pair& c : kRoundingBoundaryCases) {
    y.push_back(c.y);
    x.push_back(c.x);
    want.push_back(Reference(c.y, c.x));
  }
  for (const Atan2Path& path : CorrectAtan2Paths()) {
    SCOPED_TRACE(path.name);
    std::vector<double> out(n, -7.0);
    const std::uint64_t exact_before = CorrectAtan2ExactCount();
    path.run(y.data(), x.data(), out.data(), n);
    // Should a change of the fast path settle some of them, they no longer
    // test the exact path: search for new ones.
    EXPECT_EQ(CorrectAtan2ExactCount() - exact_before, n);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_TRUE(SameBits(out[i], want[i])) << std::hexfloat << "atan2(" << y[i] << ", " << x[i]
                                             << ") = " << out[i] << ", nearest " << want[i];
  }
}

// The bulk paths run several blocks side by side and settle a block's
// unusual lanes afterwards. Operands of each kind, spread over a long run at a
// stride no block width divides, land in every lane of every block of a step:
// each must get the nearest double, only the rounding boundary cases may
// reach the exact path, and a tiny ratio must be settled by the fast path.
TEST(CorrectAtan2, EveryCodePathSettlesUnusualLanesAnywhereInAStep) {
  struct Kind {
    const char* name;
    std::vector<Pair> operands;
    bool exact;  // each one goes to the exact path
  };
  std::vector<Pair> tiny;
  for (int e = 60; e < 90; ++e) {
    tiny.push_back({std::ldexp(1.3, -e), 1.7});          // direct octant: the quotient
    tiny.push_back({-1.1, std::ldexp(-1.9, -e)});        // off it, near -PI/2
    tiny.push_back({std::ldexp(-0.9, -e - 300), -0.8});  // near -PI
  }
  const Kind kinds[] = {
      {"rounding boundary",
       {std::begin(kRoundingBoundaryCases), std::end(kRoundingBoundaryCases)},
       true},
      {"tiny ratio", tiny, false},
      {"special", {{0.0, 1.0}, {kInf, 2.0}, {1.0, kNaN}, {-0.0, -3.0}, {5.0, 0.0}}, false},
  };
  constexpr std::size_t kStride = 7;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<double> y, x;
    RandomPairs(11, kStride * kind.operands.size() + 3, y, x);
    for (std::size_t j = 0; j < y.size(); j += 4) {  // the unit vectors only
      y[j] = 0.6;
      x[j] = 0.8;
    }
    for (std::size_t k = 0; k < kind.operands.size(); ++k) {
      y[k * kStride + 2] = kind.operands[k].y;
      x[k * kStride + 2] = kind.operands[k].x;
    }
    std::vector<double> want(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) want[i] = Reference(y[i], x[i]);
    for (const Atan2Path& path : CorrectAtan2Paths()) {
      SCOPED_TRACE(path.name);
      std::vector<double> out(y.size(), -7.0);
      // Hard random lanes may go to the exact path too: count them apart.
      std::vector<double> without(y), x_without(x);
      for (std::size_t k = 0; k < kind.operands.size(); ++k) {
        without[k * kStride + 2] = 0.6;
        x_without[k * kStride + 2] = 0.8;
      }
      std::vector<double> scratch(y.size());
      const std::uint64_t before_plain = CorrectAtan2ExactCount();
      path.run(without.data(), x_without.data(), scratch.data(), y.size());
      const std::uint64_t plain = CorrectAtan2ExactCount() - before_plain;
      const std::uint64_t before = CorrectAtan2ExactCount();
      path.run(y.data(), x.data(), out.data(), y.size());
      const std::uint64_t exact = CorrectAtan2ExactCount() - before - plain;
      EXPECT_EQ(exact, kind.exact ? kind.operands.size() : 0u);
      for (std::size_t i = 0; i < y.size(); ++i)
        EXPECT_TRUE(SameBits(out[i], want[i]))
            << std::hexfloat << i << ": atan2(" << y[i] << ", " << x[i] << ") = " << out[i]
            << ", nearest " << want[i];
    }
  }
}

}  // namespace
}  // namespace strialis::platform
