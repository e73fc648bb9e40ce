// Tests of the volume slice extraction with zoom, offset and clamped plane
// index, on a small volume whose voxels name their own position.
#include "containers/plane_slices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/flat_literals.h"

namespace strialis {
namespace {

using testing::Fill;
using testing::Rows;
using testing::RowsOf;

// W = 3, H = 2, Z = 2; voxel (z, y, x) holds 100z + 10y + x + 1, so no voxel
// is 0 and every value names its position.
void MakeVolume(F3DTModel<unsigned char>& v) {
  Fill<unsigned char>(v, {{{1, 2, 3},  //
                           {11, 12, 13}},
                          {{101, 102, 103},  //
                           {111, 112, 113}}});
}

struct SliceCase {
  std::string name;
  int out_w, out_h;
  int plane, Wn, Hn, X, Y;
  Rows<unsigned char> expected;
};

template <typename F>
void RunSlices(const std::vector<SliceCase>& cases, F slice) {
  F3DTModel<unsigned char> in;
  MakeVolume(in);
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    F2DTModel<unsigned char> out(c.out_w, c.out_h);
    EXPECT_TRUE(slice(in, out, c.plane, c.Wn, c.Hn, c.X, c.Y));
    EXPECT_EQ(RowsOf(out), c.expected);
  }
}

TEST(GetZPlane, DrawsThePlaneWithZoomAndOffset) {
  RunSlices(
      {
          {"OneToOne", 3, 2, 1, -1, -1, 0, 0, {{101, 102, 103}, {111, 112, 113}}},
          {"PlaneClampedToLast", 3, 2, 7, -1, -1, 0, 0, {{101, 102, 103}, {111, 112, 113}}},
          {"PlaneClampedToFirst", 3, 2, -5, -1, -1, 0, 0, {{1, 2, 3}, {11, 12, 13}}},
          {"DoubleSizeGivesBlocks",
           6,
           4,
           0,
           6,
           4,
           0,
           0,
           {{1, 1, 2, 2, 3, 3},
            {1, 1, 2, 2, 3, 3},
            {11, 11, 12, 12, 13, 13},
            {11, 11, 12, 12, 13, 13}}},
          {"OffsetLeavesZerosOutside",
           5,
           3,
           0,
           3,
           2,
           2,
           1,
           {{0, 0, 0, 0, 0},  //
            {0, 0, 1, 2, 3},
            {0, 0, 11, 12, 13}}},
          // Truncation toward zero: column 0 of the output lies half a source
          // pixel left of X = 1 and still shows source column 0.
          {"LeftOfOriginWithinOnePixel", 4, 1, 0, 6, 2, 1, 0, {{1, 1, 1, 2}}},
          {"ShrunkPlaneEndsEarly", 3, 1, 1, 2, 1, 0, 0, {{101, 102, 0}}},
          {"ZeroWidthExtentDrawsNothing", 2, 2, 0, 0, 2, 0, 0, {{0, 0}, {0, 0}}},
          {"ZeroHeightExtentDrawsNothing", 2, 1, 0, 3, 0, 0, 0, {{0, 0}}},
          {"SinglePixelOutput", 1, 1, 1, -1, -1, 0, 0, {{101}}},
          {"SinglePixelWindow", 1, 1, 1, 3, 2, -2, -1, {{113}}},
      },
      [](auto&... a) { return GetZPlane(a...); });
}

TEST(GetYPlane, ColumnsFollowZAndRowsFollowX) {
  RunSlices(
      {
          // Pixel (j, i) is voxel (i, y, j).
          {"OneToOne", 2, 3, 1, -1, -1, 0, 0, {{11, 111}, {12, 112}, {13, 113}}},
          {"PlaneClamped", 2, 3, 9, -1, -1, 0, 0, {{11, 111}, {12, 112}, {13, 113}}},
          {"ColumnOfOneRow", 1, 3, 0, 2, -1, 0, 0, {{1}, {2}, {3}}},
      },
      [](auto&... a) { return GetYPlane(a...); });
}

TEST(GetXPlane, ColumnsFollowYAndRowsFollowZ) {
  RunSlices(
      {
          // Pixel (j, i) is voxel (j, i, x).
          {"OneToOne", 2, 2, 2, -1, -1, 0, 0, {{3, 13}, {103, 113}}},
          {"PlaneClampedToFirst", 2, 2, -1, -1, -1, 0, 0, {{1, 11}, {101, 111}}},
          {"ZoomedAndShifted",
           3,
           4,
           1,
           2,
           4,
           1,
           0,
           {{0, 2, 12}, {0, 2, 12}, {0, 102, 112}, {0, 102, 112}}},
      },
      [](auto&... a) { return GetXPlane(a...); });
}

TEST(PlaneSlices, VolumeWithoutVoxelsDrawsZeros) {
  F3DTModel<unsigned char> in;
  Resize(in, 3, 2, 0);
  F2DTModel<unsigned char> out(3, 2);
  for (int i = 0; i < 6; ++i) out(i) = 9;
  EXPECT_TRUE(GetZPlane(in, out, 0, -1, -1, 0, 0));
  EXPECT_EQ(RowsOf(out), (Rows<unsigned char>{{0, 0, 0}, {0, 0, 0}}));
  Resize(in, 3, 0, 2);
  EXPECT_TRUE(GetYPlane(in, out, 0, -1, -1, 0, 0));
  EXPECT_EQ(RowsOf(out), (Rows<unsigned char>{{0, 0, 0}, {0, 0, 0}}));
  Resize(in, 0, 2, 2);
  EXPECT_TRUE(GetXPlane(in, out, 0, -1, -1, 0, 0));
  EXPECT_EQ(RowsOf(out), (Rows<unsigned char>{{0, 0, 0}, {0, 0, 0}}));
}

}  // namespace
}  // namespace strialis
