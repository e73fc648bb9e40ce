// Tests of the mean-variance smoothing: one pass against window walks, the
// argument orders of the three AutoAdaptativeSmoothFilter forms and their
// early returns.
#include "toolkit/adaptive_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "toolkit_test_support.h"

namespace strialis {
namespace {

using test::Bytes;
using test::Image;
using test::Rows;
using test::RowsOf;

// Square window mean of g around (x, y), cut at the borders.
double WindowMean(const Rows<double>& g, int x, int y, int t) {
  // The window is cut to rows [0, H-1] and columns [0, W-1], and n counts only the pixels inside
  // it. With t = 1, a corner pixel averages 4 pixels, not 9.
  const int H = static_cast<int>(g.size()), W = static_cast<int>(g[0].size());
  double s = 0;
  int n = 0;
  for (int r = std::max(0, y - t); r <= std::min(H - 1, y + t); ++r)
    for (int c = std::max(0, x - t); c <= std::min(W - 1, x + t); ++c, ++n) s += g[r][c];
  return s / n;
}

// One pass written out window by window.
Rows<double> ReferencePass(const Rows<double>& X, int t) {
  const int H = static_cast<int>(X.size()), W = static_cast<int>(X[0].size());
  // Applies the same half-width limits as the filter: at least 1, and at most W-1 and H-1. For a 1
  // x 5 image, t becomes 0, the window is one pixel, the variance is 0, and the pass returns X
  // unchanged.
  t = std::max(t, 1);
  if (t >= W) t = W - 1;
  if (t >= H) t = H - 1;
  // The copies only give each work grid the shape of X; every cell is overwritten below.
  Rows<double> sq = X, M = X, w = X, mw = X, R = X;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) sq[y][x] = X[y][x] * X[y][x];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      M[y][x] = WindowMean(X, x, y, t);
      // The weight is 1 / (local variance + 1), with variance = mean of squares minus squared
      // mean. The +1 keeps the weight at 1 on flat areas, where the variance is 0, while windows
      // across an edge get small weights.
      w[y][x] = 1.0 / (WindowMean(sq, x, y, t) - M[y][x] * M[y][x] + 1.0);
      mw[y][x] = M[y][x] * w[y][x];
    }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) R[y][x] = WindowMean(mw, x, y, t) / WindowMean(w, x, y, t);
  return R;
}

// The fixed seed makes a failing case repeat exactly.
Rows<double> RandomRows(int W, int H, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 255);
  Rows<double> g(H, std::vector<double>(W));
  for (auto& row : g)
    for (double& v : row) v = d(rng);
  return g;
}

void ExpectNear(const Rows<double>& got, const Rows<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t y = 0; y < got.size(); ++y)
    for (std::size_t x = 0; x < got[y].size(); ++x)
      EXPECT_NEAR(got[y][x], want[y][x], 1e-9) << y << "," << x;
}

TEST(AutoAdaptativeSmoothFilter, PassesMatchWindowWalks) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 5}, {6, 1}, {7, 5}};
  for (const auto& [W, H] : sizes)
    for (int tv : {1, 2, 9})
      for (int nbit : {1, 2}) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " tv " << tv << " nbit " << nbit);
        // The seed depends only on the size, so every tv and nbit case of one shape filters the
        // same pixels.
        const Rows<double> X = RandomRows(W, H, W * 7 + H);
        Rows<double> want = X;
        // Each pass takes the previous pass's result as its input.
        for (int i = 0; i < nbit; ++i) want = ReferencePass(want, tv);
        F2DTModel<double> R;
        // The double form takes nbit before tv.
        EXPECT_TRUE(AutoAdaptativeSmoothFilter(Image(X), R, nbit, tv));
        ExpectNear(RowsOf(R), want);
      }
}

TEST(AutoAdaptativeSmoothFilter, ConstantImagesStayConstant) {
  const Rows<double> c(4, std::vector<double>(6, 93.0));
  F2DTModel<double> R;
  EXPECT_TRUE(AutoAdaptativeSmoothFilter(Image(c), R, 3, 2));
  // Exact equality holds: with zero variance all weights are equal, so every mean is 93.
  EXPECT_EQ(RowsOf(R), c);
  const Bytes b(4, std::vector<unsigned char>(6, 93));
  F2DTModel<unsigned char> RB;
  // The byte form takes the half-width first: tv 2, nbit 3.
  EXPECT_TRUE(ItMeanVarFilter(Image(b), RB, 2, 3));
  EXPECT_EQ(RowsOf(RB), b);
}

