// What a batch reports about a 3D field: the interior it counts, the
// eigen-decomposition of the mean dyadic, the order parameter and dominant
// direction of known sets, the equal-area histogram and the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analyse/text_files.h"
#include "analyse/volume_pictures.h"
#include "analyse/volume_histogram.h"
#include "orientation/volume_statistics.h"
#include "codecs/image_limits.h"
#include "toolkit/lut.h"

namespace strialis::analyse {
namespace {

constexpr double PI = 3.141592653589793;

std::array<double, 3> Direction(double polar_deg, double azimuth_deg) {
  const double p = polar_deg * PI / 180, a = azimuth_deg * PI / 180;
  return {std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p)};
}

TEST(VolumeInterior, FacesExcludedUnlessNothingIsLeft) {
  struct Case {
    int n, r, first, last;
  } cases[] = {
      {96, 4, 5, 91},                                 // r + 1 .. n - r - 1
      {12, 4, 5, 7},  {11, 4, 5, 6}, {10, 4, 0, 10},  // [5, 5) is empty: every voxel counts
      {1, 1, 0, 1},
  };
  for (const auto& c : cases) {
    const AxisRange r = InteriorRange(c.n, c.r);
    EXPECT_EQ(r.first, c.first) << c.n << " " << c.r;
    EXPECT_EQ(r.last, c.last) << c.n << " " << c.r;
  }
  EXPECT_TRUE(InteriorRange(12, 4).Holds(6));
  EXPECT_FALSE(InteriorRange(12, 4).Holds(7));
  EXPECT_FALSE(InteriorRange(12, 4).Holds(4));
}

// M v = lambda v, unit vectors, values in order, for matrices of known and
// of arbitrary spectra (repeated eigenvalues and zero off-diagonals among them).
TEST(SymmetricEigen, DecomposesKnownAndArbitraryMatrices) {
  auto check = [](const double m[6], const char* what) {
    const SymmetricEigen e = SolveSymmetric3(m);
    const double a[3][3] = {{m[0], m[3], m[4]}, {m[3], m[1], m[5]}, {m[4], m[5], m[2]}};
    EXPECT_GE(e.value[0], e.value[1]) << what;
    EXPECT_GE(e.value[1], e.value[2]) << what;
    for (int i = 0; i < 3; ++i) {
      const double* v = e.vector[i];
      EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-12) << what;
      for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(a[r][0] * v[0] + a[r][1] * v[1] + a[r][2] * v[2], e.value[i] * v[r], 1e-12)
            << what << " vector " << i;
    }
    return e;
  };
  const double diagonal[6] = {1, 3, 2, 0, 0, 0};
  const SymmetricEigen d = check(diagonal, "diagonal");
  EXPECT_EQ(d.value[0], 3);
  EXPECT_EQ(std::abs(d.vector[0][1]), 1);
  const double repeated[6] = {2, 2, 2, 0, 0, 0};
  check(repeated, "repeated");
  const double rank_one[6] = {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3};
  const SymmetricEigen r1 = check(rank_one, "rank one");
  EXPECT_NEAR(r1.value[0], 1, 1e-15);
  EXPECT_NEAR(std::abs(r1.vector[0][0]), std::sqrt(1.0 / 3), 1e-15);
  std::uint64_t seed = 7;
  for (int k = 0; k < 200; ++k) {
    double m[6];
    for (double& x : m) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      x = static_cast<double>(seed >> 11) / 9007199254740992.0 * 2 - 1;
    }
    check(m, "arbitrary");
  }
}

TEST(VolumeStatistics, OneDirectionIsFullyOrderedAndFound) {
  struct Case {
    double polar, azimuth;
  } cases[] = {{0, 0}, {35, 40}, {60, -120}, {89, 179}, {10, -90}};
  for (const auto& c : cases) {
    VolumeStatistics stats;
    const auto v = Direction(c.polar, c.azimuth);
    for (int i = 0; i < 50; ++i) stats.Add(v[0], v[1], v[2], 0.25 + i % 3 * 0.25);
    EXPECT_NEAR(stats.OrderParameter(), 1, 1e-12);
    const auto d = stats.Dominant();
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->polar, c.polar, 1e-9) << c.polar << " " << c.azimuth;
    if (c.polar > 0) {
      EXPECT_NEAR(d->azimuth, c.azimuth, 1e-9) << c.polar << " " << c.azimuth;
    }
  }
}

