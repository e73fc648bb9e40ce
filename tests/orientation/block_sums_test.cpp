// The fixed-order window sums against a literal evaluation of that order, for
// rows and for columns streamed from any starting row, and the property the
// engine builds on: a part of a line gives the bits of the whole line.
#include "orientation/block_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace strialis::detail {
namespace {

// Values of widely different magnitudes and both signs, so that the order of
// the additions shows in the bits of nearly every sum.
std::vector<double> Values(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> exponent(-6, 6), u(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng) * std::pow(10.0, exponent(rng));
  return v;
}

// The window of image indices a to a + 2r over values v holding indices
// first.. (0 elsewhere), exactly as the order is stated: the suffix of a's
// block from its end back to a, plus the next block from its start forwards,
// every zero included.
double Literal(const std::vector<double>& v, std::int64_t first, int r, std::int64_t a) {
  const std::int64_t L = 2 * std::int64_t{r} + 1;
  auto at = [&](std::int64_t i) {
    const std::int64_t k = i - first;
    return k >= 0 && k < static_cast<std::int64_t>(v.size()) ? v[static_cast<std::size_t>(k)] : 0.0;
  };
  const std::int64_t end = FloorDiv(a, L) * L + L - 1;
  double s = 0.0;
  for (std::int64_t i = end; i >= a; --i) s = at(i) + s;
  double p = 0.0;
  for (std::int64_t i = end + 1; i <= a + L - 1; ++i) p = p + at(i);
  return s + p;
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(BlockRowSums, FollowTheStatedOrderForEveryOffsetAndRadius) {
  const std::int64_t offsets[] = {0, 1, 4, 16, 17, 1000003};
  for (int w = 1; w <= 40; w += 3)
    for (int r = 0; r <= 12; ++r)
      for (std::int64_t x0 : offsets) {
        SCOPED_TRACE(testing::Message() << "w " << w << " r " << r << " x0 " << x0);
        std::vector<double> v[3], suf[3], out[3];
        const double* in[3];
        double *s[3], *o[3];
        for (int c = 0; c < 3; ++c) {
          v[c] = Values(static_cast<std::size_t>(w), static_cast<unsigned>(w * 131 + r * 7 + c));
          suf[c].assign(static_cast<std::size_t>(w), -1.0);
          out[c].assign(static_cast<std::size_t>(w), -1.0);
          in[c] = v[c].data();
          s[c] = suf[c].data();
          o[c] = out[c].data();
        }
        BlockRowSums(in, w, r, x0, s, o);
        for (int c = 0; c < 3; ++c)
          for (int x = 0; x < w; ++x) {
            const double want = Literal(v[c], x0, r, x0 + x - r);
            ASSERT_TRUE(SameBits(out[c][x], want))
                << "component " << c << " x " << x << ": " << out[c][x] << " vs " << want;
          }
      }
}

TEST(BlockRowSums, APartOfARowGivesTheWholeRowsSumsAwayFromItsEnds) {
  const int n = 300, r = 9;
  std::vector<double> v[3], whole[3], suf[3];
  const double* in[3];
  double *s[3], *o[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = Values(n, 100 + c);
    whole[c].resize(n);
    suf[c].resize(n);
    in[c] = v[c].data();
    s[c] = suf[c].data();
    o[c] = whole[c].data();
  }
  BlockRowSums(in, n, r, 0, s, o);
  for (int first : {0, 1, 5, 19, 20, 150})
    for (int w : {1, 2, 19, 40, 77}) {
      if (first + w > n) continue;
      std::vector<double> part[3];
      for (int c = 0; c < 3; ++c) {
        in[c] = v[c].data() + first;
        part[c].resize(static_cast<std::size_t>(w));
        o[c] = part[c].data();
      }
      BlockRowSums(in, w, r, first, s, o);
      for (int c = 0; c < 3; ++c)
        for (int x = 0; x < w; ++x) {
          const int X = first + x;
          // The window lies inside the part, or the row ends first.
          const bool inside =
              (X - r >= first || first == 0) && (X + r < first + w || first + w == n);
          if (inside) {
            ASSERT_TRUE(SameBits(part[c][x], whole[c][X])) << first << "+" << x;
          }
        }
    }
}

// Rows lo..hi of a column band hold values; windows run down from a start.
struct Band {
  int w;
  std::int64_t lo, hi;
  std::vector<std::vector<double>> rows[3];  // rows[c][G - lo]

  double At(int c, std::int64_t G, int x) const {
    return G >= lo && G <= hi ? rows[c][static_cast<std::size_t>(G - lo)][x] : 0.0;
  }
};

TEST(BlockColumnSums, StreamedWindowsFollowTheStatedOrderFromAnyStart) {
  for (int r : {0, 1, 2, 5})
    for (std::int64_t lo : {0, 3, 11})
      for (std::int64_t hi : {lo, lo + 1, lo + 7, lo + 30}) {
        Band band{3, lo, hi, {}};
        for (int c = 0; c < 3; ++c)
          for (std::int64_t G = lo; G <= hi; ++G)
            band.rows[c].push_back(Values(3, static_cast<unsigned>(G * 3 + c + r * 1000)));
        for (std::int64_t start = lo - 2 * r - 2; start <= hi + 1; ++start) {
          SCOPED_TRACE(testing::Message()
                       << "r " << r << " rows " << lo << ".." << hi << " from " << start);
          std::vector<double> memory(BlockColumnSums::Doubles(band.w, r), -7.0);
          BlockColumnSums sums(memory.data(), band.w, r, lo, hi);
          std::int64_t next_row = -1;
          auto fill = [&](std::int64_t G, double* const* dest) {
            ASSERT_GE(G, lo);
            ASSERT_LE(G, hi);
            ASSERT_GT(G, next_row - 1) << "rows enter in order, each once";
            next_row = G + 1;
            for (int c = 0; c < 3; ++c)
              for (int x = 0; x < band.w; ++x) dest[c][x] = band.At(c, G, x);
          };
          sums.Start(start, fill);
          for (std::int64_t a = start; a <= hi + 1; ++a) {
            if (a > start) sums.Next(fill);
            ASSERT_EQ(sums.first_row(), a);
            std::vector<double> out[3];
            double* o[3];
            for (int c = 0; c < 3; ++c) {
              out[c].assign(static_cast<std::size_t>(band.w), -1.0);
              o[c] = out[c].data();
            }
            sums.Window(o);
            for (int c = 0; c < 3; ++c)
              for (int x = 0; x < band.w; ++x) {
                std::vector<double> column;
                for (std::int64_t G = lo; G <= hi; ++G) column.push_back(band.At(c, G, x));
                const double want = Literal(column, lo, r, a);
                ASSERT_TRUE(SameBits(out[c][x], want))
                    << "window from " << a << ", component " << c << ", column " << x;
              }
          }
        }
      }
}

}  // namespace
}  // namespace strialis::detail
