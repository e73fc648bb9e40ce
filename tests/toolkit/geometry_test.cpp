// Tests of image geometry and compositing on small images whose pixels name
// their position, plus a sweep of hostile arguments that must stay inside
// every buffer (run under the sanitizers).
#include "toolkit/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "containers/flat_literals.h"

namespace strialis {
namespace {

using testing::Fill;
using testing::Rows;
using testing::RowsOf;
using R8 = Rows<unsigned char>;

// W x H image with pixel (y, x) = 10 y + x + 1: no pixel is 0 or 64.
Image8 Named(int W, int H) {
  // Resize sets W and H; the loop then gives each pixel its position value.
  Image8 im;
  Resize(im, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) im(y, x) = static_cast<unsigned char>(10 * y + x + 1);
  return im;
}

Image8 Filled(int W, int H, unsigned char v) {
  Image8 im;
  Resize(im, W, H);
  // DT is the flat pixel buffer of W * H bytes.
  for (int k = 0; k < W * H; ++k) im.DT[k] = v;
  return im;
}

TEST(Crop, CopiesTheWindowWithZeroWhereItLeavesTheInput) {
  struct Case {
    std::string name;
    int out_w, out_h, posX, posY;
    R8 expected;
  };
  // Each output pixel (y, x) takes input pixel (y + posY, x + posX), or 0 outside the input. With
  // posX = posY = 2, out(0, 0) is in(2, 2) = 23.
  const std::vector<Case> cases = {
      {"Inside", 2, 2, 1, 1, {{12, 13}, {22, 23}}},
      {"ShiftedRightAndDown", 3, 3, -1, -1, {{0, 0, 0}, {0, 1, 2}, {0, 11, 12}}},
      {"PastTheRightAndBottom", 2, 2, 2, 2, {{23, 0}, {0, 0}}},
      {"Outside", 2, 1, 50, -50, {{0, 0}}},
      {"Extreme", 2, 1, INT_MIN, INT_MAX, {{0, 0}}},
  };
  const Image8 in = Named(3, 3);
  for (const Case& c : cases) {
    // The output is prefilled with 99, and no expected pixel is 99, so Crop must write every
    // output pixel.
    Image8 out = Filled(c.out_w, c.out_h, 99);
    EXPECT_TRUE(Crop(in, out, c.posX, c.posY));
    EXPECT_EQ(RowsOf(out), c.expected) << c.name;
  }
}

TEST(MiseAEchelle, PlacesAScaledCopyInsideTheArea) {
  struct Case {
    std::string name;
    int out_w, out_h, X, Y, Wn, Hn, w0, w1, h0, h1;
    R8 expected;
  };
  // Wn and Hn of 0 stretch the input to the output size; in these cases -2 draws the 2 x 2 input
  // at 1 x 1. The area [w0, w1) x [h0, h1) is cut to the output, and an upper bound of -1 means
  // the whole output. Inside the area, pixels the copy misses get the background; outside it, the
  // 9 stays. EmptyArea starts past the 2-wide output, so nothing is drawn.
  const std::vector<Case> cases = {
      {"StretchedOverTheOutput",
       4,
       4,
       0,
       0,
       0,
       0,
       0,
       -1,
       0,
       -1,
       {{1, 1, 2, 2}, {1, 1, 2, 2}, {11, 11, 12, 12}, {11, 11, 12, 12}}},
      {"HalfSizeAtAnOffset",
       4,
       3,
       1,
       1,
       -2,
       -2,
       0,
       -1,
       0,
       -1,
       {{64, 64, 64, 64}, {64, 1, 64, 64}, {64, 64, 64, 64}}},
      {"OwnSizeShiftedUpLeft", 3, 2, -1, -1, 2, 2, 0, -1, 0, -1, {{12, 64, 64}, {64, 64, 64}}},
      {"OnlyTheAreaIsTouched", 4, 2, 0, 0, 2, 2, 1, 3, 1, 5, {{9, 9, 9, 9}, {9, 12, 64, 9}}},
      {"ReductionPastTheImageDrawsOnlyBackground",
       2,
       2,
       0,
       0,
       -5,
       -1,
       0,
       -1,
       0,
       -1,
       {{64, 64}, {64, 64}}},
      {"EmptyArea", 2, 1, 0, 0, 0, 0, 5, 9, 0, -1, {{9, 9}}},
      {"ExtremeOffsetsAndSizes",
       2,
       2,
       INT_MIN,
       INT_MAX,
       INT_MAX,
       INT_MIN,
       INT_MIN,
       INT_MAX,
       INT_MIN,
       INT_MAX,
       {{64, 64}, {64, 64}}},
  };
  const Image8 in = Named(2, 2);
  for (const Case& c : cases) {
    Image8 out = Filled(c.out_w, c.out_h, 9);
    // The last argument, 64, is the background value.
    EXPECT_TRUE(MiseAEchelle(in, out, c.X, c.Y, c.Wn, c.Hn, c.w0, c.w1, c.h0, c.h1, 64));
    EXPECT_EQ(RowsOf(out), c.expected) << c.name;
  }
}

TEST(MiseAEchelle, WithoutInitKeepsWhatTheOutputHolds) {
  Image8 out = Filled(4, 3, 255);
  EXPECT_TRUE(MiseAEchelleWithoutInit(Named(2, 2), out, 1, 1, 2, 2, 0, -1, 0, -1));
  // Without init, the pixels outside the placed copy keep their 255.
  EXPECT_EQ(RowsOf(out), (R8{{255, 255, 255, 255}, {255, 1, 2, 255}, {255, 11, 12, 255}}));
}

TEST(MiseAEchelle, AspectRatioFitsBetweenBandsOfZero) {
  Image8 wide_out = Filled(4, 4, 9);
  // The 8 x 4 input keeps its 2:1 shape as 4 x 2, centred on rows 1 and 2. It samples input
  // columns 0, 2, 4 and 6 and input rows 0 and 2.
  EXPECT_TRUE(MiseAEchelleAspectRatio(Named(8, 4), wide_out));
  EXPECT_EQ(RowsOf(wide_out), (R8{{0, 0, 0, 0}, {1, 3, 5, 7}, {21, 23, 25, 27}, {0, 0, 0, 0}}));

  Image8 tall_out = Filled(4, 2, 9);
  EXPECT_TRUE(MiseAEchelleAspectRatio(Named(2, 4), tall_out));
  // 2 x 4 into 4 x 2: one column wide (2 / (4 / 2)), centred at column 1.
  EXPECT_EQ(RowsOf(tall_out), (R8{{0, 1, 0, 0}, {0, 21, 0, 0}}));
  // A square input is stretched whatever the output's shape.
  Image8 stretched = Filled(4, 2, 9);
  EXPECT_TRUE(MiseAEchelleAspectRatio(Named(2, 2), stretched));
  EXPECT_EQ(RowsOf(stretched), (R8{{1, 1, 2, 2}, {11, 11, 12, 12}}));
}

TEST(MiseAEchelle, VolumeIsResampledToTheOutputSize) {
  Volume8 in;
  Fill<unsigned char>(in, {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}});
  Volume8 big;
  Resize(big, 4, 2, 1);
  // Source coordinates are output coordinates times source size over output size, rounded down. x
  // runs over 0, 0, 1, 1, and the single plane is plane 0.
  EXPECT_TRUE(MiseAEchelle(in, big));
  EXPECT_EQ(testing::PlanesOf(big), (testing::Planes<unsigned char>{{{1, 1, 2, 2}, {3, 3, 4, 4}}}));
  Volume8 small;
  Resize(small, 1, 1, 3);
  EXPECT_TRUE(MiseAEchelle(in, small));
  // Planes z = 0, 1, 2 take source planes z * 2 / 3 = 0, 0, 1, each read at pixel (0, 0).
  EXPECT_EQ(testing::PlanesOf(small), (testing::Planes<unsigned char>{{{1}}, {{1}}, {{5}}}));
}

TEST(FacteurAspectRatio, FitsTheVolumeInTheBox) {
  struct Case {
    int W, H, Z;
    std::vector<int> expected;  // Wn, Hn, Zn, X, Y, ZZ
  };
  // The largest side is scaled to the box's 256 and the others by the same factor. For 200 x 100 x
  // 100, each 100 becomes 128, and the offset (256 - 128) / 2 = 64 centres it.
  const std::vector<Case> cases = {
      {100, 100, 200, {128, 128, 256, -64, -64, 0}},
      {200, 100, 100, {256, 128, 128, 0, 64, 64}},
      {100, 200, 100, {128, 256, 128, 64, 0, 64}},
      {50, 50, 50, {256, 256, 256, 0, 0, 0}},
  };
  Volume8 box;
  Resize(box, 256, 256, 256);
  for (const Case& c : cases) {
    Volume8 in;
    Resize(in, c.W, c.H, c.Z);
    // -1 marks any output the call leaves unset.
    std::vector<int> got(6, -1);
    FacteurAspectRatio(in, box, got[0], got[1], got[2], got[3], got[4], got[5]);
    EXPECT_EQ(got, c.expected) << c.W << "x" << c.H << "x" << c.Z;
  }
}

TEST(Blur, NoPassOrNoMovementLeavesTheImage) {
  const Image8 original = Named(5, 4);
  Image8 a = original;
  // Zero passes, a zero shift, or a zoom factor of 1 must all leave the image unchanged.
  EXPECT_TRUE(ZoomBlur(a, 2, 2, 1.5, 0));
  EXPECT_TRUE(MotionBlur(a, 3, 3, 0));
  EXPECT_TRUE(MotionBlur(a, 0, 0, 7));
  EXPECT_TRUE(ZoomBlur(a, 2, 2, 1.0, 3));
  EXPECT_EQ(RowsOf(a), RowsOf(original));
}

TEST(Blur, EachPassBlendsWithTheMovedCopy) {
  // One pass of (2, 0): the copy is shifted two columns left over background 64.
  Image8 m;
  Fill<unsigned char>(m, {{10, 20, 30, 40}});
  EXPECT_TRUE(MotionBlur(m, 2, 0, 1));
  // The shifted copy is {30, 40, 64, 64}. Averaging it with the input, rounding down, gives 20,
  // 30, (30 + 64) / 2 = 47 and (40 + 64) / 2 = 52.
  EXPECT_EQ(RowsOf(m), (R8{{20, 30, 47, 52}}));
  // Two passes of (2, 0): shifts of 1 then 2 columns, each of the blended
  // image: {15, 25, 35, 52}, then blended with {35, 52, 64, 64}.
  Image8 m2;
  Fill<unsigned char>(m2, {{10, 20, 30, 40}});
  EXPECT_TRUE(MotionBlur(m2, 2, 0, 2));
  EXPECT_EQ(RowsOf(m2), (R8{{25, 38, 49, 58}}));
  // Zoom by 2 about the top-left corner: pixel x blends with source x / 2.
  Image8 z;
  Fill<unsigned char>(z, {{10, 20, 30, 40}});
  EXPECT_TRUE(ZoomBlur(z, 0, 0, 2.0, 1));
  // The sources x / 2 give 10, 10, 20, 20. Averaged with the input, they give 10, 15, 25, 30.
  EXPECT_EQ(RowsOf(z), (R8{{10, 15, 25, 30}}));
}

TEST(PlaneExtraction, SlicesInReadingOrderWithThePlaneClamped) {
  Volume8 v;  // W = 3, H = 2, Z = 2
  Fill<unsigned char>(v, {{{1, 2, 3}, {11, 12, 13}}, {{101, 102, 103}, {111, 112, 113}}});
  EXPECT_EQ(RowsOf(GetZPlane(v, 1)), (R8{{101, 102, 103}, {111, 112, 113}}));
  // A plane index past the end clamps to the last plane, and a negative index clamps to the first.
  EXPECT_EQ(RowsOf(GetZPlane(v, 99)), (R8{{101, 102, 103}, {111, 112, 113}}));
  EXPECT_EQ(RowsOf(GetZPlane(v, -4)), (R8{{1, 2, 3}, {11, 12, 13}}));
  // A Y plane has one row per z and one column per x.
  EXPECT_EQ(RowsOf(GetYPlane(v, 1)), (R8{{11, 12, 13}, {111, 112, 113}}));
  // An X plane has one row per y and one column per z.
  EXPECT_EQ(RowsOf(GetXPlane(v, 2)), (R8{{3, 103}, {13, 113}}));
  EXPECT_EQ(RowsOf(GetXPlane(v, INT_MIN)), (R8{{1, 101}, {11, 111}}));
}

TEST(PlaneExtraction, ReducedZPlaneSamplesEveryFactthPixel) {
  Volume8 v;
  Resize(v, 5, 5, 1);
  for (int k = 0; k < 25; ++k) v.DT[k] = static_cast<unsigned char>(k);
  // With factor 2, the 5 x 5 plane becomes 5 / 2 = 2 pixels on each side, sampled at even x and y.
  EXPECT_EQ(RowsOf(GetZPlane(v, 0, 2)), (R8{{0, 2}, {10, 12}}));
  // A factor of 0 behaves like no reduction.
  EXPECT_EQ(RowsOf(GetZPlane(v, 0, 0)), RowsOf(GetZPlane(v, 0)));
  // A factor past the image still gives one pixel.
  EXPECT_EQ(RowsOf(GetZPlane(v, 0, 1000)), (R8{{0}}));
  Volume8 empty;
  Resize(empty, 0, 0, 0);
  // The reduced form still gives a 1-wide plane for an empty volume, while the plain Y plane of it
  // is 0 wide.
  EXPECT_EQ(GetZPlane(empty, 3, 2).W, 1);
  EXPECT_EQ(GetYPlane(empty, 3).W, 0);
}

TEST(Compose, SideBySideAndFourUp) {
  const Image8 a = Named(2, 2), b = Filled(1, 2, 200);
  Image8 duo = Filled(3, 2, 9), side = Filled(3, 2, 9);
  // Both forms place b to the right of a, so the output is 2 + 1 = 3 wide.
  EXPECT_TRUE(Duo(a, b, duo));
  EXPECT_TRUE(CoteACote(a, b, side));
  EXPECT_EQ(RowsOf(duo), (R8{{1, 2, 200}, {11, 12, 200}}));
  EXPECT_EQ(RowsOf(side), RowsOf(duo));

  Image8 four = Filled(4, 4, 9);
  // The quarters go in the order top-left, top-right, bottom-left, bottom-right.
  EXPECT_TRUE(Quatro(a, Filled(2, 2, 7), Filled(2, 2, 8), Filled(2, 2, 6), four));
  EXPECT_EQ(RowsOf(four), (R8{{1, 2, 7, 7}, {11, 12, 7, 7}, {8, 8, 6, 6}, {8, 8, 6, 6}}));
}

TEST(Compose, SizeMismatchDrawsNothing) {
  const Image8 a = Named(2, 2);
  Image8 r = Filled(3, 3, 9);
  // In each call one image or the output does not fit the others, and r keeps all its nines.
  EXPECT_FALSE(Duo(a, Filled(1, 2, 5), r));
  EXPECT_FALSE(CoteACote(a, Filled(2, 3, 5), r));
  EXPECT_FALSE(Quatro(a, a, a, Filled(1, 2, 5), r));
  EXPECT_EQ(RowsOf(r), RowsOf(Filled(3, 3, 9)));
}

TEST(Mix, BlendsWhereBothCoverAndKeepsTheRest) {
  Image8 wide, tall;
  Fill<unsigned char>(wide, {{100, 100, 100, 100}, {100, 100, 100, 100}});
  Fill<unsigned char>(tall, {{0, 51}, {0, 51}, {30, 30}, {30, 30}});
  Image8 r;
  // The result covers the union of the two images, 4 x 4. Where both cover, the weight 25 is the
  // percent taken from tall: 100 * 0.75 + 51 * 0.25 = 87.75, truncated to 87. Pixels covered by
  // one image keep that image's value, and pixels covered by neither are 0.
  EXPECT_TRUE(Mix(wide, tall, r, 25));
  EXPECT_EQ(RowsOf(r),
            (R8{{75, 87, 100, 100}, {75, 87, 100, 100}, {30, 30, 0, 0}, {30, 30, 0, 0}}));
  EXPECT_TRUE(Mix(wide, tall, r, 0));
  EXPECT_EQ(r(0, 1), 100);
  EXPECT_TRUE(Mix(wide, tall, r, 100));
  EXPECT_EQ(r(0, 1), 51);
  // Out of range: IMR untouched. In place: the result replaces an input.
  EXPECT_FALSE(Mix(wide, tall, r, 101));
  EXPECT_FALSE(Mix(wide, tall, r, -1));
  EXPECT_EQ(r(0, 1), 51);
  EXPECT_TRUE(Mix(wide, tall, wide, 100));
  EXPECT_EQ(RowsOf(wide), RowsOf(r));
}

TEST(Paralaxe, WarpsBetweenTheEdges) {
  const Image8 in = Named(4, 2);
  Image8 out;
  // When the edges match the image bounds, each form copies the image unchanged.
  EXPECT_TRUE(ParalaxeX(in, out, 0, 4, 0, 4));
  EXPECT_EQ(RowsOf(out), RowsOf(in));
  EXPECT_TRUE(ParalaxeY(in, out, 0, 2, 0, 2));
  EXPECT_EQ(RowsOf(out), RowsOf(in));
  EXPECT_TRUE(ParalaxeXY(in, out, 0, 4, 0, 4, 0, 2, 0, 2));
  EXPECT_EQ(RowsOf(out), RowsOf(in));
  // Coinciding top edges repeat source column x0; row 1 runs from 1 to 3:
  // columns 0 .. 3 sample ((x - 1) * 4) / 2 = -2, 0, 2, 4.
  EXPECT_TRUE(ParalaxeX(in, out, 2, 2, 0, 4));
  EXPECT_EQ(RowsOf(out), (R8{{3, 3, 3, 3}, {0, 11, 13, 0}}));
  // Squeezed to the left half: every second column, zero beyond.
  EXPECT_TRUE(ParalaxeX(in, out, 0, 2, 0, 2));
  // With the top edge running from 0 to 2, column x samples source column 2x. That gives columns 0
  // and 2 (values 1 and 3), then 4 and 6, which lie outside the input and read as 0.
  EXPECT_EQ(RowsOf(out), (R8{{1, 3, 0, 0}, {11, 13, 0, 0}}));
  // In place.
  Image8 same = in;
  EXPECT_TRUE(ParalaxeX(same, same, 0, 2, 0, 2));
  EXPECT_EQ(RowsOf(same), RowsOf(out));
}

TEST(Paralaxe, PointFormGivesTheSourceOfTheImageForm) {
  const Image8 in = Named(6, 5);
  Image8 out;
  const int xs[4] = {1, 5, -2, 7}, ys[4] = {0, 4, 1, 6};
  // The edges extend past the image, so some output pixels have no source. The point form must
  // report the same source the image form used, and 0 where that source falls outside.
  EXPECT_TRUE(ParalaxeXY(in, out, xs[0], xs[1], xs[2], xs[3], ys[0], ys[1], ys[2], ys[3]));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      int xf = -1, yf = -1;
      EXPECT_TRUE(
          ParalaxeXY(x, y, xf, yf, 6, 5, xs[0], xs[1], xs[2], xs[3], ys[0], ys[1], ys[2], ys[3]));
      const bool inside = xf >= 0 && xf < 6 && yf >= 0 && yf < 5;
      EXPECT_EQ(out(y, x), inside ? in(yf, xf) : 0) << x << "," << y;
    }
}

