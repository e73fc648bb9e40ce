// Tests of real part, imaginary part, modulus and real-part range over flat
// and nested complex containers.
#include "containers/complex_parts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "containers/flat_literals.h"

namespace strialis {
namespace {

using testing::Fill;
using testing::Planes;
using testing::PlanesOf;
using testing::Rows;
using testing::RowsOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The input holds two 3-4-5 and 5-12-13 pairs, so the modulus checks come out as whole numbers.
// The output starts at 9 x 9, and each call gives it the input's 2 x 2 shape.
TEST(GetRe, FlatImagesSplitIntoPartsAndModulus) {
  F2DTModel<CompX> in;
  Fill<CompX>(in, {{CompX(3, 4), CompX(-1.5, 0)}, {CompX(0, -2), CompX(-5, 12)}});
  // The 9 x 9 start differs from the input on purpose: the row comparisons only pass if each call
  // takes its size from the input.
  F2DTModel<double> out(9, 9);
  EXPECT_TRUE(GetRe(in, out));
  EXPECT_EQ(RowsOf(out), (Rows<double>{{3, -1.5}, {0, -5}}));
  EXPECT_TRUE(GetIm(in, out));
  EXPECT_EQ(RowsOf(out), (Rows<double>{{4, 0}, {-2, 12}}));
  EXPECT_TRUE(GetMod(in, out));
  EXPECT_EQ(RowsOf(out), (Rows<double>{{5, 1.5}, {2, 13}}));
  // Wstride is in bytes. Two double columns of 8 bytes each give 16, so the reshaped rows carry no
  // padding.
  EXPECT_EQ(out.Wstride, 16);
}

TEST(GetRe, FlatVolumesSplitIntoPartsAndModulus) {
  F3DTModel<CompX> in;
  // There are two planes of one voxel each. The second voxel, (-6, -8), has modulus 10.
  Fill<CompX>(in, {{{CompX(3, 4)}}, {{CompX(-6, -8)}}});
  F3DTModel<double> out;
  EXPECT_TRUE(GetRe(in, out));
  EXPECT_EQ(PlanesOf(out), (Planes<double>{{{3}}, {{-6}}}));
  EXPECT_TRUE(GetIm(in, out));
  EXPECT_EQ(PlanesOf(out), (Planes<double>{{{4}}, {{-8}}}));
  EXPECT_TRUE(GetMod(in, out));
  EXPECT_EQ(PlanesOf(out), (Planes<double>{{{5}}, {{10}}}));
}

TEST(GetRe, NestedGridsSplitIntoPartsAndModulus) {
  const VCX v = {CompX(3, -4), CompX(0.5, 2)};
  EXPECT_EQ(GetRe(v), (VD{3, 0.5}));
  EXPECT_EQ(GetIm(v), (VD{-4, 2}));
  // The modulus of (0.5, 2) is sqrt(0.25 + 4) = sqrt(4.25).
  EXPECT_EQ(GetMod(v), (VD{5, std::sqrt(4.25)}));
  EXPECT_EQ(GetMod(VCX{}), VD{});

  const V2CX g = {{CompX(1, 1)}, {CompX(-8, 6)}};
  EXPECT_EQ(GetRe(g), (V2D{{1}, {-8}}));
  EXPECT_EQ(GetIm(g), (V2D{{1}, {6}}));
  EXPECT_EQ(GetMod(g), (V2D{{std::sqrt(2.0)}, {10}}));
  // Rows that are all empty come back as a grid with no rows at all, not as two empty rows.
  EXPECT_EQ(GetRe(V2CX{{}, {}}), V2D{});
  // Here the second row is shorter than the first, and this ragged grid yields an empty result.
  EXPECT_EQ(GetIm(V2CX{{CompX(1, 2)}, {}}), V2D{});
}

TEST(GetMinMaxCompX, RangeOfRealPartsOnly) {
  struct Row {
    std::string name;
    Rows<CompX> input;
    double vmin, vmax;
  };
  // In the NaN case each row has one column, so the range spans rows. An empty image reports
  // DBL_MAX as its minimum and -DBL_MAX as its maximum, so a caller can recognise "no data" by
  // vmin > vmax.
  const Row rows[] = {
      {"ImaginaryPartsIgnored", {{CompX(1, 100), CompX(-2, 0), CompX(3, -50)}}, -2, 3},
      {"NaNRealPartSkipped", {{CompX(kNaN, 0)}, {CompX(7, 0)}, {CompX(kNaN, 0)}}, 7, 7},
      {"Empty", {}, DBL_MAX, -DBL_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    F2DTModel<CompX> in;
    Fill(in, r.input);
    // The bounds start at 0. In the Empty case they still end as DBL_MAX and -DBL_MAX, which shows
    // both bounds are written even when there are no elements.
    double vmin = 0, vmax = 0;
    EXPECT_TRUE(GetMinMaxCompX(in, vmin, vmax));
    EXPECT_EQ(vmin, r.vmin);
    EXPECT_EQ(vmax, r.vmax);
  }
  F3DTModel<CompX> v;
  // The second plane's real part -4 sets the minimum, and its imaginary part 9 plays no part.
  Fill<CompX>(v, {{{CompX(1, 0)}}, {{CompX(-4, 9)}}});
  double vmin = 0, vmax = 0;
  EXPECT_TRUE(GetMinMaxCompX(v, vmin, vmax));
  EXPECT_EQ(vmin, -4);
  EXPECT_EQ(vmax, 1);
}

}  // namespace
}  // namespace strialis
