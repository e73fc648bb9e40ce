// Tests of the box means and the Bartlett and parabola filters.
#include "orientation/box_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace strialis {
namespace {

// Window mean of g around (x, y) with radii rx, ry, walked pixel by pixel.
template <typename G>
double BruteMean(const G& g, int x, int y, int rx, int ry) {
  // Rows and columns come from the grid itself, so g must hold at least one row.
  const int H = static_cast<int>(g.size());
  const int W = static_cast<int>(g[0].size());
  double sum = 0;
  std::int64_t count = 0;
  // The window is clipped to the grid, so edge pixels average fewer cells; a corner of a 3 x 3
  // grid with radius 1 averages 4 cells.
  for (int r = std::max(0, y - ry); r <= std::min(H - 1, y + ry); ++r)
    for (int c = std::max(0, x - rx); c <= std::min(W - 1, x + rx); ++c) {
      sum += static_cast<double>(g[r][c]);
      ++count;
    }
  // The mean is a double. Integer callers cast it, which truncates toward zero as the filter's
  // integer means are expected to do.
  return sum / static_cast<double>(count);
}

// H rows of W values drawn uniformly from lo to hi and converted to T.
template <typename T>
std::vector<std::vector<T>> RandomGrid(int W, int H, int lo, int hi, std::mt19937& rng) {
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<std::vector<T>> g(H, std::vector<T>(W));
  for (auto& row : g)
    for (T& v : row) v = static_cast<T>(d(rng));
  return g;
}

TEST(BoxFilter, CentreSpikeTruncatesEachMean) {
  const V2UC spike = {{0, 0, 0}, {0, 255, 0}, {0, 0, 0}};
  // The corner windows hold 4 cells (255 / 4 = 63.75 -> 63), the edge windows 6 (42.5 -> 42) and
  // the centre 9 (28.3 -> 28).
  EXPECT_EQ(BoxFilter(spike, 1), (V2UC{{63, 42, 63}, {42, 28, 42}, {63, 42, 63}}));
}

TEST(BoxFilter, IntegerMeansTruncateTowardZero) {
  // Every window of the 2 x 2 grid covers all four cells: -5 / 4 = -1.25 -> -1.
  EXPECT_EQ(BoxFilter(V2I{{-1, -2}, {-2, 0}}, 1), (V2I{{-1, -1}, {-1, -1}}));
  // -7/3 = -2.33 -> -2 and 7/3 -> 2; never rounded down to -3.
  EXPECT_EQ(BoxFilter(V2I{{-7, 0, 0, 7}, {0, 0, 0, 0}}, 1), (V2I{{-1, -1, 1, 1}, {-1, -1, 1, 1}}));
}

// Every grid form against a pixel-by-pixel walk of each window, across
// radii that are limited to 1, to W - 1 and to H - 1.
TEST(BoxFilter, GridFormsMatchWindowWalk) {
  std::mt19937 rng(3);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {7, 4}, {4, 9}, {13, 11}};
  for (const auto& [W, H] : sizes)
    for (int tv : {-3, 0, 1, 2, 3, 5, 100}) {
      SCOPED_TRACE(testing::Message() << W << "x" << H << " tv " << tv);
      // This is the radius the filter is expected to use: anything below 1 becomes 1, then it is
      // limited to W - 1 and H - 1. A 7 x 4 grid with tv 5 gives 3, and a 1 x 1 grid gives 0.
      int r = std::max(tv, 1);
      if (r >= W) r = W - 1;
      if (r >= H) r = H - 1;
      const V2UC uc = RandomGrid<unsigned char>(W, H, 0, 255, rng);
      const V2I in = RandomGrid<int>(W, H, -65025, 65025, rng);
      const V2D db = RandomGrid<double>(W, H, -1000, 1000, rng);
      const V2UC ruc = BoxFilter(uc, tv);
      const V2I rin = BoxFilter(in, tv);
      const V2D rdb = BoxFilter(db, tv);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          EXPECT_EQ(ruc[y][x], static_cast<unsigned char>(BruteMean(uc, x, y, r, r)));
          EXPECT_EQ(rin[y][x], static_cast<int>(BruteMean(in, x, y, r, r)));
          // Double results are compared exactly, with no tolerance.
          EXPECT_EQ(rdb[y][x], BruteMean(db, x, y, r, r));
        }
    }
}