TEST(Extract, MapsTheQuadrilateralOntoTheOutput) {
  const Image8 in = Named(4, 4);
  Image8 out = Filled(4, 4, 9);
  // The corners go in the order top-left, top-right, bottom-left, bottom-right. Their (0, 0) to
  // (4, 4) bounds reproduce the image.
  EXPECT_TRUE(Extract(in, out, 0, 0, 4, 0, 0, 4, 4, 4));
  EXPECT_EQ(RowsOf(out), RowsOf(in));
  // Corners swapped left to right mirror the image; the sample at s = 0 is
  // column 4, outside the input.
  Image8 mirror = Filled(4, 1, 9);
  EXPECT_TRUE(Extract(in, mirror, 4, 0, 0, 0, 4, 1, 0, 1));
  EXPECT_EQ(RowsOf(mirror), (R8{{0, 4, 3, 2}}));
  Image8 none = Filled(3, 3, 9);
  // The quadrilateral lies wholly outside the input, so every pixel, including the prefilled
  // nines, becomes 0.
  EXPECT_TRUE(Extract(in, none, -10, -10, -5, -10, -10, -5, -5, -5));
  EXPECT_EQ(RowsOf(none), RowsOf(Filled(3, 3, 0)));
  // IPL interpolates a + (b - a) t: 2 + 4 * 0.25 = 3.
  EXPECT_DOUBLE_EQ(IPL(2.0, 6.0, 0.25), 3.0);
}