TEST(VolumeStatistics, AxialMeanWeightsAndTheEquatorsSignRule) {
  // +x and -x are one axis; on the equator the axis turns to vy > 0, then vx > 0.
  VolumeStatistics axis;
  axis.Add(1, 0, 0, 1);
  axis.Add(-1, 0, 0, 1);
  ASSERT_TRUE(axis.Dominant());
  EXPECT_NEAR(axis.Dominant()->polar, 90, 1e-12);
  EXPECT_EQ(axis.Dominant()->azimuth, 0);
  VolumeStatistics y_axis;
  y_axis.Add(0, -1, 0, 1);
  EXPECT_EQ(y_axis.Dominant()->azimuth, 90);

  // Weights 3 and 1 on x and y: mean diag(3/4, 1/4, 0), order (3 x 3/4 - 1) / 2.
  VolumeStatistics weighted;
  weighted.Add(1, 0, 0, 0.75);
  weighted.Add(0, 1, 0, 0.25);
  weighted.Add(0, 0, 1, 0);  // no weight: only the mean coherency sees it
  EXPECT_NEAR(weighted.OrderParameter(), 0.625, 1e-12);
  EXPECT_NEAR(weighted.Dominant()->azimuth, 0, 1e-12);
  EXPECT_NEAR(weighted.MeanCoherency(), 1.0 / 3, 1e-12);
  EXPECT_EQ(weighted.Voxels(), 3);

  // Nothing coherent: no direction and no order.
  VolumeStatistics flat;
  flat.Add(0, 0, 1, 0);
  EXPECT_FALSE(flat.Dominant());
  EXPECT_EQ(flat.OrderParameter(), 0);
  EXPECT_EQ(flat.MeanCoherency(), 0);
}

TEST(VolumeStatistics, DirectionsSpreadOverTheSphereHaveNoOrder) {
  // The three axes alike: the mean is I / 3.
  VolumeStatistics axes;
  axes.Add(1, 0, 0, 1);
  axes.Add(0, 1, 0, 1);
  axes.Add(0, 0, 1, 1);
  EXPECT_NEAR(axes.OrderParameter(), 0, 1e-12);
  // A Fibonacci lattice of the upper hemisphere.
  VolumeStatistics lattice;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double z = (i + 0.5) / n, r = std::sqrt(1 - z * z);
    const double a = i * PI * (3 - std::sqrt(5.0));
    lattice.Add(r * std::cos(a), r * std::sin(a), z, 1);
  }
  EXPECT_LT(lattice.OrderParameter(), 0.01);
}

TEST(DirectionHistogram, OneDirectionFillsOneCell) {
  struct Case {
    double polar, azimuth;
  } cases[] = {{0, 0}, {60, 30}, {45, -100}, {90, 180}, {89.9, -45}};
  for (const auto& c : cases) {
    DirectionHistogram h;
    const auto v = Direction(c.polar, c.azimuth);
    for (int i = 0; i < 10; ++i) h.Add(v[0], v[1], v[2], 0.5);
    int filled = 0;
    for (int row = 0; row < DirectionHistogram::kGrid; ++row)
      for (int col = 0; col < DirectionHistogram::kGrid; ++col)
        if (h.Weight(col, row) > 0) {
          ++filled;
          EXPECT_TRUE(DirectionHistogram::InDisc(col, row));
          EXPECT_NEAR(h.Weight(col, row), 5, 1e-12);
          // The cell's centre is within half a cell's diagonal of the
          // direction's point, r = 2 sin(polar / 2).
          const double r = 2 * std::sin(c.polar * PI / 360);
          const auto centre = DirectionHistogram::CentreOf(col, row);
          EXPECT_LE(std::hypot(centre[0] - r * std::cos(c.azimuth * PI / 180),
                               centre[1] - r * std::sin(c.azimuth * PI / 180)),
                    DirectionHistogram::kCell * 0.7072)
              << c.polar << " " << c.azimuth;
        }
    EXPECT_EQ(filled, 1) << c.polar << " " << c.azimuth;
  }
  // The lower hemisphere is the upper one's axis.
  DirectionHistogram down, up;
  const auto v = Direction(50, 20);
  down.Add(-v[0], -v[1], -v[2], 1);
  up.Add(v[0], v[1], v[2], 1);
  for (int row = 0; row < DirectionHistogram::kGrid; ++row)
    for (int col = 0; col < DirectionHistogram::kGrid; ++col)
      EXPECT_EQ(down.Weight(col, row), up.Weight(col, row));
}