// The radius is limited to W - 1 or H - 1, which is 0 here, so each mean covers one value whatever
// tv is.
TEST(BoxFilter, OnePixelWideOrHighGridsComeBackUnchanged) {
  const V2D row = {{1.5, -2, 8, 0.25}};
  const V2D col = {{1.5}, {-2}, {8}};
  for (int tv : {-1, 0, 1, 4, 1000}) {
    EXPECT_EQ(BoxFilter(row, tv), row);
    EXPECT_EQ(BoxFilter(col, tv), col);
    EXPECT_EQ(BoxFilter(V2UC{{77}}, tv), (V2UC{{77}}));
  }
}

// Radius 100 is limited to 3, and on a 4 x 4 grid that window covers every cell from every pixel.
TEST(BoxFilter, RadiusBeyondTheGridAveragesTheWholeGrid) {
  V2D g(4, VD(4));
  double total = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) total += g[y][x] = x * 3 + y * y;
  const V2D r = BoxFilter(g, 100);
  for (const VD& row : r)
    for (double v : row) EXPECT_EQ(v, total / 16);
}

// For the grid form, a radius of 0 is lifted to 1.
TEST(BoxFilter, DoubleGridRadiusZeroActsAsOne) {
  std::mt19937 rng(5);
  const V2D g = RandomGrid<double>(6, 5, -9, 9, rng);
  EXPECT_EQ(BoxFilter(g, 0), BoxFilter(g, 1));
}

TEST(BoxFilter, VolumeMatchesWindowWalk) {
  std::mt19937 rng(9);
  const int W = 5, H = 4, Z = 3;
  V3D v(Z);
  for (auto& plane : v) plane = RandomGrid<double>(W, H, -500, 500, rng);
  // In the volume form the same radius applies on all three axes, and t 0 is a one-voxel window,
  // so that result equals the input.
  for (int t : {0, 1, 2, 10}) {
    const V3D r = BoxFilter(v, t);
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          double sum = 0;
          int count = 0;
          for (int k = std::max(0, z - t); k <= std::min(Z - 1, z + t); ++k)
            for (int j = std::max(0, y - t); j <= std::min(H - 1, y + t); ++j)
              for (int i = std::max(0, x - t); i <= std::min(W - 1, x + t); ++i) {
                sum += v[k][j][i];
                ++count;
              }
          EXPECT_EQ(r[z][y][x], sum / count) << t;
        }
  }
  // A negative radius is a one-voxel window, never a read outside the volume.
  EXPECT_EQ(BoxFilter(v, -1), v);
  EXPECT_EQ(BoxFilter(v, -1000000), v);
  // The largest int radius must act as a radius large enough to span the 5 x 4 x 3 volume, with no
  // overflow in the window bounds.
  EXPECT_EQ(BoxFilter(v, 2147483647), BoxFilter(v, 10));
}

// The model is built from width then height and indexed as (y, x).
F2DTModel<double> ToModel(const V2D& g) {
  F2DTModel<double> m(static_cast<int>(g[0].size()), static_cast<int>(g.size()));
  for (int y = 0; y < m.H; ++y)
    for (int x = 0; x < m.W; ++x) m(y, x) = g[y][x];
  return m;
}

