// The parts of a volume's summary every entry point shares: which voxels a
// field's summary counts for its window and voxel size, and the dominant
// axis as a vector as well as angles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "orientation/volume_statistics.h"

namespace strialis {
namespace {

TEST(VolumeFieldInterior, FollowsTheBoxRadiusOfTheWindowAndTheVoxelSize) {
  struct Case {
    int W, H, Z, window;
    double spacing[3];
    AxisRange x, y, z;
  } cases[] = {
      // radius 4 along every axis: [5, n - 5)
      {44, 36, 30, 16, {1, 1, 1}, {5, 39}, {5, 31}, {5, 25}},
      // slices twice as far apart: radius 2 along z
      {44, 36, 30, 16, {1, 1, 2}, {5, 39}, {5, 31}, {3, 27}},
      // radius 3 on the finest axis, 1.5 -> 2 and 3 x 0.5 / 1.5 -> 1 on the others
      {44, 36, 30, 12, {0.5, 1, 1.5}, {4, 40}, {3, 33}, {2, 28}},
      // sides the box spans from face to face count whole
      {6, 10, 12, 16, {1, 1, 1}, {0, 6}, {0, 10}, {5, 7}},
      {6, 10, 12, 2147483647, {1, 1, 1}, {0, 6}, {0, 10}, {0, 12}},
  };
  for (const auto& c : cases) {
    VolumeFieldSettings settings;
    settings.window = c.window;
    std::memcpy(settings.spacing, c.spacing, sizeof settings.spacing);
    const VolumeInterior in = InteriorOf(c.W, c.H, c.Z, settings);
    const AxisRange got[3] = {in.x, in.y, in.z}, want[3] = {c.x, c.y, c.z};
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(got[axis].first, want[axis].first)
          << c.W << " window " << c.window << " axis " << axis;
      EXPECT_EQ(got[axis].last, want[axis].last)
          << c.W << " window " << c.window << " axis " << axis;
    }
  }
}

TEST(VolumeFieldInterior, ShrinksByThePassesAndTheGradientsReach) {
  struct Case {
    double sigma;
    int passes;
    double spacing[3];
    AxisRange x, z;
  } cases[] = {
      // radius 4, two passes, sigma 1 (half-width 2): [10, n - 10)
      {1, 2, {1, 1, 1}, {10, 34}, {10, 20}},
      // z radius 2 and sigma 0.5 there (Sobel, half-width 1): 2 x 2 + 1
      {1, 2, {1, 1, 2}, {10, 34}, {5, 25}},
      // central differences: passes x radius + 1
      {0, 3, {1, 1, 1}, {13, 31}, {13, 17}},
      // four passes: 18 from each face leaves 8 along x, none along z,
      // which then counts whole
      {1, 4, {1, 1, 1}, {18, 26}, {0, 30}},
  };
  for (const auto& c : cases) {
    VolumeFieldSettings settings;
    settings.gradient_sigma = c.sigma;
    settings.window_passes = c.passes;
    std::memcpy(settings.spacing, c.spacing, sizeof settings.spacing);
    const VolumeInterior in = InteriorOf(44, 36, 30, settings);
    EXPECT_EQ(in.x.first, c.x.first) << c.sigma << " " << c.passes;
    EXPECT_EQ(in.x.last, c.x.last) << c.sigma << " " << c.passes;
    EXPECT_EQ(in.z.first, c.z.first) << c.sigma << " " << c.passes;
    EXPECT_EQ(in.z.last, c.z.last) << c.sigma << " " << c.passes;
  }
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VolumeStatisticsDominantDirection, IsTheSignedUnitAxisWhoseAnglesDominantGives) {
  struct Case {
    std::array<double, 3> added;  // one axis, added as both of its directions
    std::array<double, 3> axis;   // the axis as the summary gives it
  } cases[] = {
      {{0.6, -0.3, 0.74}, {0.6, -0.3, 0.74}},
      {{-0.6, 0.3, -0.74}, {0.6, -0.3, 0.74}},  // turned to vz >= 0
      {{0, -1, 0}, {0, 1, 0}},                  // on the equator: vy > 0
      {{-1, 0, 0}, {1, 0, 0}},                  // then vx > 0
      {{0, 0, -1}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    const double norm =
        std::sqrt(c.added[0] * c.added[0] + c.added[1] * c.added[1] + c.added[2] * c.added[2]);
    VolumeStatistics stats;
    for (int i = 0; i < 20; ++i) {
      const double sign = i % 3 ? 1 : -1;
      stats.Add(sign * c.added[0] / norm, sign * c.added[1] / norm, sign * c.added[2] / norm,
                0.5 + 0.025 * i);
    }
    const auto d = stats.DominantDirection();
    ASSERT_TRUE(d);
    const auto& v = d->vector;
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-15);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(v[k], c.axis[k] / norm, 1e-12) << c.added[0] << " component " << k;
      EXPECT_FALSE(std::signbit(v[k]) && v[k] == 0) << "negative zero, component " << k;
    }
    // The angles are those of the vector given, to the bit, and Dominant's.
    const PolarAzimuth a = AnglesOf(v[0], v[1], v[2]);
    EXPECT_TRUE(SameBits(d->angles.polar, a.polar) && SameBits(d->angles.azimuth, a.azimuth));
    const auto angles = stats.Dominant();
    ASSERT_TRUE(angles);
    EXPECT_TRUE(SameBits(angles->polar, a.polar) && SameBits(angles->azimuth, a.azimuth));
  }
  VolumeStatistics flat;
  flat.Add(0, 0, 1, 0);
  EXPECT_FALSE(flat.DominantDirection());
  EXPECT_FALSE(flat.Dominant());
}

}  // namespace
}  // namespace strialis