// Directions spread evenly over the hemisphere (uniform in vz and azimuth)
// fill every cell wholly inside the disc alike: equal-area cells. An
// orthographic (vx, vy) map would crowd the rim four to one.
TEST(DirectionHistogram, EvenDirectionsGiveNearlyEqualCells) {
  DirectionHistogram h;
  const int n = 1500;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double z = (i + 0.5) / n, a = (j + 0.5) / n * 2 * PI, r = std::sqrt(1 - z * z);
      h.Add(r * std::cos(a), r * std::sin(a), z, 1);
    }
  EXPECT_NEAR(h.TotalWeight(), double{n} * n, 1e-3);
  double least = 1e300, most = 0;
  int inside = 0;
  const double step = DirectionHistogram::kCell, rim = DirectionHistogram::kRadius;
  for (int row = 0; row < DirectionHistogram::kGrid; ++row)
    for (int col = 0; col < DirectionHistogram::kGrid; ++col) {
      bool whole = true;
      for (int corner = 0; corner < 4; ++corner) {
        const double x = -rim + (col + corner % 2) * step, y = -rim + (row + corner / 2) * step;
        whole = whole && x * x + y * y <= rim * rim;
      }
      if (!whole) continue;
      ++inside;
      least = std::min(least, h.Weight(col, row));
      most = std::max(most, h.Weight(col, row));
    }
  EXPECT_GT(inside, 1000);
  // Each whole cell holds kCell^2 / (2 pi) of the weight.
  const double expected = double{n} * n * step * step / (2 * PI);
  EXPECT_GT(least, 0.95 * expected);
  EXPECT_LT(most, 1.05 * expected);
}

TEST(DirectionHistogram, CsvListsEveryCellOfTheDiscWithItsDirection) {
  DirectionHistogram h;
  const auto v = Direction(60, 30);
  h.Add(v[0], v[1], v[2], 3);
  h.Add(0, 0, 1, 1);
  const auto rows = ParseCsv(DirectionHistogramCsv(h));
  ASSERT_TRUE(rows);
  ASSERT_FALSE(rows->empty());
  EXPECT_EQ(rows->front(),
            (std::vector<std::string>{"x", "y", "polar_deg", "azimuth_deg", "weight", "fraction"}));
  int cells = 0;
  for (int row = 0; row < DirectionHistogram::kGrid; ++row)
    for (int col = 0; col < DirectionHistogram::kGrid; ++col)
      cells += DirectionHistogram::InDisc(col, row);
  ASSERT_EQ(rows->size(), static_cast<std::size_t>(cells) + 1);
  double sum = 0, heaviest = 0;
  std::vector<std::string> at_heaviest;
  for (std::size_t i = 1; i < rows->size(); ++i) {
    const auto& f = (*rows)[i];
    ASSERT_EQ(f.size(), 6u);
    const double polar = std::stod(f[2]), fraction = std::stod(f[5]);
    EXPECT_GE(polar, 0);
    EXPECT_LE(polar, 90);
    sum += fraction;
    if (fraction > heaviest) {
      heaviest = fraction;
      at_heaviest = f;
    }
  }
  EXPECT_NEAR(sum, 1, 1e-6);
  EXPECT_NEAR(heaviest, 0.75, 1e-8);
  // The heaviest cell's centre points within a cell of (60, 30).
  EXPECT_NEAR(std::stod(at_heaviest[2]), 60, 3);
  EXPECT_NEAR(std::stod(at_heaviest[3]), 30, 3);
}

