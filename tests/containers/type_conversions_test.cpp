// Tests of the flat element-type conversions: rounding, saturation, the
// min-max stretch in double and single precision, and the normalisations.
#include "containers/type_conversions.h"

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
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// One named table row: S is the source element type, D the destination type, and expected holds
// the exact rows the converted image must contain.
template <typename S, typename D>
struct Case {
  std::string name;
  Rows<S> input;
  Rows<D> expected;
};

template <typename S, typename D, typename F>
void RunCases(const std::vector<Case<S, D>>& cases, F convert) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    F2DTModel<S> in;
    Fill(in, c.input);
    F2DTModel<D> out;
    EXPECT_TRUE(convert(in, out));
    EXPECT_EQ(RowsOf(out), c.expected);
    EXPECT_EQ(out.Wstride, out.W * static_cast<int>(sizeof(D)));
  }
}

// The integer stretch maps min to 0 and max to 255 with the scale 255 / (max - min) and then
// truncates. In NegativeRange the span is 5 and the scale 51, so -8 (2 above the minimum) gives
// 102 and -6 gives 204. In HalfwayTruncates, 5 * 25.5 = 127.5 drops to 127.
TEST(F2ItoF2UC, StretchesTheDataRangeWithTruncation) {
  RunCases<int, unsigned char>(
      {
          {"HalfwayTruncates", {{0, 5, 10}}, {{0, 127, 255}}},
          // 25 * (255 / 25) computes to just below 255.
          {"MaximumCanLandOn254", {{0}, {25}}, {{0}, {254}}},
          {"ConstantGivesZeros", {{42, 42}, {42, 42}}, {{0, 0}, {0, 0}}},
          {"SinglePixel", {{-7}}, {{0}}},
          {"NegativeRange", {{-10, -5}, {-8, -6}}, {{0, 255}, {102, 204}}},
          {"FullIntRange", {{kIntMin, 0, kIntMax}}, {{0, 127, 255}}},
      },
      F2ItoF2UC);
}

// NaN elements are left out of the minimum and maximum and come out as 0. In the mixed row the
// range is 0..10, so 5 gives 127.5, which truncates to 127. A constant image has no span and
// yields zeros.
TEST(F2DtoF2UC, StretchesTheDataRangeWithTruncation) {
  RunCases<double, unsigned char>(
      {
          {"DoubleScaleReaches255", {{0.0, 7.0}}, {{0, 255}}},
          {"ProductAbove255Stays255", {{0.0}, {1.1}}, {{0}, {255}}},
          {"NegativeRange", {{-10.0, -5.0}}, {{0, 255}}},
          {"ConstantGivesZeros", {{42.0}, {42.0}, {42.0}}, {{0}, {0}, {0}}},
          {"NaNTakesNoPartAndGivesZero", {{kNaN, 0.0, 10.0, 5.0}}, {{0, 0, 255, 127}}},
          {"OnlyNaNGivesZeros", {{kNaN, kNaN}}, {{0, 0}}},
          // max - min overflows to infinity; the stretch still spans 0..255.
          {"SpanBeyondDoubleRange", {{-1e308, 0.0, 1e308}}, {{0, 127, 255}}},
          // 255 / range overflows to infinity for a subnormal-sized range.
          {"SubnormalRange", {{0.0, 1e-310, 2e-310}}, {{0, 127, 255}}},
          {"EmptyRows", {{}, {}}, {{}, {}}},
      },
      F2DtoF2UC);
}