TEST(BoxFilter, ModelTwoRadiiLimitedSeparately) {
  std::mt19937 rng(13);
  const V2D g = RandomGrid<double>(7, 5, -100, 100, rng);
  const F2DTModel<double> I = ToModel(g);
  struct Case {
    int tvw, tvh, rx, ry;
  };
  // Each radius is treated separately. Values below 0 become 0, and 0 stays 0, unlike the grid
  // form. Then each is limited to W - 1 = 6 and H - 1 = 4; for example {-4, 2} gives radii 0 and
  // 2, and {50, 50} gives 6 and 4.
  const Case cases[] = {{1, 0, 1, 0}, {0, 0, 0, 0}, {-4, 2, 0, 2}, {3, -1, 3, 0}, {50, 50, 6, 4}};
  for (const Case& c : cases) {
    F2DTModel<double> R;
    EXPECT_TRUE(BoxFilter(I, R, c.tvw, c.tvh));
    ASSERT_EQ(R.W, 7);
    ASSERT_EQ(R.H, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(R(y, x), BruteMean(g, x, y, c.rx, c.ry)) << c.tvw << "," << c.tvh;
  }
}

TEST(BoxFilter, ModelOneRadiusBehavesAsTheGridForm) {
  std::mt19937 rng(17);
  for (int tv : {-2, 0, 1, 3, 100}) {
    const V2D g = RandomGrid<double>(6, 8, -100, 100, rng);
    F2DTModel<double> R;
    // The one-radius model form must match the grid form, including lifting 0 and negative radii
    // to 1.
    EXPECT_TRUE(BoxFilter(ToModel(g), R, tv));
    const V2D expected = BoxFilter(g, tv);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(R(y, x), expected[y][x]) << tv;
  }
}

// With one object as both input and result, every mean must still come from the original values,
// so no overwritten cell may be read back.
TEST(BoxFilter, ModelSameContainerAsInputAndResultKeepsTheInput) {
  std::mt19937 rng(19);
  const V2D g = RandomGrid<double>(5, 5, -100, 100, rng);
  F2DTModel<double> m = ToModel(g);
  EXPECT_TRUE(BoxFilter(m, m, 1, 2));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(m(y, x), BruteMean(g, x, y, 1, 2));
  m = ToModel(g);
  EXPECT_TRUE(BoxFilter(m, m, 1));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(m(y, x), BruteMean(g, x, y, 1, 1));
}

TEST(BartlettFilter, IsTwoBoxPassesRoundedInBetween) {
  std::mt19937 rng(23);
  const V2UC uc = RandomGrid<unsigned char>(9, 7, 0, 255, rng);
  const V2I in = RandomGrid<int>(9, 7, -1000, 1000, rng);
  const V2D db = RandomGrid<double>(9, 7, -1000, 1000, rng);
  for (int tv : {0, 1, 2, 50}) {
    // Bartlett is two box passes with the same radius; for integer grids the first pass is
    // truncated before the second.
    EXPECT_EQ(BartlettFilter(uc, tv), BoxFilter(BoxFilter(uc, tv), tv));
    EXPECT_EQ(BartlettFilter(in, tv), BoxFilter(BoxFilter(in, tv), tv));
    EXPECT_EQ(BartlettFilter(db, tv), BoxFilter(BoxFilter(db, tv), tv));
  }
  // Integer passes round in between: the first pass gives 1 (5/4) and 0 (5/6),
  // so the corner's second mean is 2/4 -> 0, where unrounded means would give
  // (1.25 + 0.83) / 2 -> 1.
  const V2I corner = {{5, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(BartlettFilter(corner, 1), (V2I{{0, 0, 0}, {0, 0, 0}}));
}

TEST(ParaboleFilter, IsThreeBoxPasses) {
  std::mt19937 rng(29);
  const V2UC uc = RandomGrid<unsigned char>(9, 7, 0, 255, rng);
  const V2D db = RandomGrid<double>(9, 7, -1000, 1000, rng);
  for (int tv : {0, 1, 2, 50}) {
    // Parabole is three box passes with the same radius.
    EXPECT_EQ(ParaboleFilter(uc, tv), BoxFilter(BoxFilter(BoxFilter(uc, tv), tv), tv));
    EXPECT_EQ(ParaboleFilter(db, tv), BoxFilter(BoxFilter(BoxFilter(db, tv), tv), tv));
  }
}

TEST(BoxFilter, ShortRowsAreRejectedAndEmptyGridsStayEmpty) {
  // Rows of unequal length throw std::invalid_argument in both the grid and volume forms, while
  // empty input gives empty output.
  EXPECT_THROW(BoxFilter(V2I{{1, 2}, {3}}, 1), std::invalid_argument);
  EXPECT_THROW(BoxFilter(V3D{{{1, 2}}, {{3}}}, 1), std::invalid_argument);
  EXPECT_TRUE(BoxFilter(V2UC{}, 1).empty());
  EXPECT_TRUE(BoxFilter(V3D{}, 1).empty());
}

}  // namespace
}  // namespace strialis
