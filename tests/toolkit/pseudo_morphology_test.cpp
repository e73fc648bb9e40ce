// Tests of the pseudo-morphological filters: their half-width rules, which
// soft extremum each one is, and their compositions.
#include "toolkit/pseudo_morphology.h"

#include <gtest/gtest.h>

#include <random>

#include "toolkit/normalisation.h"
#include "toolkit_test_support.h"

namespace strialis {
namespace {

using test::Bytes;
using test::Image;
using test::RowsOf;

F2DTModel<unsigned char> RandomImage(int W, int H, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 255);
  F2DTModel<unsigned char> m(W, H);
  for (int k = 0; k < W * H; ++k) m(k) = static_cast<unsigned char>(d(rng));
  return m;
}

TEST(PseudoMorphology, HalfWidthRules) {
  const auto I = RandomImage(11, 9, 1);
  const struct {
    int tvw, tvh;  // as passed
    int a, b;      // the window the filters must use
  } rows[] = {
      {3, 0, 3, 3},     // tvh below 1 follows tvw: 7 x 7
      {0, 0, 1, 1},     // 3 x 3
      {-5, 2, 1, 2},    //
      {2, -1, 2, 2},    //
      {40, 40, 10, 8},  // held below the sides
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.tvw << "," << row.tvh);
    F2DTModel<unsigned char> got, want;
    EXPECT_TRUE(PseudoErosionBoxFilter(I, got, 4, row.tvw, row.tvh));
    LocalPowerMax(I, want, 4, row.a, row.b);
    EXPECT_EQ(RowsOf(got), RowsOf(want));
    EXPECT_TRUE(PseudoDilatationBoxFilter(I, got, 4, row.tvw, row.tvh));
    LocalPowerMin(I, want, 4, row.a, row.b);
    EXPECT_EQ(RowsOf(got), RowsOf(want));
  }
}

TEST(PseudoMorphology, DarkStructuresGrowUnderDilatation) {
  Bytes g(5, std::vector<unsigned char>(5, 200));
  g[2][2] = 0;
  const auto I = Image(g);
  F2DTModel<unsigned char> dil, ero;
  PseudoDilatationBoxFilter(I, dil, 6, 1, 1);
  PseudoErosionBoxFilter(I, ero, 6, 1, 1);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) {
      EXPECT_LT(dil(y, x), 200) << y << "," << x;
      EXPECT_GT(ero(y, x), 0) << y << "," << x;
    }
  EXPECT_EQ(dil(0, 0), 200);  // outside every window holding the dark pixel
  EXPECT_EQ(ero(2, 0), 200);
  // Erosion softly lifts the dark pixel toward its bright neighbours.
  EXPECT_GT(ero(2, 2), 150);
}

TEST(PseudoMorphology, ClosingAndOpeningCompose) {
  const auto I = RandomImage(10, 7, 2);
  for (const auto& [tvw, tvh] : {std::pair{1, 1}, {2, 0}, {3, 1}}) {
    SCOPED_TRACE(testing::Message() << tvw << "," << tvh);
    F2DTModel<unsigned char> step, want, got;
    PseudoDilatationBoxFilter(I, step, 5, tvw, tvh);
    PseudoErosionBoxFilter(step, want, 5, tvw, tvh);
    EXPECT_TRUE(PseudoFermetureBoxFilter(I, got, 5, tvw, tvh));
    EXPECT_EQ(RowsOf(got), RowsOf(want));
    PseudoErosionBoxFilter(I, step, 5, tvw, tvh);
    PseudoDilatationBoxFilter(step, want, 5, tvw, tvh);
    EXPECT_TRUE(PseudoOuvertureBoxFilter(I, got, 5, tvw, tvh));
    EXPECT_EQ(RowsOf(got), RowsOf(want));
    // The result may be the input itself.
    F2DTModel<unsigned char> same(I);
    PseudoOuvertureBoxFilter(same, same, 5, tvw, tvh);
    EXPECT_EQ(RowsOf(same), RowsOf(want));
  }
}

TEST(PseudoMorphology, OnePixelAndEmptyImages) {
  const auto one = Image<unsigned char>({{123}});
  F2DTModel<unsigned char> R;
  for (int p : {1, 2, 6, 30}) {
    EXPECT_TRUE(PseudoFermetureBoxFilter(one, R, p, 4, 4));
    EXPECT_EQ(RowsOf(R), Bytes{{123}}) << p;
  }
  F2DTModel<unsigned char> empty;
  Resize(empty, 0, 3);
  EXPECT_TRUE(PseudoOuvertureBoxFilter(empty, R, 6, 2, 2));
  EXPECT_EQ(R.W, 0);
}

}  // namespace
}  // namespace strialis