// The same stretch applies to float sources. In the NaN row the range is 2..4, so 2 maps to 0, 4
// to 255 and NaN to 0.
TEST(F2FtoF2UC, KeepsTheScaleInSinglePrecision) {
  RunCases<float, unsigned char>(
      {
          // 255/7 rounded to a float, times 7, is 254.99998856: the maximum
          // becomes 254, where the double source above gives 255.
          {"SingleScaleLosesTheTop", {{0.0f, 7.0f}}, {{0, 254}}},
          {"HalfwayTruncates", {{0.0f, 5.0f, 10.0f}}, {{0, 127, 255}}},
          {"ConstantGivesZeros", {{42.0f, 42.0f}}, {{0, 0}}},
          {"NaNTakesNoPart", {{std::nanf(""), 2.0f, 4.0f}}, {{0, 0, 255}}},
          // 255 / 2.8e-45 is beyond the float range: the scale stays in double.
          {"SubnormalRange", {{0.0f, 0x1p-149f, 0x1p-148f}}, {{0, 127, 255}}},
      },
      F2FtoF2UC);
}

// The range is taken over all planes together. Here 0..25 gives the scale 10.2, so 5 becomes 51
// and 10 becomes 102, even though 25 sits in another plane.
TEST(F3ItoF3UC, VolumesStretchOverAllPlanes) {
  F3DTModel<int> in;
  Fill<int>(in, {{{0, 5}}, {{10, 25}}});
  F3DTModel<unsigned char> out;
  EXPECT_TRUE(F3ItoF3UC(in, out));
  EXPECT_EQ(PlanesOf(out), (Planes<unsigned char>{{{0, 51}}, {{102, 254}}}));
  EXPECT_EQ(out.W, 2);
  EXPECT_EQ(out.H, 1);
  EXPECT_EQ(out.Z, 2);

  // The same data held as float and as double shows the single-precision scale landing on 254
  // where the double one reaches 255.
  F3DTModel<float> f;
  Fill<float>(f, {{{7.0f}}, {{0.0f}}});
  F3DTModel<double> d;
  Fill<double>(d, {{{7.0}}, {{0.0}}});
  EXPECT_TRUE(F3FtoF3UC(f, out));
  EXPECT_EQ(PlanesOf(out), (Planes<unsigned char>{{{254}}, {{0}}}));
  EXPECT_TRUE(F3DtoF3UC(d, out));
  EXPECT_EQ(PlanesOf(out), (Planes<unsigned char>{{{255}}, {{0}}}));
}

// The range -1..3 has span 4 and scale 63.75, so 1 gives 127.5, truncated to 127, and 0 gives
// 63.75, truncated to 63.
TEST(FDtoFUC, StretchesAVector) {
  FDTModel<double> in(4);
  const double values[] = {-1.0, 1.0, 0.0, 3.0};
  for (int i = 0; i < 4; ++i) in(i) = values[i];
  FDTModel<unsigned char> out;
  EXPECT_TRUE(FDtoFUC(in, out));
  ASSERT_EQ(out.W, 4);
  const unsigned char expected[] = {0, 127, 63, 255};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out(i), expected[i]) << i;
}

// Values beyond the int range, and both infinities, clamp to the int bounds. In-range values
// truncate toward zero, so 2.7 gives 2 and -2.7 gives -2, while NaN and -0.0 both give 0.
TEST(SaturateToInt, DoubleSourcesSaturateThenTruncate) {
  RunCases<double, int>(
      {
          {"FarOutsideAndFractions", {{1e10, -1e10, 2.7, -2.7}}, {{kIntMax, kIntMin, 2, -2}}},
          {"FractionsPastTheBounds", {{2147483647.9}, {-2147483648.9}}, {{kIntMax}, {kIntMin}}},
          {"Infinities", {{kInf, -kInf}}, {{kIntMax, kIntMin}}},
          {"NaNGivesZero", {{kNaN}}, {{0}}},
          {"NegativeZero", {{-0.0}}, {{0}}},
      },
      F2DtoF2I);
}

TEST(SaturateToInt, FloatSourcesCompareTheBoundsInDouble) {
  // 2147483520 is 2^31 - 128, the largest float below 2^31 because floats there are 128 apart, and
  // it must pass through unchanged.
  RunCases<float, int>(
      {
          {"FarAbove", {{3e9f}}, {{kIntMax}}},
          // 2^31 as a float equals the int bound converted to float; it must
          // still saturate rather than overflow the conversion.
          {"ExactlyTwoToThe31", {{2147483648.0f, -2147483648.0f}}, {{kIntMax, kIntMin}}},
          {"LargestFloatBelowTheBound", {{2147483520.0f}}, {{2147483520}}},
          {"Fractions", {{3.9f, -3.9f}}, {{3, -3}}},
      },
      F2FtoF2I);
}

