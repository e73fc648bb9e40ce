// Tests of the nested-grid conversions: element types, pairing, the four
// stretch forms and how empty or malformed grids come out.
#include "containers/grid_conversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "containers/type_conversions.h"

namespace strialis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// CompX has no equality; grids of it are compared as (Re, Im) pairs.
using ReIm = std::pair<double, double>;
// The three overloads flatten 1-, 2- and 3-level grids into nested (Re, Im) pairs while keeping
// their shape. EXPECT_EQ then compares both the shape and every part exactly.
std::vector<ReIm> P(const VCX& v) {
  std::vector<ReIm> r;
  for (const CompX& c : v) r.emplace_back(c.Re, c.Im);
  return r;
}
std::vector<std::vector<ReIm>> P(const V2CX& g) {
  std::vector<std::vector<ReIm>> r;
  for (const VCX& row : g) r.push_back(P(row));
  return r;
}
std::vector<std::vector<std::vector<ReIm>>> P(const V3CX& v) {
  std::vector<std::vector<std::vector<ReIm>>> r;
  for (const V2CX& plane : v) r.push_back(P(plane));
  return r;
}

// Two VDs are subtracted element by element only when they have the same length. Any other case
// yields a copy of the left operand, which is why an empty left side stays empty.
TEST(VDDifference, SubtractsOnlyVectorsOfEqualLength) {
  struct Row {
    std::string name;
    VD a, b, expected;
  };
  const Row rows[] = {
      {"EqualLengths", {5, 7, 9}, {1, 2, 3}, {4, 5, 6}},
      {"ShorterRightCopiesLeft", {5, 7, 9}, {1, 2}, {5, 7, 9}},
      {"EmptyRightCopiesLeft", {5, 7}, {}, {5, 7}},
      {"EmptyLeft", {}, {1}, {}},
      {"Single", {0.5}, {2}, {-1.5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.a - r.b, r.expected);
  }
}

TEST(VectorConversions, WidenPairAndStretch) {
  // INT_MAX widens to double exactly, so the comparison needs no tolerance.
  EXPECT_EQ(ToVD(VI{-3, 7, INT_MAX}), (VD{-3.0, 7.0, 2147483647.0}));
  EXPECT_EQ(ToVD(VUC{0, 255}), (VD{0.0, 255.0}));
  EXPECT_EQ(ToVD(VI{}), VD{});
  // With one argument, each imaginary part is 0. With two vectors, elements are paired by index,
  // and lengths that differ give an empty result.
  EXPECT_EQ(P(ToVCX(VD{1.5, -2})), P((VCX{CompX(1.5, 0), CompX(-2, 0)})));
  EXPECT_EQ(P(ToVCX(VD{1, 2}, VD{3, 4})), P((VCX{CompX(1, 3), CompX(2, 4)})));
  EXPECT_EQ(P(ToVCX(VD{1, 2}, VD{3})), P(VCX{}));
  EXPECT_EQ(P(ToVCX(VD{}, VD{})), P(VCX{}));
  // The range here is 0..1.1. The maximum lands on 254 rather than 255, and 0.55, half the span,
  // lands on 127. A constant vector maps to all zeros.
  EXPECT_EQ(ToVUC(VD{0.0, 1.1, 0.55}), (VUC{0, 254, 127}));
  EXPECT_EQ(ToVUC(VD{4.0, 4.0}), (VUC{0, 0}));
  EXPECT_EQ(ToVUC(VD{}), VUC{});
}

// Multiply-then-divide against the flat conversions' precomputed scale: the
// same data can land one grey level apart.
TEST(ToV2UC, DoubleFormMultipliesThenDivides) {
  struct Row {
    std::string name;
    V2D input;
    V2UC expected;
  };
  // In NegativeRange the range is -10..-5, so -7.5 maps to 127. In the NaN case the range is taken
  // from 2 and 4 only, and the NaN itself becomes 0. Three empty rows come back as three empty
  // rows, while ragged rows give an empty grid.
  const Row rows[] = {
      {"MaximumLandsOn254", {{0.0, 1.1}}, {{0, 254}}},
      {"NegativeRange", {{-10.0}, {-5.0}, {-7.5}}, {{0}, {255}, {127}}},
      {"ConstantGivesZeros", {{3.0, 3.0}, {3.0, 3.0}}, {{0, 0}, {0, 0}}},
      {"SinglePixel", {{8.0}}, {{0}}},
      {"NaNTakesNoPartAndGivesZero", {{kNaN, 2.0, 4.0}}, {{0, 0, 255}}},
      // (v - min) * 255 overflows; the stretch still spans 0..255.
      {"SpanBeyondDoubleRange", {{-1e308, 0.0, 1e308}}, {{0, 127, 255}}},
      {"EmptyRowsKeepTheirCount", {{}, {}, {}}, {{}, {}, {}}},
      {"NoRows", {}, {}},
      {"RaggedRowsRefused", {{1.0, 2.0}, {3.0}}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToV2UC(r.input), r.expected);
  }

  // flat(2, 1) has W = 2 and H = 1, so linear index 1 is the 1.1 pixel. The same data that gave
  // 254 in the nested form gives 255 here.
  F2DTModel<double> flat(2, 1);
  flat(0) = 0.0;
  flat(1) = 1.1;
  F2DTModel<unsigned char> bytes;
  F2DtoF2UC(flat, bytes);
  EXPECT_EQ(bytes(1), 255);
}

// For Thirds, 5 of 0..10 scales to 5 * 255 / 10 = 127.5, which truncates to 127. FullIntRange
// needs an intermediate value wider than int to reach 127 and 255.
TEST(ToV2UC, IntegerFormUsesTruncatingDivision) {
  struct Row {
    std::string name;
    V2I input;
    V2UC expected;
  };
  const Row rows[] = {
      {"Thirds", {{0, 5, 10}}, {{0, 127, 255}}},
      {"ConstantGivesZeros", {{3, 3, 3}}, {{0, 0, 0}}},
      {"Column", {{-4}, {0}, {4}}, {{0}, {127}, {255}}},
      // 255 * (max - min) is far beyond 32 bits here.
      {"FullIntRange", {{INT_MIN, 0, INT_MAX}}, {{0, 127, 255}}},
      {"EmptyRowsKeepTheirCount", {{}, {}}, {{}, {}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToV2UC(r.input), r.expected);
  }
}

TEST(ToV2UCwithMask, RangeFromMaskedElementsAppliedEverywhere) {
  struct Row {
    std::string name;
    V2I input;
    V2UC mask;
    V2UC expected;
  };
  // Only elements whose mask is nonzero fix the range; a mask value of 7 counts just like 1. In
  // AboveRangeClampsTo255 the masked values 10 and 20 give the range 10..20, so 30 clamps to 255
  // and 15 maps to 127. A mask larger than the input is accepted, but a mask that is shorter or
  // has fewer rows gives an empty grid.
  const Row rows[] = {
      {"BelowRangeClampsToZero", {{0, 10, 20}}, {{0, 1, 1}}, {{0, 0, 255}}},
      {"AboveRangeClampsTo255", {{30, 10}, {20, 15}}, {{0, 7}, {1, 0}}, {{255, 0}, {255, 127}}},
      {"NoMaskedElementGivesZeros", {{1, 2, 3}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"ConstantMaskedRangeGivesZeros", {{5, 9}}, {{1, 0}}, {{0, 0}}},
      {"LargerMaskIsFine", {{0, 4}}, {{1, 1, 1}, {1, 1, 1}}, {{0, 255}}},
      {"MaskWithFewerRowsRefused", {{0}, {4}}, {{1}}, {}},
      {"MaskWithShortRowRefused", {{0, 4}}, {{1}}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToV2UCwithMask(r.input, r.mask), r.expected);
  }
}

TEST(ToV2UCNoNormalization, ClampsAndTruncates) {
  // No range is computed. Each value is clamped to 0..255 and its fraction dropped: 12.9 becomes
  // 12, 255.9 becomes 255, -0.5 becomes 0, and NaN becomes 0.
  const V2D in = {{-3.0, 12.9, 300.0}, {255.9, kNaN, -0.5}};
  const V2UC expected = {{0, 12, 255}, {255, 0, 0}};
  EXPECT_EQ(ToV2UC_no_normalization(in), expected);
  EXPECT_EQ(ToV2UC_no_normalization(V2D{{}, {}}), (V2UC{{}, {}}));
}

TEST(Rescale, StretchesBytesInIntegerArithmetic) {
  // For the range 100..200, the value 150 maps to 50 * 255 / 100 = 127.5, which truncates to 127.
  // The volume's range 10..40 maps 20 to 85 and 30 to 170.
  EXPECT_EQ(Rescale(V2UC{{100, 150, 200}}), (V2UC{{0, 127, 255}}));
  EXPECT_EQ(Rescale(V2UC{{9}, {9}}), (V2UC{{0}, {0}}));
  EXPECT_EQ(Rescale(V2UC{}), V2UC{});
  const V3UC volume = {{{10, 20}}, {{30, 40}}};
  EXPECT_EQ(Rescale(volume), (V3UC{{{0, 85}}, {{170, 255}}}));
  EXPECT_EQ(Rescale(V3UC{{{7}}, {{7}}}), (V3UC{{{0}}, {{0}}}));
}

TEST(ToV3UC, ConstantDoubleVolumeIsEmptyWhileIntVolumeGivesZeros) {
  // Three double volumes come back with no planes at all: a constant one, one that is all NaN, and
  // one whose rows have no columns. The int forms instead give zeros and keep their empty rows.
  EXPECT_EQ(ToV3UC(V3D{{{2.5, 2.5}}, {{2.5, 2.5}}}), V3UC{});
  EXPECT_EQ(ToV3UC(V3D{{{kNaN}}}), V3UC{});
  EXPECT_EQ(ToV3UC(V3D{{{}, {}}}), V3UC{});
  EXPECT_EQ(ToV3UC(V3I{{{2, 2}}, {{2, 2}}}), (V3UC{{{0, 0}}, {{0, 0}}}));
  EXPECT_EQ(ToV3UC(V3I{{{}, {}}}), (V3UC{{{}, {}}}));
}

TEST(ToV3UC, StretchesOverAllPlanes) {
  // The range is taken over both planes. The NaN voxel becomes 0, and 1.1 lands on 254 as in the
  // 2-D double form.
  EXPECT_EQ(ToV3UC(V3D{{{0.0}, {1.1}}, {{0.55}, {kNaN}}}), (V3UC{{{0}, {254}}, {{127}, {0}}}));
  EXPECT_EQ(ToV3UC(V3I{{{0, 5}}, {{10, 10}}}), (V3UC{{{0, 127}}, {{255, 255}}}));
  // A plane with fewer rows than the first is malformed.
  EXPECT_EQ(ToV3UC(V3I{{{1}, {2}}, {{3}}}), V3UC{});
  EXPECT_EQ(ToV3UC(V3D{{{1.0, 2.0}}, {{3.0}}}), V3UC{});
}

TEST(ElementConversions, WidenEveryElement) {
  const V2UC bytes = {{0, 7}, {200, 255}};
  EXPECT_EQ(ToV2I(bytes), (V2I{{0, 7}, {200, 255}}));
  EXPECT_EQ(ToV2D(bytes), (V2D{{0, 7}, {200, 255}}));
  // INT_MIN also converts to double exactly.
  EXPECT_EQ(ToV2D(V2I{{INT_MIN}, {-1}}), (V2D{{-2147483648.0}, {-1.0}}));
  EXPECT_EQ(P(ToV2CX(V2UC{{3, 4}})), P((V2CX{{CompX(3, 0), CompX(4, 0)}})));
  EXPECT_EQ(P(ToV2CX(V2D{{-0.5}})), P((V2CX{{CompX(-0.5, 0)}})));
  const V3UC volume = {{{1}, {2}}, {{3}, {4}}};
  EXPECT_EQ(ToV3I(volume), (V3I{{{1}, {2}}, {{3}, {4}}}));
  EXPECT_EQ(ToV3D(volume), (V3D{{{1}, {2}}, {{3}, {4}}}));
  EXPECT_EQ(P(ToV3CX(volume)),
            P((V3CX{{{CompX(1, 0)}, {CompX(2, 0)}}, {{CompX(3, 0)}, {CompX(4, 0)}}})));
  EXPECT_EQ(P(ToV3CX(V3D{{{1.5, -1}}})), P((V3CX{{{CompX(1.5, 0), CompX(-1, 0)}}})));
}

// Unlike the stretches, the element conversions drop a grid without columns
// entirely, and refuse a row shorter than the first.
TEST(ElementConversions, EmptyOrMalformedSourceGivesEmptyGrid) {
  EXPECT_EQ(ToV2I(V2UC{{}, {}}), V2I{});
  EXPECT_EQ(ToV2D(V2I{}), V2D{});
  EXPECT_EQ(ToV2D(V2UC{{1, 2}, {3}}), V2D{});
  EXPECT_EQ(ToV3D(V3UC{{}, {}}), V3D{});
  EXPECT_EQ(ToV3I(V3UC{{{}}}), V3I{});
  EXPECT_EQ(P(ToV3CX(V3UC{{{1, 2}}, {{3}}})), P(V3CX{}));
  // Rows longer than the first are read up to the first row's length.
  EXPECT_EQ(ToV2I(V2UC{{1}, {2, 3}}), (V2I{{1}, {2}}));
}

TEST(ToV2CX, PairsGridsOfTheSameShape) {
  struct Row {
    std::string name;
    V2D re, im;
    V2CX expected;
  };
  // Pairing needs equal heights, equal widths and a rectangular imaginary grid; any mismatch gives
  // an empty grid.
  const Row rows[] = {
      {"Pairs",
       {{1, 2}, {3, 4}},
       {{5, 6}, {7, 8}},
       {{CompX(1, 5), CompX(2, 6)}, {CompX(3, 7), CompX(4, 8)}}},
      {"DifferentHeights", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}, {5, 6}}, {}},
      {"DifferentWidths", {{1, 2}}, {{1}}, {}},
      {"EmptyReal", {}, {}, {}},
      {"RaggedImaginary", {{1, 2}, {3, 4}}, {{1, 2}, {3}}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(P(ToV2CX(r.re, r.im)), P(r.expected));
  }
  // Byte grids pair as well, so 250 becomes the imaginary part of the first element.
  EXPECT_EQ(P(ToV2CX(V2UC{{1}, {2}}, V2UC{{250}, {0}})), P((V2CX{{CompX(1, 250)}, {CompX(2, 0)}})));
}

}  // namespace
}  // namespace strialis
