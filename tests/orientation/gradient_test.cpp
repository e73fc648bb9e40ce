// Tests of the integer central-difference gradient.
#include "orientation/gradient.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace strialis {
namespace {

// Each interior value is the right neighbour minus the left, e.g. 40 - 10 = 30 and 80 - 20 = 60.
// The first and last columns are 0.
TEST(Gradient, CentralDifferencesNotHalvedWithZeroBorder) {
  EXPECT_EQ(GradientX(V2UC{{10, 20, 40, 80}}), (V2I{{0, 30, 60, 0}}));
  // Both vertical neighbours of the 255 are 0, so their difference is 0 wherever the bright pixel
  // sits in the middle.
  EXPECT_EQ(GradientY(V2UC{{0}, {255}, {0}}), (V2I{{0}, {0}, {0}}));
  EXPECT_EQ(GradientY(V2UC{{0}, {0}, {255}}), (V2I{{0}, {255}, {0}}));
  EXPECT_EQ(GradientX(V2UC{{255, 0, 0}, {0, 0, 255}}), (V2I{{0, -255, 0}, {0, 255, 0}}));
}

TEST(Gradient, EachAxisIgnoresTheOther) {
  // A 4 x 4 image with distinct values: every interior derivative is checked.
  V2UC im(4, VUC(4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) im[y][x] = static_cast<unsigned char>(x * x + 16 * y * y);
  const V2I gx = GradientX(im);
  const V2I gy = GradientY(im);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // For x = 1 the expected value is 4 - 0 = 4, and for x = 2 it is 9 - 1 = 8. The y terms
      // cancel because they do not vary along a row.
      const int ex = (x == 0 || x == 3) ? 0 : (x + 1) * (x + 1) - (x - 1) * (x - 1);
      const int ey = (y == 0 || y == 3) ? 0 : 16 * ((y + 1) * (y + 1) - (y - 1) * (y - 1));
      EXPECT_EQ(gx[y][x], ex) << x << "," << y;
      EXPECT_EQ(gy[y][x], ey) << x << "," << y;
    }
}

// With fewer than three samples along an axis no pixel has two neighbours on it, so every value is
// 0.
TEST(Gradient, NarrowImagesHaveNoDerivativeAcrossTheNarrowAxis) {
  const V2UC one_wide = {{9}, {200}, {3}};
  const V2UC two_wide = {{0, 255}, {255, 0}, {7, 7}};
  EXPECT_EQ(GradientX(one_wide), (V2I{{0}, {0}, {0}}));
  EXPECT_EQ(GradientX(two_wide), (V2I{{0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(GradientY(V2UC{{0, 255, 9}}), (V2I{{0, 0, 0}}));
  EXPECT_EQ(GradientY(V2UC{{0, 255}, {255, 0}}), (V2I{{0, 0}, {0, 0}}));
}

TEST(Gradient, AnyDirOtherThanTwoIsHorizontal) {
  const V2UC im = {{1, 50, 3}, {90, 5, 200}, {7, 8, 0}};
  for (int dir : {0, 1, 3, -1, 1000}) EXPECT_EQ(Gradient(im, dir), GradientX(im)) << dir;
  EXPECT_EQ(Gradient(im, 2), GradientY(im));
  // Only the middle row is interior. It holds row 2 minus row 0: 7 - 1 = 6, 8 - 50 = -42 and 0 - 3
  // = -3.
  EXPECT_EQ(Gradient(im, 2), (V2I{{0, 0, 0}, {6, -42, -3}, {0, 0, 0}}));
}

// A row shorter than the first throws for both axes, while an empty grid returns an empty result.
TEST(Gradient, ShortRowsAreRejectedAndEmptyGridsStayEmpty) {
  const V2UC ragged = {{1, 2, 3}, {4}};
  EXPECT_THROW(GradientX(ragged), std::invalid_argument);
  EXPECT_THROW(GradientY(ragged), std::invalid_argument);
  EXPECT_TRUE(GradientX(V2UC{}).empty());
}

}  // namespace
}  // namespace strialis