// The volume forms clamp and truncate the same way, and -0.5f truncates toward zero to 0.
TEST(SaturateToInt, VolumesBehaveAlike) {
  F3DTModel<double> d;
  Fill<double>(d, {{{1e10, -1e10}}, {{2.7, -2.7}}});
  F3DTModel<int> out;
  EXPECT_TRUE(F3DtoF3I(d, out));
  EXPECT_EQ(PlanesOf(out), (Planes<int>{{{kIntMax, kIntMin}}, {{2, -2}}}));
  F3DTModel<float> f;
  Fill<float>(f, {{{3e9f}, {-0.5f}}});
  EXPECT_TRUE(F3FtoF3I(f, out));
  EXPECT_EQ(PlanesOf(out), (Planes<int>{{{kIntMax}, {0}}}));
}

// Finite values beyond the float range and both infinities are held at plus or minus FLT_MAX
// instead of becoming infinite. In-range values round to nearest, and values too small for a float
// become 0.
TEST(DoubletoFloat, RoundsToNearestAndHoldsOverflowAtTheLargestFloat) {
  struct Row {
    std::string name;
    double in;
    float expected;
  };
  const Row rows[] = {
      {"Huge", 1e300, FLT_MAX},
      {"HugeNegative", -1e300, -FLT_MAX},
      {"Infinity", kInf, FLT_MAX},
      {"NegativeInfinity", -kInf, -FLT_MAX},
      // Between FLT_MAX and the point where rounding would reach infinity.
      {"JustAboveLargestFloat", 3.4028235e38, FLT_MAX},
      {"LargestFloat", 3.4028234663852886e+38, FLT_MAX},
      {"Tenth", 0.1, 0.1f},
      {"UnderflowsToZero", 1e-50, 0.0f},
      {"IntegerAboveTwoToThe24", 16777217.0, 16777216.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DoubletoFloat(r.in), r.expected);
  }
  // Comparing the float result with a double shows that the largest float comes back exactly, not
  // as a neighbour.
  EXPECT_EQ(DoubletoFloat(3.4028234663852886e+38), 3.4028234663852886e+38);
  // Widening the result again shows that 0.1 really was rounded to a float.
  EXPECT_NE(static_cast<double>(DoubletoFloat(0.1)), 0.1);
  // NaN stays NaN and -0.0 keeps its sign, so the clamp leaves both alone.
  EXPECT_TRUE(std::isnan(DoubletoFloat(kNaN)));
  EXPECT_TRUE(std::signbit(DoubletoFloat(-0.0)));
}

TEST(DoubletoFloat, AppliesToEveryElementOfImagesAndVolumes) {
  RunCases<double, float>(
      {{"Mixed", {{1e300, 0.1}, {-kInf, 2.5}}, {{FLT_MAX, 0.1f}, {-FLT_MAX, 2.5f}}}}, F2DtoF2F);
  F3DTModel<double> d;
  Fill<double>(d, {{{-1e300}}, {{0.1}}});
  F3DTModel<float> f;
  EXPECT_TRUE(F3DtoF3F(d, f));
  EXPECT_EQ(PlanesOf(f), (Planes<float>{{{-FLT_MAX}}, {{0.1f}}}));
}