TEST(VolumePictures, DirectionColourIsTheAbsoluteComponentsTimesCoherency) {
  struct Case {
    double vx, vy, vz, c;
    std::array<unsigned char, 3> rgb;
  } cases[] = {
      {1, 0, 0, 1, {255, 0, 0}},   {0, -1, 0, 1, {0, 255, 0}},
      {0, 0, 1, 0.5, {0, 0, 128}}, {-0.6, 0, 0.8, 1, {153, 0, 204}},
      {1, 0, 0, 0, {0, 0, 0}},     {1, 0, 0, 2, {255, 0, 0}},  // clamped
      {NAN, 1, 0, 1, {0, 255, 0}},                             // a hole stays black
      {1, 0, 0, NAN, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectionColour(c.vx, c.vy, c.vz, c.c), c.rgb) << c.vx;
}

// A 5 x 4 x 3 field whose voxel (x, y, z) has vx = x / 4, vy = y / 3,
// vz = z / 2, coherency 1: each panel shows where it was cut.
TEST(VolumePictures, PreviewPanelsAreTheMiddleSlices) {
  const int W = 5, H = 4, Z = 3;
  const auto size = SlicePreview::PictureSize(W, H, Z);
  EXPECT_EQ(size[0], 2 * W + Z + 2 * SlicePreview::kGap);
  EXPECT_EQ(size[1], 4);
  auto preview = SlicePreview::Create(W, H, Z);
  ASSERT_TRUE(preview);
  std::vector<double> vx(W * H), vy(W * H), vz(W * H), coherency(W * H, 1.0), zero(W * H, 0.0);
  for (int z = 0; z < Z; ++z) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        vx[y * W + x] = x / 4.0;
        vy[y * W + x] = y / 3.0;
        vz[y * W + x] = z / 2.0;
      }
    VolumeFieldSlice s;
    s.z = z;
    s.vx = vx.data();
    s.vy = vy.data();
    s.vz = vz.data();
    s.coherency = coherency.data();
    s.polar = s.azimuth = s.energy = zero.data();
    preview->AddSlice(s);
  }
  const platform::Bitmap& b = preview->Picture();
  ASSERT_EQ(b.Width(), size[0]);
  auto rgb = [&](int x, int y) {
    const unsigned char* p = b.Row(y) + x * 3;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  auto level = [](int i, int n) { return static_cast<int>(std::lround(255.0 * i / n)); };
  // xy at z = 1
  EXPECT_EQ(rgb(3, 2), (std::array<int, 3>{level(3, 4), level(2, 3), level(1, 2)}));
  // xz at y = 2: x across, z down
  const int xz = W + SlicePreview::kGap, yz = 2 * W + 2 * SlicePreview::kGap;
  EXPECT_EQ(rgb(xz + 4, 2), (std::array<int, 3>{255, level(2, 3), 255}));
  EXPECT_EQ(rgb(xz + 1, 0), (std::array<int, 3>{level(1, 4), level(2, 3), 0}));
  EXPECT_EQ(rgb(xz + 1, 3), (std::array<int, 3>{255, 255, 255}));  // below the panel (Z = 3)
  // yz at x = 2: z across, y down
  EXPECT_EQ(rgb(yz + 2, 1), (std::array<int, 3>{level(2, 4), level(1, 3), 255}));
  EXPECT_EQ(rgb(yz, 3), (std::array<int, 3>{level(2, 4), 255, 0}));
  // the gaps stay white
  EXPECT_EQ(rgb(W, 0), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(rgb(yz - 1, 3), (std::array<int, 3>{255, 255, 255}));
}

TEST(VolumePictures, PreviewPastTheCeilingIsRefused) {
  EXPECT_FALSE(SlicePreview::Create(40000, 10, 10));  // 80,016 pixels wide
  EXPECT_FALSE(SlicePreview::Create(8, 8, 70000));
  EXPECT_FALSE(SlicePreview::Create(0, 8, 8));
  const auto size = SlicePreview::PictureSize(16000, 16000, 16000);
  EXPECT_FALSE(platform::ImageSizeAllowed(size[0], size[1], 3));
  EXPECT_TRUE(SlicePreview::Create(300, 200, 100));
}

TEST(VolumePictures, HistogramDiscColoursCellsByTheirShare) {
  DirectionHistogram h;
  h.Add(0.01, 0.01, std::sqrt(1 - 0.0002), 1);  // the pole's cell on the +x, +y side
  const auto picture = DirectionHistogramPicture(h);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), kDiscPictureWidth);
  EXPECT_EQ(picture->Height(), kDiscPictureHeight);
  cLUT jet;
  jet.DefineLUT(4);
  auto at = [&](int x, int y) {
    const unsigned char* p = picture->Row(y) + x * 3;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  auto table = [&](int i) {
    return std::array<int, 3>{jet.TabR.DT[i], jet.TabG.DT[i], jet.TabB.DT[i]};
  };
  EXPECT_EQ(at(243, 243), table(255));  // just right of and below the centre: the full cell
  EXPECT_EQ(at(190, 300), table(0));    // an empty cell of the disc
  EXPECT_EQ(at(10, 10), (std::array<int, 3>{255, 255, 255}));  // outside
  EXPECT_EQ(at(510, 40), table(255));                          // the legend's head ...
  EXPECT_EQ(at(510, 440), table(0));                           // ... and foot
}

}  // namespace
}  // namespace strialis::analyse
