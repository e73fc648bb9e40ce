/*
 * Checks the flat containers. It covers how sizes are clamped, the single zero element a default
 * container holds, and the byte row stride Wstride. It also covers row-major addressing,
 * independent copies, refused sizes, and the format codes GetFormat returns.
 */
#include "containers/models.h"

#include <gtest/gtest.h>

#include <new>

namespace strialis {
namespace {

TEST(F2DTModel, SizedConstructorClampsToOne) {
  // Both 0 and -5 clamp to 1. The stride of 8 bytes is one double.
  F2DTModel<double> m(0, -5);
  EXPECT_EQ(m.W, 1);
  EXPECT_EQ(m.H, 1);
  EXPECT_EQ(m.Wstride, 8);
}

TEST(Models, DefaultConstructedHoldOneZeroElement) {
  F2DTModel<int> i;
  EXPECT_EQ(i.W, 1);
  EXPECT_EQ(i.H, 1);
  EXPECT_EQ(i.Wstride, 4);
  EXPECT_EQ(i(0), 0);
  F3DTModel<double> d;
  EXPECT_EQ(d.W, 1);
  EXPECT_EQ(d.Z, 1);
  // A default F3DTModel reports a stride of 0, unlike the 2-D default, which reports 4 for one
  // int.
  EXPECT_EQ(d.Wstride, 0);
  EXPECT_EQ(d(0), 0.0);
}

TEST(Models, ResizeSetsSizesStrideAndDefaultElements) {
  F2DTModel<int> i;
  Resize(i, 3, 2);
  // Three ints of 4 bytes each give a 12-byte stride.
  EXPECT_EQ(i.Wstride, 12);
  EXPECT_EQ(GetW(i), 3);
  EXPECT_EQ(GetH(i), 2);
  F2DTModel<CompX> c;
  Resize(c, 2, 2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c(k).Re, 0.0);
    EXPECT_EQ(c(k).Im, 0.0);
  }
  F3DTModel<float> f;
  Create(f, 5, 1, 1);
  // Five float columns give a stride of 40, eight bytes per column.
  EXPECT_EQ(f.Wstride, 40);
  F2DTModel<double> empty;
  // Resize accepts a width of 0, which the sized constructor would clamp to 1.
  Resize(empty, 0, 7);
  EXPECT_EQ(empty.W, 0);
  EXPECT_EQ(empty.H, 7);
}

TEST(Models, AddressingFollowsFlatLayout) {
  F2DTModel<int> m(4, 3);
  // Elements are addressed as (y, x) with W = 4, so (2, 1) sits at 2 * 4 + 1 = 9. Row 2 starts 2 *
  // Wstride bytes into DT.
  EXPECT_EQ(&m(2, 1), m.DT + 9);
  EXPECT_EQ(reinterpret_cast<char*>(m[2]), reinterpret_cast<char*>(m.DT) + 2 * m.Wstride);
  F3DTModel<short> v;
  Resize(v, 4, 3, 2);
  // For W = 4 and H = 3, voxel (1, 2, 3) sits at 1 * 12 + 2 * 4 + 3 = 23.
  EXPECT_EQ(&v(1, 2, 3), v.DT + 23);
}

TEST(F2DTModel, CopiesAreIndependentAndSelfAssignmentIsHarmless) {
  F2DTModel<unsigned char> a(2, 1);
  a(0) = 1;
  a(1) = 2;
  F2DTModel<unsigned char> b(a);
  b(0) = 9;
  EXPECT_EQ(a(0), 1);
  F2DTModel<unsigned char> c;
  c = a;
  EXPECT_EQ(c.W, 2);
  EXPECT_EQ(c(1), 2);
  F2DTModel<unsigned char>& alias = c;
  c = alias;
  EXPECT_EQ(c(0), 1);
  EXPECT_EQ(c(1), 2);
}

TEST(Models, ImpossibleSizesThrowAndLeaveContainerDestructible) {
  F2DTModel<double> m;
  // Unlike the nested grids, negative sizes here throw std::bad_alloc.
  EXPECT_THROW(Resize(m, -1, 2), std::bad_alloc);
  EXPECT_THROW(Resize(m, 65536, 65536), std::bad_alloc);  // 2^32 elements: past the 32-bit count
  // An empty image whose rows would be wider than a 32-bit stride can say.
  EXPECT_THROW(Resize(m, 637534208, 0), std::bad_alloc);
  // After all three refused calls, the one-element default is still in place.
  EXPECT_EQ(m.W, 1);  // refused sizes leave the container as it was
  EXPECT_NE(m.DT, nullptr);
  F2DTModel<int> narrow;
  Resize(narrow, 536870911, 0);
  // 536870911 * 4 bytes is 2147483644, which still fits in a signed 32-bit stride.
  EXPECT_EQ(narrow.Wstride, 2147483644);
  F3DTModel<int> v;
  EXPECT_THROW(Resize(v, -1, 1, 1), std::bad_alloc);
  FDTModel<int> d;
  EXPECT_THROW(Resize(d, -2), std::bad_alloc);
}

TEST(GetFormat, CodesOfEveryContainer) {
  // The hundreds digit gives the dimension and the last digit the element type. The type order
  // differs by dimension: the 1-D form starts with double, while the 2-D and 3-D forms start with
  // unsigned char.
  EXPECT_EQ(GetFormat(FDTModel<double>()), 100);
  EXPECT_EQ(GetFormat(FDTModel<unsigned char>()), 101);
  EXPECT_EQ(GetFormat(FDTModel<int>()), 102);
  EXPECT_EQ(GetFormat(FDTModel<CompX>()), 103);
  EXPECT_EQ(GetFormat(F2DTModel<unsigned char>()), 200);
  EXPECT_EQ(GetFormat(F2DTModel<int>()), 201);
  EXPECT_EQ(GetFormat(F2DTModel<float>()), 202);
  EXPECT_EQ(GetFormat(F2DTModel<double>()), 203);
  EXPECT_EQ(GetFormat(F2DTModel<CompX>()), 204);
  EXPECT_EQ(GetFormat(F3DTModel<unsigned char>()), 300);
  EXPECT_EQ(GetFormat(F3DTModel<int>()), 301);
  EXPECT_EQ(GetFormat(F3DTModel<float>()), 302);
  EXPECT_EQ(GetFormat(F3DTModel<double>()), 303);
  EXPECT_EQ(GetFormat(F3DTModel<CompX>()), 304);
}

TEST(Pt, DefaultIsZero) {
  FDTModel<Pt<double>> p(2);
  // Growing from 2 to 3 points leaves every point, including the new one, at zero.
  Resize(p, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p(i).x, 0.0);
    EXPECT_EQ(p(i).z, 0.0);
  }
}

}  // namespace
}  // namespace strialis