// Widening from bytes, ints and floats keeps every value exact, except int to float, where kIntMax
// rounds up to 2^31 = 2147483648.
TEST(Widen, KeepsValuesExactlyOrRoundsIntToNearestFloat) {
  RunCases<unsigned char, int>({{"Bytes", {{0, 255}}, {{0, 255}}}}, F2UCToF2I);
  RunCases<unsigned char, float>({{"Bytes", {{0}, {255}}, {{0.0f}, {255.0f}}}}, F2UCtoF2F);
  RunCases<unsigned char, double>({{"Bytes", {{17}}, {{17.0}}}}, F2UCToF2D);
  RunCases<int, double>({{"Ints", {{kIntMin, 16777217}}, {{-2147483648.0, 16777217.0}}}}, F2ItoF2D);
  // 16777217 has no float: it rounds to the even neighbour 16777216.
  RunCases<int, float>({{"Ints", {{16777217, kIntMax}}, {{16777216.0f, 2147483648.0f}}}}, F2ItoF2F);
  RunCases<float, double>({{"Floats", {{0.1f}}, {{static_cast<double>(0.1f)}}}}, F2FtoF2D);

  F3DTModel<unsigned char> uc;
  Fill<unsigned char>(uc, {{{1, 2}}, {{3, 255}}});
  F3DTModel<int> i;
  F3DTModel<float> f;
  F3DTModel<double> d;
  EXPECT_TRUE(F3UCToF3I(uc, i));
  EXPECT_EQ(PlanesOf(i), (Planes<int>{{{1, 2}}, {{3, 255}}}));
  EXPECT_TRUE(F3UCtoF3F(uc, f));
  EXPECT_EQ(PlanesOf(f), (Planes<float>{{{1, 2}}, {{3, 255}}}));
  EXPECT_TRUE(F3UCToF3D(uc, d));
  EXPECT_EQ(PlanesOf(d), (Planes<double>{{{1, 2}}, {{3, 255}}}));
  EXPECT_TRUE(F3ItoF3F(i, f));
  EXPECT_EQ(PlanesOf(f), (Planes<float>{{{1, 2}}, {{3, 255}}}));
  EXPECT_TRUE(F3ItoF3D(i, d));
  EXPECT_EQ(PlanesOf(d), (Planes<double>{{{1, 2}}, {{3, 255}}}));
  // Refilling f with a single element shows that the float-to-double volume form rebuilds d from
  // the new source, and d(0) is the widened value.
  Fill<float>(f, {{{0.1f}}});
  EXPECT_TRUE(F3FtoF3D(f, d));
  EXPECT_EQ(d(0), static_cast<double>(0.1f));
}

// Each real element becomes Re, with Im set to 0. The shape follows the source (1 by 2 here), and
// volume elements are addressed linearly, so vc(1) lies in the second plane.
TEST(ToComplex, PairsEachValueWithZero) {
  F2DTModel<unsigned char> uc;
  Fill<unsigned char>(uc, {{3}, {250}});
  F2DTModel<CompX> cx;
  EXPECT_TRUE(F2UCToF2CX(uc, cx));
  ASSERT_EQ(cx.W, 1);
  ASSERT_EQ(cx.H, 2);
  EXPECT_EQ(cx(1).Re, 250.0);
  EXPECT_EQ(cx(1).Im, 0.0);

  // Reusing cx shows that its shape becomes the new source's 2 by 1.
  F2DTModel<double> d;
  Fill<double>(d, {{-1.5, 2.25}});
  EXPECT_TRUE(F2DToF2CX(d, cx));
  ASSERT_EQ(cx.W, 2);
  EXPECT_EQ(cx(0).Re, -1.5);
  EXPECT_EQ(cx(1).Re, 2.25);
  EXPECT_EQ(cx(1).Im, 0.0);

  F3DTModel<unsigned char> v;
  Fill<unsigned char>(v, {{{9}}, {{8}}});
  F3DTModel<CompX> vc;
  EXPECT_TRUE(F3UCToF3CX(v, vc));
  ASSERT_EQ(vc.Z, 2);
  EXPECT_EQ(vc(1).Re, 8.0);
  EXPECT_EQ(vc(1).Im, 0.0);
}

