// Tests of the soft local extrema and the min-max normalisation, against an
// exact integer reference of the power means.
#include "toolkit/normalisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "toolkit_test_support.h"

namespace strialis {
namespace {

using test::Bytes;
using test::Image;
using test::RowsOf;

std::uint64_t IntPow(std::uint64_t v, int p) {
  std::uint64_t r = 1;
  for (int i = 0; i < p; ++i) r *= v;
  return r;
}

// Soft maximum walked window by window in integers: the largest k with
// k^p * count <= sum of v^p, exact for the small windows and powers used here.
Bytes ReferenceMax(const Bytes& I, int p, int a, int b, bool minimum = false) {
  const int H = static_cast<int>(I.size()), W = static_cast<int>(I[0].size());
  a = std::clamp(a, 0, W - 1);
  b = std::clamp(b, 0, H - 1);
  Bytes R = I;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      std::uint64_t sum = 0, count = 0;
      for (int r = std::max(0, y - b); r <= std::min(H - 1, y + b); ++r)
        for (int c = std::max(0, x - a); c <= std::min(W - 1, x + a); ++c, ++count)
          sum += IntPow(minimum ? 255 - I[r][c] : I[r][c], p);
      int k = 0;
      while (k < 255 && IntPow(k + 1, p) * count <= sum) ++k;
      R[y][x] = static_cast<unsigned char>(minimum ? 255 - k : k);
    }
  return R;
}

Bytes RandomBytes(int W, int H, std::mt19937& rng) {
  std::uniform_int_distribution<int> d(0, 255);
  Bytes g(H, std::vector<unsigned char>(W));
  for (auto& row : g)
    for (auto& v : row) v = static_cast<unsigned char>(d(rng));
  return g;
}

TEST(LocalPowerMax, SingleBrightPixelByPower) {
  const auto I = Image<unsigned char>({{0, 0, 0}, {0, 255, 0}, {0, 0, 0}});
  F2DTModel<unsigned char> R;
  LocalPowerMax(I, R, 2, 1, 1);
  EXPECT_EQ(R(1, 1), 85);
  LocalPowerMax(I, R, 6, 1, 1);
  EXPECT_EQ(R(1, 1), 176);
  LocalPowerMax(I, R, 1, 1, 1);
  EXPECT_EQ(R(1, 1), 28);  // plain mean 255/9
}

TEST(LocalPowerMax, MatchesWindowWalkAtEveryBorder) {
  std::mt19937 rng(5);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {6, 1}, {5, 4}, {9, 7}};
  for (const auto& [W, H] : sizes)
    for (int p : {1, 2, 3, 6})
      for (const auto& [a, b] : {std::pair{0, 0}, {1, 0}, {0, 2}, {1, 1}, {3, 2}, {50, -2}}) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " p " << p << " a " << a << " b " << b);
        const Bytes g = RandomBytes(W, H, rng);
        F2DTModel<unsigned char> R;
        LocalPowerMax(Image(g), R, p, a, b);
        EXPECT_EQ(RowsOf(R), ReferenceMax(g, p, a, b));
        LocalPowerMin(Image(g), R, p, a, b);
        EXPECT_EQ(RowsOf(R), ReferenceMax(g, p, a, b, true));
      }
}

// pow(v^p, 1/p) lands just below v for most p; a flat area must stay flat.
TEST(LocalPowerMax, FlatAreasKeepTheirLevel) {
  for (int v : {0, 1, 37, 100, 128, 254, 255})
    for (int p = 1; p <= 12; ++p) {
      SCOPED_TRACE(testing::Message() << "v " << v << " p " << p);
      const auto I = Image(Bytes(6, std::vector<unsigned char>(7, v)));
      F2DTModel<unsigned char> hi, lo, n;
      LocalPowerMax(I, hi, p, 2, 1);
      LocalPowerMin(I, lo, p, 2, 1);
      MinMaxNormalisation(I, n, p, 2);
      EXPECT_EQ(RowsOf(hi), RowsOf(I));
      EXPECT_EQ(RowsOf(lo), RowsOf(I));
      EXPECT_EQ(RowsOf(n), RowsOf(I));
    }
}

