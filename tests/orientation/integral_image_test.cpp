// Tests of the integral images of grids, volumes and flat containers.
#include "orientation/integral_image.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace strialis {
namespace {

// Brute-force sum of g[0..y][0..x].
template <typename G>
double CornerSum(const G& g, int y, int x) {
  // Accumulates in double, which stays exact here: the largest test sum is 153 * 100000, far below
  // 2^53, so the EXPECT_EQ checks below can compare exactly.
  double s = 0;
  for (int r = 0; r <= y; ++r)
    for (int c = 0; c <= x; ++c) s += static_cast<double>(g[r][c]);
  return s;
}

TEST(IntegralImage, TwoByTwoOnes) {
  const V2D expected = {{1, 2}, {2, 4}};
  // Each entry sums the ones above and to the left of it, so the 2 x 2 result is 1, 2 / 2, 4. The
  // byte, int and double overloads all return V2D.
  EXPECT_EQ(IntegralImage(V2UC{{1, 1}, {1, 1}}), expected);
  EXPECT_EQ(IntegralImage(V2I{{1, 1}, {1, 1}}), expected);
  EXPECT_EQ(IntegralImage(V2D{{1, 1}, {1, 1}}), expected);
}

TEST(IntegralImage, GridsMatchCornerSums) {
  std::mt19937 rng(7);
  // The single-row and single-column sizes cover the first-row and first-column cases of the
  // recurrence, where there is no cell above or to the left.
  for (const auto& [W, H] : {std::pair{1, 1}, {1, 6}, {6, 1}, {5, 3}, {17, 9}}) {
    V2UC uc(H, VUC(W));
    V2I in(H, VI(W));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uc[y][x] = static_cast<unsigned char>(rng());
        // Signed values in -100000 to 100000 check that negative terms cancel correctly.
        in[y][x] = static_cast<int>(rng() % 200001) - 100000;
      }
    const V2D su = IntegralImage(uc);
    const V2D si = IntegralImage(in);
    ASSERT_EQ(GetW(su), W);
    ASSERT_EQ(GetH(su), H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        EXPECT_EQ(su[y][x], CornerSum(uc, y, x));
        EXPECT_EQ(si[y][x], CornerSum(in, y, x));
      }
  }
}

TEST(IntegralImage, DoubleGridRoundsInTheRecurrenceOrder) {
  // S[1][1] = ((I + left) + above) - corner = ((1 + 2^53) + 1) - 0: each step
  // rounds back to 2^53, where the exact sum would be 2^53 + 2.
  const double big = 9007199254740992.0;
  const V2D s = IntegralImage(V2D{{0, 1}, {big, 1}});
  // The first column adds nothing from the left, so big + 0 is exact.
  EXPECT_EQ(s[1][0], big);
  EXPECT_EQ(s[1][1], big);
}

TEST(IntegralImage, VolumesMatchCornerSums) {
  std::mt19937 rng(11);
  const int W = 4, H = 3, Z = 5;
  V3UC v(Z, V2UC(H, VUC(W)));
  V3D d(Z, V2D(H, VD(W)));
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        v[z][y][x] = static_cast<unsigned char>(rng());
        // The values are integers in -500 to 499, so every sum is exact in any order and can be
        // compared with EXPECT_EQ.
        d[z][y][x] = static_cast<double>(static_cast<int>(rng() % 1000) - 500);
      }
  const V3D sv = IntegralImage(v);
  const V3D sd = IntegralImage(d);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double ev = 0, ed = 0;
        for (int k = 0; k <= z; ++k)
          for (int r = 0; r <= y; ++r)
            for (int c = 0; c <= x; ++c) {
              ev += v[k][r][c];
              ed += d[k][r][c];
            }
        EXPECT_EQ(sv[z][y][x], ev);
        EXPECT_EQ(sd[z][y][x], ed);
      }
}

TEST(IntegralImage, FlatContainerInPlaceOrSeparate) {
  F2DTModel<double> I(5, 4);
  // The 20 values are halves, which add exactly in double.
  for (int i = 0; i < 20; ++i) I(i) = (i * 7) % 11 - 3.5;
  F2DTModel<double> R;  // 1 x 1: resized
  EXPECT_TRUE(IntegralImage(I, R));
  ASSERT_EQ(R.W, 5);
  ASSERT_EQ(R.H, 4);
  V2D g(4, VD(5));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) g[y][x] = I(y, x);
  const V2D expected = IntegralImage(g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(R(y, x), expected[y][x]);

  // A container of the right size keeps its buffer; the same container as
  // input and result gives the same sums.
  const double* buffer = R.DT;
  EXPECT_TRUE(IntegralImage(I, R));
  EXPECT_EQ(R.DT, buffer);
  // Writing the result into its own input must match R, which was computed into a separate buffer.
  EXPECT_TRUE(IntegralImage(I, I));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(I(i), R(i));
}

TEST(IntegralImage, ShortRowsAreRejected) {
  EXPECT_THROW(IntegralImage(V2D{{1, 2}, {3}}), std::invalid_argument);
  EXPECT_THROW(IntegralImage(V3D{{{1, 2}}, {{3}}}), std::invalid_argument);
  EXPECT_THROW(IntegralImage(V3UC{{{1}, {2}}, {{3}}}), std::invalid_argument);
  EXPECT_TRUE(IntegralImage(V2I{}).empty());
}

}  // namespace
}  // namespace strialis