TEST(Geometry, HostileArgumentsStayInsideTheBuffers) {
  const int big = INT_MAX, small = INT_MIN;
  // Every pair of these values, including INT_MIN and INT_MAX, drives offsets, sizes and corners.
  // Any out-of-range index or overflow shows up under the sanitizers, while the results are
  // ignored.
  const std::vector<int> values = {small, -100000, -3, -1, 0, 1, 2, 7, 100000, big};
  const Image8 in = Named(3, 2);
  Image8 empty;
  Resize(empty, 0, 0);
  for (int a : values)
    for (int b : values) {
      Image8 out = Filled(4, 3, 9);
      Crop(in, out, a, b);
      MiseAEchelle(in, out, a, b, b, a, a, b, b, a, 64);
      MiseAEchelleWithoutInit(empty, out, a, b, a, b, 0, -1, 0, -1);
      // The output here is empty, so nothing may be written.
      MiseAEchelle(in, empty, a, b, a, b, a, b, a, b, 1);
      ZoomBlur(out, a, b, 3.0, 2);
      MotionBlur(out, a, b, 3);
      ParalaxeX(in, out, a, b, b, a);
      ParalaxeY(in, out, b, a, a, b);
      ParalaxeXY(in, out, a, b, a, b, b, a, b, a);
      int xf, yf;
      ParalaxeXY(a, b, xf, yf, a, b, a, b, b, a, a, a, b, b);
      Extract(in, out, a, b, b, a, a, a, b, b);
    }
  Image8 out = Filled(4, 3, 9);
  MiseAEchelleAspectRatio(empty, out);
  MiseAEchelleAspectRatio(in, empty);
  ZoomBlur(out, 1, 1, 1e300, 3);
  ZoomBlur(out, 1, 1, -1e300, 3);
  // The test passes as long as no call crashed or tripped a sanitizer.
  SUCCEED();
}

}  // namespace
}  // namespace strialis