TEST(LocalPowerMax, PowersBelowOneAreThePlainMean) {
  const auto I = Image<unsigned char>({{0, 90, 0}, {30, 255, 0}});
  F2DTModel<unsigned char> plain, R;
  LocalPowerMax(I, plain, 1, 1, 1);
  for (int p : {0, -3}) {
    LocalPowerMax(I, R, p, 1, 1);
    EXPECT_EQ(RowsOf(R), RowsOf(plain)) << p;
  }
}

// The normalisation from the reference extrema, written out.
Bytes ReferenceNormalisation(const Bytes& I, int p, int a, int b) {
  const Bytes hi = ReferenceMax(I, p, a, b), lo = ReferenceMax(I, p, a, b, true);
  Bytes R = I;
  for (std::size_t y = 0; y < I.size(); ++y)
    for (std::size_t x = 0; x < I[0].size(); ++x) {
      const double h = hi[y][x], l = lo[y][x];
      if (h == l) {
        R[y][x] = hi[y][x];
        continue;
      }
      const double v = (I[y][x] - l) / std::max(h - l, 1.0) * 255.0;
      R[y][x] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    }
  return R;
}

TEST(MinMaxNormalisation, StretchesBetweenSoftExtrema) {
  std::mt19937 rng(8);
  const Bytes g = RandomBytes(8, 6, rng);
  const auto I = Image(g);
  F2DTModel<unsigned char> R, S;
  for (int p : {1, 2, 6}) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(MinMaxNormalisation(I, R, p, 2, 1));
    EXPECT_EQ(RowsOf(R), ReferenceNormalisation(g, p, 2, 1));
  }
  // Half-widths of 0 or below use 1.
  MinMaxNormalisation(I, R, 3, 0, -4);
  EXPECT_EQ(RowsOf(R), ReferenceNormalisation(g, 3, 1, 1));
  // The shorter forms: one half-width, then power 6 as well.
  MinMaxNormalisation(I, R, 6, 2, 2);
  MinMaxNormalisation(I, S, 6, 2);
  EXPECT_EQ(RowsOf(S), RowsOf(R));
  MinMaxNormalisation(I, S, 2);
  EXPECT_EQ(RowsOf(S), RowsOf(R));
  // R may be I itself.
  F2DTModel<unsigned char> same(I);
  MinMaxNormalisation(same, same, 2);
  EXPECT_EQ(RowsOf(same), RowsOf(R));
}

TEST(MinMaxNormalisation, ThinAndEmptyImages) {
  // One row high: the vertical half-width becomes 0.
  const Bytes row = {{10, 200, 40, 90, 0, 255, 3}};
  F2DTModel<unsigned char> R;
  EXPECT_TRUE(MinMaxNormalisation(Image(row), R, 2, 2, 5));
  EXPECT_EQ(RowsOf(R), ReferenceNormalisation(row, 2, 2, 0));
  const Bytes one = {{77}};
  EXPECT_TRUE(MinMaxNormalisation(Image(one), R, 6, 3));
  EXPECT_EQ(RowsOf(R), one);
  F2DTModel<unsigned char> empty;
  Resize(empty, 0, 0);
  EXPECT_TRUE(MinMaxNormalisation(empty, R, 6, 3));
  EXPECT_EQ(R.W * R.H, 0);
}

// Powers whose table overflows to infinity give meaningless levels, but the
// filters still finish with a full-size result.
TEST(MinMaxNormalisation, OverflowingPowersStayBounded) {
  std::mt19937 rng(4);
  const auto I = Image(RandomBytes(6, 5, rng));
  F2DTModel<unsigned char> R;
  for (int p : {200, 1000, INT32_MAX}) {
    EXPECT_TRUE(MinMaxNormalisation(I, R, p, 1));
    EXPECT_EQ(R.W, 6);
    EXPECT_EQ(R.H, 5);
  }
}

}  // namespace
}  // namespace strialis
