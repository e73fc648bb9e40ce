// Tests of the grey-level-and-factors colour form and of the LIP operations.
#include "toolkit/colour_lip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit_test_support.h"

namespace strialis {
namespace {

using test::Bytes;
using test::Image;
using test::RowsOf;

// In these rows, L is the channel mean rounded down, for example (10 + 20 + 31) / 3 = 20. Pure red
// does not round-trip: (255, 0, 0) comes back as (254, 28, 28).
TEST(RGBNVGConvert, PixelsAndTheirWayBack) {
  const struct {
    unsigned char r, g, b;
    unsigned char L;
    double fr, fg, fb;
    unsigned char br, bg, bb;  // after NVGRGBConvert
  } rows[] = {
      {0, 0, 0, 0, 1, 1, 1, 0, 0, 0},
      {255, 255, 255, 255, 1, 1, 1, 255, 255, 255},
      {30, 60, 90, 60, 4080.0 / 11760, 1, 19440.0 / 11760, 30, 60, 90},
      {255, 0, 0, 85, 58055.0 / 14535, 0, 0, 254, 28, 28},
      {10, 20, 31, 20, 0, 0, 0, 9, 19, 30},  // factors checked by the way back
      {7, 7, 7, 7, 1, 1, 1, 7, 7, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << +row.r << "," << +row.g << "," << +row.b);
    // L and the factors start from values that the conversion must overwrite.
    unsigned char L = 1;
    double fr = -1, fg = -1, fb = -1;
    EXPECT_TRUE(RGBNVGConvert(row.r, row.g, row.b, L, fr, fg, fb));
    EXPECT_EQ(L, row.L);
    // Rows with fr and fg both 0 skip the factor check, so the (10, 20, 31) row is checked only
    // through its way back.
    if (row.fg != 0 || row.fr != 0) {
      EXPECT_NEAR(fr, row.fr, 1e-12);
      EXPECT_NEAR(fg, row.fg, 1e-12);
      EXPECT_NEAR(fb, row.fb, 1e-12);
    }
    unsigned char r, g, b;
    NVGRGBConvert(L, fr, fg, fb, r, g, b);
    // Unary plus prints the channel bytes as numbers in failure messages.
    EXPECT_EQ(+r, +row.br);
    EXPECT_EQ(+g, +row.bg);
    EXPECT_EQ(+b, +row.bb);
  }
}

TEST(NVGRGBConvert, FactorsOutsideTheirRangeStayInBytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  unsigned char r, g, b;
  // A factor of 50 saturates at 255, a negative factor gives 0, and a NaN factor gives 0.
  NVGRGBConvert(200, 50.0, -10.0, nan, r, g, b);
  EXPECT_EQ(+r, 255);
  EXPECT_EQ(+g, 0);
  EXPECT_EQ(+b, 0);
  NVGRGBConvert(0, 1e300, -1e300, 0.0, r, g, b);
  EXPECT_EQ(+r, 0);  // l = 0: every channel is 0 whatever the factor
  EXPECT_EQ(+g, 0);
}

TEST(RGBNVGConvert, PlanesConvertPixelByPixel) {
  const auto IR = Image<unsigned char>({{30, 255, 10}, {0, 128, 77}});
  const auto IG = Image<unsigned char>({{60, 0, 20}, {0, 64, 200}});
  const auto IB = Image<unsigned char>({{90, 0, 31}, {0, 1, 3}});
  F2DTModel<unsigned char> L;
  F2DTModel<double> FR, FG, FB;
  ASSERT_TRUE(RGBNVGConvert(IR, IG, IB, L, FR, FG, FB));
  // The outputs take the input size, 3 wide and 2 high.
  ASSERT_EQ(L.W, 3);
  ASSERT_EQ(FB.H, 2);
  F2DTModel<unsigned char> R, G, B;
  ASSERT_TRUE(NVGRGBConvert(L, FR, FG, FB, R, G, B));
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    unsigned char l, r, g, b;
    double fr, fg, fb;
    RGBNVGConvert(IR(k), IG(k), IB(k), l, fr, fg, fb);
    EXPECT_EQ(L(k), l);
    // Exact equality: the plane form must produce the same doubles as the pixel form.
    EXPECT_EQ(FR(k), fr);
    EXPECT_EQ(FG(k), fg);
    EXPECT_EQ(FB(k), fb);
    NVGRGBConvert(l, fr, fg, fb, r, g, b);
    EXPECT_EQ(R(k), r);
    EXPECT_EQ(G(k), g);
    EXPECT_EQ(B(k), b);
  }
  // An output that is also an input is read before it is overwritten.
  F2DTModel<unsigned char> red(IR);
  // red is both the IR input and the L output.
  ASSERT_TRUE(RGBNVGConvert(red, IG, IB, red, FR, FG, FB));
  EXPECT_EQ(RowsOf(red), RowsOf(L));
}

TEST(RGBNVGConvert, PlanesOfDifferentSizesAreRefused) {
  const auto a = Image<unsigned char>({{1, 2}, {3, 4}});
  const auto taller = Image<unsigned char>({{1, 2}, {3, 4}, {5, 6}});
  const auto wider = Image<unsigned char>({{1, 2, 3}, {4, 5, 6}});
  auto L = Image<unsigned char>({{9}});
  auto F = Image<double>({{0.5}});
  F2DTModel<double> F2(F), F3(F);
  EXPECT_FALSE(RGBNVGConvert(a, taller, a, L, F, F2, F3));
  EXPECT_FALSE(RGBNVGConvert(a, a, wider, L, F, F2, F3));
  // Refused calls leave the 1 x 1 outputs untouched.
  EXPECT_EQ(RowsOf(L), Bytes{{9}});
  EXPECT_EQ(RowsOf(F), test::Rows<double>{{0.5}});

  const auto ones = Image<double>({{1, 1}, {1, 1}});
  const auto tallF = Image<double>({{1, 1}, {1, 1}, {1, 1}});
  auto R = Image<unsigned char>({{7}});
  F2DTModel<unsigned char> G(R), B(R);
  EXPECT_FALSE(NVGRGBConvert(a, ones, tallF, ones, R, G, B));
  EXPECT_FALSE(NVGRGBConvert(a, ones, ones, tallF, R, G, B));
  EXPECT_EQ(RowsOf(R), Bytes{{7}});
  // With every factor 1, each channel equals L, so B equals a.
  EXPECT_TRUE(NVGRGBConvert(a, ones, ones, ones, R, G, B));
  EXPECT_EQ(RowsOf(B), RowsOf(a));
}

TEST(LIP, Operations) {
  // LIPAdd computes a + b - ab/255: 200 - 10000/255 = 160.784...
  EXPECT_NEAR(LIPAdd(100, 100), 160.78431372549, 1e-9);
  EXPECT_NEAR(LIPScale(100, 2), LIPAdd(100, 100), 1e-9);
  // 255 absorbs any added value.
  for (double v : {0.0, 17.0, 255.0}) EXPECT_EQ(LIPAdd(255, v), 255.0);
  // Subtracting a larger value clamps the result to 0.
  EXPECT_EQ(LIPSub(50, 100), 0.0);
  EXPECT_EQ(LIPSub(255, 0), 255.0);
  EXPECT_EQ(LIPSub(200, 200), 0.0);
  EXPECT_NEAR(LIPSub(LIPAdd(80, 30), 30), 80.0, 1e-9);
  // 255 (a - b) / (255 - b) becomes 0/0 when both are 255, so the result is NaN.
  EXPECT_TRUE(std::isnan(LIPSub(255, 255)));
  // LIPScale clamps its grey input to [0.1, 254.9] before computing 255 - 255 (1 - a/255)^λ. With
  // λ = 1, 0 gives 0.1 and 255 gives 254.9.
  EXPECT_NEAR(LIPScale(0, 1), 0.1, 1e-12);
  EXPECT_NEAR(LIPScale(255, 1), 254.9, 1e-12);
  EXPECT_NEAR(LIPScale(255, 0.5), 255 - 255 * std::sqrt(0.1 / 255), 1e-12);
  EXPECT_NEAR(LIPScale(51, 3), 255 - 255 * 0.8 * 0.8 * 0.8, 1e-9);
}

}  // namespace
}  // namespace strialis
