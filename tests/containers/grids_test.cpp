/*
 * Checks the nested-vector grid helpers. The Create functions build grids of a given width, height
 * and depth, filled with zeros or with a given value, and Resize keeps the overlapping corner
 * while zero-filling new cells. Negative sizes throw std::length_error, and a grid without rows
 * reports zero for its sizes.
 */
#include "containers/grids.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace strialis {
namespace {

TEST(Grids, CreateGivesZeroElementsAndSizes) {
  V2UC g = CreateV2UC(5, 3);
  EXPECT_EQ(GetW(g), 5);
  EXPECT_EQ(GetH(g), 3);
  for (const auto& row : g)
    for (unsigned char v : row) EXPECT_EQ(v, 0);

  // A width of 0 still gives 4 rows, so the height counts rows even when they are empty.
  V2UC empty_rows = CreateV2UC(0, 4);
  EXPECT_EQ(GetW(empty_rows), 0);
  EXPECT_EQ(GetH(empty_rows), 4);

  V3D v = CreateV3D(2, 2, 2, 7.0);
  EXPECT_EQ(GetZ(v), 2);
  for (const auto& plane : v)
    for (const auto& row : plane)
      for (double e : row) EXPECT_EQ(e, 7.0);

  // The two trailing arguments are the real and imaginary parts given to every element.
  VCX c = CreateVCX(3, 1.5, -2.0);
  ASSERT_EQ(GetW(c), 3);
  for (const CompX& e : c) {
    EXPECT_EQ(e.Re, 1.5);
    EXPECT_EQ(e.Im, -2.0);
  }
}

TEST(Grids, ResizeKeepsOverlapAndZeroFillsTheRest) {
  V2D g = CreateV2D(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) g[y][x] = 10 * y + x + 1;
  Resize(g, 6, 3);
  ASSERT_EQ(GetW(g), 6);
  ASSERT_EQ(GetH(g), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      const double expected = (y < 2 && x < 4) ? 10 * y + x + 1 : 0.0;
      EXPECT_EQ(g[y][x], expected) << y << "," << x;
    }
  // Shrinking to 2 x 2 keeps the top-left corner of the original data.
  Resize(g, 2, 2);
  EXPECT_EQ(g, (V2D{{1, 2}, {11, 12}}));

  V3I v = CreateV3I(1, 1, 1);
  v[0][0][0] = 9;
  // The sizes are passed as width, height, depth: one row of two values in each of two planes.
  Resize(v, 2, 1, 2);
  EXPECT_EQ(v, (V3I{{{9, 0}}, {{0, 0}}}));
}

TEST(Grids, NegativeSizeThrowsLengthError) {
  V2I g;
  EXPECT_THROW(Resize(g, 2, -1), std::length_error);
  EXPECT_THROW(CreateVUC(-3), std::length_error);
  EXPECT_THROW(CreateV3D(1, -1, 1), std::length_error);
}

TEST(Grids, SizeOfGridWithoutRowsIsZero) {
  EXPECT_EQ(GetW(V2UC{}), 0);
  EXPECT_EQ(GetH(V2UC{}), 0);
  EXPECT_EQ(GetW(V3UC{}), 0);
  EXPECT_EQ(GetH(V3UC{}), 0);
}

}  // namespace
}  // namespace strialis