TEST(AutoAdaptativeSmoothFilter, NothingToDoReturnsTheInput) {
  const auto I = Image<double>({{-5.0, 300.0, 12.7}, {255.9, 0.5, 80.0}});
  const Bytes clamped = {{0, 255, 12}, {255, 0, 80}};
  // Each pair is (tv, nbit). When either is 0 or less, the double form returns false and R
  // receives a copy of the input.
  for (const auto& [tv, nbit] : {std::pair{0, 1}, {1, 0}, {-2, -2}}) {
    SCOPED_TRACE(testing::Message() << tv << "," << nbit);
    F2DTModel<double> R;
    EXPECT_FALSE(AutoAdaptativeSmoothFilter(I, R, nbit, tv));
    EXPECT_EQ(RowsOf(R), RowsOf(I));
    F2DTModel<unsigned char> RB;
    // With the same values, the byte-output form returns true and converts the input to bytes: -5
    // becomes 0, 300 becomes 255, 12.7 becomes 12, and 255.9 becomes 255.
    EXPECT_TRUE(AutoAdaptativeSmoothFilter(I, RB, tv, nbit));
    EXPECT_EQ(RowsOf(RB), clamped);
  }
  const auto bytes = Image<unsigned char>({{4, 250}, {0, 17}});
  F2DTModel<unsigned char> RB;
  // With nbit 0, ItMeanVarFilter returns true and leaves the bytes as they are.
  EXPECT_TRUE(ItMeanVarFilter(bytes, RB, 3, 0));
  EXPECT_EQ(RowsOf(RB), RowsOf(bytes));
  // With tv 0, this byte form returns the input unchanged. ItMeanVarFilter instead raises 0 to 1,
  // as checked below.
  EXPECT_TRUE(AutoAdaptativeSmoothFilter(bytes, RB, 0, 2));
  EXPECT_EQ(RowsOf(RB), RowsOf(bytes));
}

// The byte forms take the half-width first, the double form the passes first.
TEST(AutoAdaptativeSmoothFilter, ArgumentOrdersAgree) {
  const Rows<double> X = RandomRows(9, 8, 3);
  Bytes xb(8, std::vector<unsigned char>(9));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) xb[y][x] = static_cast<unsigned char>(X[y][x]);
  const int tv = 3, nbit = 2;
  F2DTModel<double> D;
  ASSERT_TRUE(AutoAdaptativeSmoothFilter(Image(X), D, nbit, tv));
  Bytes want(8, std::vector<unsigned char>(9));
  // k = 9y + x walks D in row-major order, and static_cast truncates each double toward zero.
  for (int k = 0; k < 72; ++k) want[k / 9][k % 9] = static_cast<unsigned char>(D(k));
  F2DTModel<unsigned char> fromDouble, fromBytes, iterated;
  EXPECT_TRUE(AutoAdaptativeSmoothFilter(Image(X), fromDouble, tv, nbit));
  EXPECT_TRUE(AutoAdaptativeSmoothFilter(Image(xb), fromBytes, tv, nbit));
  EXPECT_TRUE(ItMeanVarFilter(Image(xb), iterated, tv, nbit));
  EXPECT_EQ(RowsOf(fromDouble), want);
  EXPECT_EQ(RowsOf(fromBytes), want);
  EXPECT_EQ(RowsOf(iterated), want);
  // ItMeanVarFilter raises a half-width below 1 to 1 instead of refusing it.
  F2DTModel<unsigned char> zero, one;
  ItMeanVarFilter(Image(xb), zero, 0, 1);
  ItMeanVarFilter(Image(xb), one, 1, 1);
  EXPECT_EQ(RowsOf(zero), RowsOf(one));
  // The result may be the input itself.
  auto same = Image(xb);
  ItMeanVarFilter(same, same, tv, nbit);
  EXPECT_EQ(RowsOf(same), want);
}

TEST(AutoAdaptativeSmoothFilter, EdgesSurviveBetterThanFlatNoise) {
  // A step edge between 50 and 200 with mild noise on each side: the noise is
  // smoothed away while the edge keeps nearly its full height.
  Rows<double> X(12, std::vector<double>(12));
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) X[y][x] = (x < 6 ? 50 : 200) + noise(rng);
  F2DTModel<double> R;
  // Three passes with half-width 2.
  AutoAdaptativeSmoothFilter(Image(X), R, 3, 2);
  for (int y = 0; y < 12; ++y) {
    EXPECT_NEAR(R(y, 4), 50.0, 3.0) << y;
    EXPECT_NEAR(R(y, 7), 200.0, 3.0) << y;
    // The step between columns 5 and 6 starts at 150 and must keep more than 100 after smoothing.
    EXPECT_GT(R(y, 6) - R(y, 5), 100.0) << y;
  }
}

}  // namespace
}  // namespace strialis
