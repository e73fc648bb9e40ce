// Tests of the colour lookup tables: range mapping, the anchor colours of each
// rule, the tables each code builds and their application to three planes.
#include "toolkit/lut.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "containers/flat_literals.h"

namespace strialis {
namespace {

using Rgb = std::array<int, 3>;
using Rule = bool (cLUT::*)(int, unsigned char&, unsigned char&, unsigned char&) const;

// Calls the rule through its member pointer on bytes preset to before, which is {7, 7, 7} unless
// given, expects true and returns the bytes as ints. The preset lets a case show bytes that a rule
// returns true on but leaves untouched.
Rgb Colour(const cLUT& lut, Rule rule, int ind, Rgb before = {7, 7, 7}) {
  unsigned char r = static_cast<unsigned char>(before[0]);
  unsigned char g = static_cast<unsigned char>(before[1]);
  unsigned char b = static_cast<unsigned char>(before[2]);
  EXPECT_TRUE((lut.*rule)(ind, r, g, b));
  return {r, g, b};
}

// Reads entry i of the three tables with no bounds check, so i must be below the tables' width.
Rgb Entry(const cLUT& lut, int i) {
  return {lut.TabR.DT[i], lut.TabG.DT[i], lut.TabB.DT[i]};
}

// Min, Max and Nb are set before DefineLUT because the tables it builds are sized by Nb and filled
// through Convert over Min..Max.
cLUT Range(int min, int max, int nb, int type) {
  cLUT lut;
  lut.Min = min;
  lut.Max = max;
  lut.Nb = nb;
  lut.DefineLUT(type);
  return lut;
}

// The cases expect (x - Min) * 255 / (Max - Min), truncated and clamped to 0..255. For example,
// 100..200 with x = 150 gives 50 * 255 / 100 = 127.5, so 127, and x = 199 gives 252. When Min ==
// Max, x at or below Min gives 0 and x above it gives 255. The full int range maps 0 to 127
// without overflowing.
TEST(cLUT, ConvertStretchesTheRangeAndClampsOutside) {
  struct Case {
    int min, max, nb, x, expected;
  };
  const std::vector<Case> cases = {
      {0, 255, 256, 0, 0},
      {0, 255, 256, 255, 255},
      {0, 255, 256, -3, 0},
      {0, 255, 256, 300, 255},
      {100, 200, 256, 100, 0},
      {100, 200, 256, 150, 127},
      {100, 200, 256, 199, 252},
      {100, 200, 256, 250, 255},
      {10, 10, 256, 10, 0},
      {10, 10, 256, 9, 0},
      {10, 10, 256, 11, 255},
      {0, 3, 256, 1, 85},
      {-2147483647 - 1, 2147483647, 256, 0, 127},
  };
  for (const Case& c : cases) {
    cLUT lut;
    lut.Min = c.min;
    lut.Max = c.max;
    lut.Nb = c.nb;
    EXPECT_EQ(lut.Convert(c.x), c.expected) << c.min << ".." << c.max << " x=" << c.x;
  }
}

// The rules are called on a default table, so their colours do not depend on Min, Max or Nb.
TEST(cLUT, RulesGiveTheirAnchorColours) {
  const cLUT lut;
  struct Case {
    std::string name;
    Rule rule;
    int ind;
    Rgb expected;
  };
  const std::vector<Case> cases = {
      {"jet 0", &cLUT::LUTMatlabJet, 0, {0, 0, 153}},
      {"jet 102", &cLUT::LUTMatlabJet, 102, {0, 255, 255}},
      {"jet 153", &cLUT::LUTMatlabJet, 153, {254, 255, 0}},
      {"jet 255", &cLUT::LUTMatlabJet, 255, {127, 0, 0}},
      {"jet complement 0", &cLUT::LUTMatlabJetInv, 0, {128, 255, 255}},
      {"glow 0", &cLUT::LUT3DGlowInv, 0, {0, 0, 0}},
      {"glow 50", &cLUT::LUT3DGlowInv, 50, {225, 75, 25}},
      {"glow 150", &cLUT::LUT3DGlowInv, 150, {225, 225, 75}},
      {"glow 255", &cLUT::LUT3DGlowInv, 255, {255, 255, 255}},
      {"glow complement 0", &cLUT::LUT3DGlow, 0, {0, 0, 0}},
      {"glow complement 105", &cLUT::LUT3DGlow, 105, {30, 30, 180}},
      {"glow complement 205", &cLUT::LUT3DGlow, 205, {30, 180, 230}},
      {"glow complement 255", &cLUT::LUT3DGlow, 255, {255, 255, 255}},
      {"cyclic 0", &cLUT::LUTCyclique, 0, {0, 0, 0}},
      {"cyclic 64", &cLUT::LUTCyclique, 64, {255, 0, 255}},
      {"cyclic 128", &cLUT::LUTCyclique, 128, {0, 255, 255}},
      {"cyclic 192", &cLUT::LUTCyclique, 192, {255, 255, 0}},
      {"cyclic 255 truncates toward zero", &cLUT::LUTCyclique, 255, {4, 4, 0}},
      {"cyclic 256", &cLUT::LUTCyclique, 256, {0, 0, 0}},
      {"cyclic past 256 keeps the bytes", &cLUT::LUTCyclique, 257, {7, 7, 7}},
      {"jet past 255 keeps the bytes", &cLUT::LUTMatlabJet, 300, {7, 7, 7}},
  };
  // Every case starts from {7, 7, 7}, so the two cases past the last index show that the rule
  // returns true without writing.
  for (const Case& c : cases) EXPECT_EQ(Colour(lut, c.rule, c.ind), c.expected) << c.name;
}

// Codes 0 to 6 are grey, inverted grey, LUT3DGlow, LUT3DGlowInv, jet, jet inverse and cyclic, in
// that order.
TEST(cLUT, DefineLUTFillsEachCodeThroughTheRange) {
  // A narrowed range: entry i holds the rule's colour of Convert(i).
  for (int code = 0; code <= 6; ++code) {
    SCOPED_TRACE(code);
    const cLUT lut = Range(100, 200, 256, code);
    // ASSERT ends the test here, so a wrong width never lets Entry read past the tables.
    ASSERT_EQ(lut.TabR.W, 256);
    EXPECT_EQ(lut.Type, code);
    // The indices cover the part below the range (0, 99), both ends (100, 200), the middle (150,
    // 199) and the part above (255).
    for (int i : {0, 99, 100, 150, 199, 200, 255}) {
      const int c = lut.Convert(i);
      Rgb expected{};
      switch (code) {
        case 0:
          expected = {c, c, c};
          break;
        case 1:
          expected = {255 - c, 255 - c, 255 - c};
          break;
        case 2:
          expected = Colour(lut, &cLUT::LUT3DGlow, c);
          break;
        case 3:
          expected = Colour(lut, &cLUT::LUT3DGlowInv, c);
          break;
        case 4:
          expected = Colour(lut, &cLUT::LUTMatlabJet, c);
          break;
        case 5:
          expected = Colour(lut, &cLUT::LUTMatlabJetInv, c);
          break;
        default:
          expected = Colour(lut, &cLUT::LUTCyclique, c);
          break;
      }
      EXPECT_EQ(Entry(lut, i), expected) << "entry " << i;
    }
  }
  // Grey ramp over [100, 200]: dark below, white above, 150 in the middle.
  const cLUT grey = Range(100, 200, 256, 0);
  EXPECT_EQ(Entry(grey, 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(grey, 150), (Rgb{127, 127, 127}));
  EXPECT_EQ(Entry(grey, 200), (Rgb{255, 255, 255}));
}

// Code 9 is outside 0..6. Type is still stored and the tables are still sized to Nb = 300; their
// contents are not checked.
TEST(cLUT, UnknownCodeSizesTheTablesOnly) {
  cLUT lut = Range(0, 255, 300, 9);
  EXPECT_EQ(lut.Type, 9);
  EXPECT_EQ(lut.TabR.W, 300);
  EXPECT_EQ(lut.TabB.W, 300);
}

using testing::Fill;
using testing::Rows;
using testing::RowsOf;

struct Planes3 {
  F2DTModel<unsigned char> r, g, b;
};

// Each plane holds different values, so a table applied to the wrong plane would show in the
// results.
Planes3 Sample() {
  Planes3 p;
  Fill<unsigned char>(p.r, {{0, 10, 100}, {150, 200, 255}});
  Fill<unsigned char>(p.g, {{1, 11, 101}, {151, 201, 254}});
  Fill<unsigned char>(p.b, {{2, 12, 102}, {152, 202, 253}});
  return p;
}

// With code 1 over 0..255, each byte v becomes 255 - v; for example 10 becomes 245. The jet checks
// show that each output byte is its plane's table entry at the input byte, for example g(1, 2) =
// 254 becomes TabG.DT[254].
TEST(cLUT, ApplicationReplacesEachPlaneThroughItsTable) {
  Planes3 p = Sample();
  const cLUT inverse = Range(0, 255, 256, 1);
  EXPECT_TRUE(inverse.Application(p.r, p.g, p.b));
  EXPECT_EQ(RowsOf(p.r), (Rows<unsigned char>{{255, 245, 155}, {105, 55, 0}}));
  EXPECT_EQ(RowsOf(p.g), (Rows<unsigned char>{{254, 244, 154}, {104, 54, 1}}));

  Planes3 q = Sample();
  const cLUT jet = Range(0, 255, 256, 4);
  EXPECT_TRUE(jet.Application(q.r, q.g, q.b));
  EXPECT_EQ(q.r(0, 0), jet.TabR.DT[0]);
  EXPECT_EQ(q.g(1, 2), jet.TabG.DT[254]);
  EXPECT_EQ(q.b(1, 0), jet.TabB.DT[152]);
}

// In each refusal below, Application returns false and all three planes keep their values.
TEST(cLUT, ApplicationRefusesWithoutTouchingThePlanes) {
  const Planes3 original = Sample();
  auto unchanged = [&](const Planes3& p) {
    return RowsOf(p.r) == RowsOf(original.r) && RowsOf(p.g) == RowsOf(original.g) &&
           RowsOf(p.b) == RowsOf(original.b);
  };
  // The default table is the identity.
  Planes3 p = Sample();
  EXPECT_FALSE(cLUT().Application(p.r, p.g, p.b));
  EXPECT_TRUE(unchanged(p));
  // Planes of unequal sizes.
  Planes3 q = Sample();
  // g is refilled as 2 x 2 while r and b stay 2 x 3.
  Fill<unsigned char>(q.g, {{1, 11}, {151, 201}});
  EXPECT_FALSE(Range(0, 255, 256, 1).Application(q.r, q.g, q.b));
  EXPECT_EQ(RowsOf(q.r), RowsOf(original.r));
  // Tables too short for byte values would be read past their end.
  Planes3 s = Sample();
  // Nb = 100 gives 100-entry tables, which byte values up to 255 would overrun.
  EXPECT_FALSE(Range(0, 99, 100, 1).Application(s.r, s.g, s.b));
  EXPECT_TRUE(unchanged(s));
}

}  // namespace
}  // namespace strialis
