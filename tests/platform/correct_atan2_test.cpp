// Tests of the correctly rounded atan2: against GNU MPFR on the hard cases
// and on a large spread of random operands, every code path to the same bits.
#include "platform/correct_atan2.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

// The release build compares 10^8 operand pairs; sanitized builds fewer.
#ifndef STRIALIS_ATAN2_RANDOM_PAIRS
#define STRIALIS_ATAN2_RANDOM_PAIRS 100000000
#endif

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

TEST(CorrectAtan2, RandomOperandsAreTheNearestDouble) {
  const std::size_t total = STRIALIS_ATAN2_RANDOM_PAIRS;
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
  EXPECT_EQ(wrong.load(), 0u) << std::hexfloat << "first: atan2("
                              << std::bit_cast<double>(first_y.load()) << ", "
                              << std::bit_cast<double>(first_x.load()) << ")";
}

TEST(CorrectAtan2, EveryCodePathGivesTheSameBits) {
  std::vector<double> y, x;
  RandomPairs(7, 200003, y, x);  // a length no vector width divides
  for (const Pair& c : HardCases()) {
    y.push_back(c.y);
    x.push_back(c.x);
  }
  const std::vector<Atan2Path> paths = CorrectAtan2Paths();
  ASSERT_FALSE(paths.empty());
  std::vector<double> want(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) want[i] = CorrectAtan2(y[i], x[i]);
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

}  // namespace
}  // namespace strialis::platform