// A destination made 7 by 9 is reshaped to the source's 3 by 1, with a stride of 3 * 4 = 12 bytes.
// A zero-width volume still converts, returning true and keeping H 4 and Z 2.
TEST(Conversions, ReplaceTheDestinationShape) {
  F2DTModel<double> in;
  Fill<double>(in, {{1.0, 2.0, 3.0}});
  F2DTModel<int> out(7, 9);
  EXPECT_TRUE(F2DtoF2I(in, out));
  EXPECT_EQ(out.W, 3);
  EXPECT_EQ(out.H, 1);
  EXPECT_EQ(out.Wstride, 12);

  F3DTModel<int> vin;
  Resize(vin, 0, 4, 2);
  F3DTModel<unsigned char> vout;
  EXPECT_TRUE(F3ItoF3UC(vin, vout));
  EXPECT_EQ(vout.W, 0);
  EXPECT_EQ(vout.H, 4);
  EXPECT_EQ(vout.Z, 2);
}

// On success each value becomes (v - min) / (max - min), so in Stretches 4 gives (4 - 2) / 4 =
// 0.5. Every refusal returns false and leaves the data untouched: no span, an infinite element, a
// span that overflows a double, or no elements at all.
TEST(NormEntre0et1, StretchesToUnitRangeOrRefuses) {
  struct Row {
    std::string name;
    Rows<double> input;
    bool ok;
    Rows<double> expected;
  };
  const Row rows[] = {
      {"Stretches", {{2.0, 4.0, 6.0}}, true, {{0.0, 0.5, 1.0}}},
      // 3 * (1 / 5) would give 0.6000000000000001.
      {"DividesPerElement", {{0.0}, {3.0}, {5.0}}, true, {{0.0}, {0.6}, {1.0}}},
      {"ConstantRefused", {{5.0, 5.0}}, false, {{5.0, 5.0}}},
      {"SinglePixelRefused", {{5.0}}, false, {{5.0}}},
      {"InfiniteElementRefused", {{kInf, 1.0}}, false, {{kInf, 1.0}}},
      {"SpanBeyondDoubleRangeRefused", {{-1e308, 1e308}}, false, {{-1e308, 1e308}}},
      {"EmptyRefused", {{}, {}}, false, {{}, {}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    F2DTModel<double> m;
    Fill(m, r.input);
    EXPECT_EQ(NormEntre0et1(m), r.ok);
    EXPECT_EQ(RowsOf(m), r.expected);
  }
}

// NaN elements stay NaN and take no part in finding the range 1..3.
TEST(NormEntre0et1, NaNTakesNoPartInTheRange) {
  F2DTModel<double> m;
  Fill<double>(m, {{kNaN, 1.0, 3.0}});
  EXPECT_TRUE(NormEntre0et1(m));
  EXPECT_TRUE(std::isnan(m(0)));
  EXPECT_EQ(m(1), 0.0);
  EXPECT_EQ(m(2), 1.0);
}

// The mean is subtracted from every element, so 1, 2, 3, 6 with mean 3 become -2, -1, 0, 3.
TEST(CorrMoy, SubtractsTheMeanSummedInBufferOrder) {
  struct Row {
    std::string name;
    Rows<double> input;
    Rows<double> expected;
  };
  const Row rows[] = {
      {"Simple", {{1.0, 2.0}, {3.0, 6.0}}, {{-2.0, -1.0}, {0.0, 3.0}}},
      {"SinglePixel", {{4.5}}, {{0.0}}},
      // Left to right the sum is 1 (1e16 + 1 rounds back to 1e16); summed in
      // pairs it would be 0. The mean is 0.25.
      {"OrderMatters", {{1e16, 1.0, -1e16, 1.0}}, {{1e16, 0.75, -1e16, 0.75}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    F2DTModel<double> m;
    Fill(m, r.input);
    EXPECT_TRUE(CorrMoy(m));
    EXPECT_EQ(RowsOf(m), r.expected);
  }
  // An image 3 wide and 0 high has no elements, hence no mean, and is refused.
  F2DTModel<double> empty;
  Resize(empty, 3, 0);
  EXPECT_FALSE(CorrMoy(empty));
}

}  // namespace
}  // namespace strialis
