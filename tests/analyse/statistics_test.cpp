// What the batch reports about an image: coherency, dominant direction, order
// parameter and the histogram, on generated images of known structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyse/image_analysis.h"
#include "orientation/field_conventions.h"
#include "orientation/orientation_statistics.h"
#include "analyse/text_files.h"
#include "generated_images.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

constexpr double PI = 3.141592653589793;

TEST(Coherency, EigenvalueContrastOfTheTensor) {
  struct Case {
    double jxx, jyy, jxy, expected;
  } cases[] = {
      {0, 0, 0, 0},    // flat: no direction at all
      {5, 5, 0, 0},    // isotropic
      {4, 0, 0, 1},    // one direction
      {0, 9, 0, 1},    // the other
      {2, 2, 2, 1},    // diagonal, rank one
      {4, 1, 0, 0.6},  // (4 - 1) / (4 + 1)
      {3, 1, 1, std::sqrt(8.0) / 4},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(Coherency(c.jxx, c.jyy, c.jxy), c.expected, 1e-12)
        << c.jxx << " " << c.jyy << " " << c.jxy;
}

TEST(OrientationStatistics, AxialMeanAcrossTheWrapAndEmptyField) {
  OrientationStatistics stats;
  EXPECT_FALSE(stats.DominantDegrees());
  EXPECT_EQ(stats.OrderParameter(), 0);
  // 179 and 1 degrees are 2 degrees apart around 180 (= 0), not 178 apart.
  stats.Add(179 * PI / 180, 1);
  stats.Add(1 * PI / 180, 1);
  stats.Add(90 * PI / 180, 0);  // no weight: counted for the mean coherency only
  ASSERT_TRUE(stats.DominantDegrees());
  EXPECT_NEAR(std::remainder(*stats.DominantDegrees(), 180), 0, 1e-9);
  // The mean of the doubled angles, 358 and 2 degrees, is cos(2 degrees) long.
  EXPECT_NEAR(stats.OrderParameter(), std::cos(2 * PI / 180), 1e-12);
  EXPECT_NEAR(stats.MeanCoherency(), 2.0 / 3, 1e-12);
  EXPECT_EQ(stats.Histogram()[179], 1);
  EXPECT_EQ(stats.Histogram()[1], 1);
  EXPECT_EQ(stats.Histogram()[90], 0);
  EXPECT_EQ(HistogramBin(PI), 0);  // the display range ends at 180, which is 0
}

class GeneratedImage : public ::testing::Test {
 protected:
  SummaryRow Analyse(const V2UC& grey, int window = 16) {
    AnalysisSettings s;
    s.window = window;
    s.folder = dir_.path();
    s.outputs.wanted[static_cast<int>(Output::kOrientation)] = false;
    s.outputs.wanted[static_cast<int>(Output::kConfidence)] = false;
    s.outputs.wanted[static_cast<int>(Output::kColour)] = false;
    ImageInput in{"generated", 1, 1, "generated", {}};
    return AnalyseGrey(grey, in, s);
  }
  std::vector<double> Histogram() {
    const auto text = ReadText(dir_ / "generated.histogram.csv", 1 << 20);
    std::vector<double> bins;
    const auto records = ParseCsv(text.value_or(""));
    if (!records) return bins;
    for (std::size_t i = 1; i < records->size(); ++i) bins.push_back(std::stod((*records)[i][2]));
    return bins;
  }
  testing::ScratchFolder dir_;
};

TEST_F(GeneratedImage, StripesGiveTheirAngleAndHighOrder) {
  for (double deg : {0.0, 20.0, 45.0, 72.5, 90.0, 110.0, 135.0, 163.0}) {
    // Long periods: central differences of short ones lean towards the axes.
    const SummaryRow row = Analyse(testing::Stripes(192, 160, deg, 20));
    ASSERT_EQ(row.status, "ok");
    ASSERT_TRUE(row.dominant_deg) << deg;
    // 0 and 180 degrees are one direction; the result lies in (0, 180].
    double error = std::fmod(*row.dominant_deg - deg + 360, 180);
    if (error > 90) error -= 180;
    EXPECT_LT(std::abs(error), 0.5) << deg << " gave " << *row.dominant_deg;
    EXPECT_GT(row.order, 0.95) << deg;
    EXPECT_GT(row.mean_coherency, 0.8) << deg;
    EXPECT_EQ(row.width, 192);
    EXPECT_EQ(row.height, 160);
  }
}

TEST_F(GeneratedImage, NoiseHasNoPreferredDirection) {
  const SummaryRow row = Analyse(testing::Noise(256, 256));
  ASSERT_EQ(row.status, "ok");
  EXPECT_LT(row.order, 0.1);
  EXPECT_LT(row.mean_coherency, 0.5);
}

TEST_F(GeneratedImage, FlatImageHasNoDirectionAndNoCoherency) {
  const SummaryRow row = Analyse(CreateV2UC(40, 30));
  ASSERT_EQ(row.status, "ok");
  EXPECT_FALSE(row.dominant_deg);
  EXPECT_EQ(row.order, 0);
  EXPECT_EQ(row.mean_coherency, 0);
  const auto bins = Histogram();
  ASSERT_EQ(bins.size(), 180u);
  EXPECT_EQ(*std::max_element(bins.begin(), bins.end()), 0);
}

TEST_F(GeneratedImage, FourQuadrantsGiveFourHistogramPeaks) {
  const double angles[4] = {15.5, 60.5, 105.5, 150.5};
  ASSERT_EQ(Analyse(testing::Quadrants(256, 256, angles, 20)).status, "ok");
  std::vector<double> bins = Histogram();
  ASSERT_EQ(bins.size(), 180u);
  // The four largest peaks, each clearing its neighbourhood of +-10 degrees.
  std::vector<int> peaks;
  for (int k = 0; k < 4; ++k) {
    const int b = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    peaks.push_back(b);
    for (int d = -10; d <= 10; ++d) bins[(b + d + 180) % 180] = -1;
  }
  std::sort(peaks.begin(), peaks.end());
  EXPECT_EQ(peaks, (std::vector<int>{15, 60, 105, 150}));
}

}  // namespace
}  // namespace strialis::analyse
