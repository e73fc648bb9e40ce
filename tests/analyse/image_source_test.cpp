// What the analysis of a batch sees of an image: whatever way the file stores
// it and whatever path its reading takes, the picture, never a blank plane
// reported as ok; and the same directions at every depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analyse/image_analysis.h"
#include "analyse/image_source.h"
#include "scratch_folder.h"
#include "tests/imagefiles/stored_layouts.h"

namespace strialis::analyse {
namespace {

constexpr double kPi = 3.141592653589793;

AnalysisSettings Quiet(const std::string& folder, ReadDepth depth) {
  AnalysisSettings s;
  s.folder = folder;
  s.depth = depth;
  for (bool& w : s.outputs.wanted) w = false;  // the summary row is all these tests need
  return s;
}

// Axial difference of two directions in degrees.
double AngleGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180 - d);
}

// A stripe image at 1/16 of each type's range is faint in 8-bit terms (a
// 16-bit image of 0 to 4096 has high bytes of 0 to 16), which is how a
// reading that keeps too few bits shows: fewer than two grey levels left, a
// blank image, an empty direction. The stripes run at 45 degrees: below 16
// levels (1/16 of a 1-, 2- or 4-bit range is one step) the picture is black
// and white, and the gradient of a staircase edge at any other angle leans
// some degrees towards the diagonal whatever the reading; a flipped or
// mirrored reading still shows, as 135 degrees, and a transposed one in the
// image's size.
//
// Deeper layouts are also drawn at 1/256 of their range, where a reading that
// keeps only the high byte of a 16-bit sample, or the whole part of a float,
// is left with a blank image: at their own depth they must still show it.
TEST(ImageReading, NoLayoutIsAnalysedAsABlankImage) {
  constexpr int W = 128, H = 96;
  constexpr double kDeg = 45;
  testing::ScratchFolder dir;
  int images = 0;
  std::vector<testing::LayoutImage> layouts =
      testing::EveryLayout(W, H, testing::StripeLevels(kDeg, 16), 1.0 / 16);
  for (testing::LayoutImage& faint :
       testing::EveryLayout(W, H, testing::StripeLevels(kDeg, 16), 1.0 / 256))
    if (faint.stored_bits > 8) {
      faint.name += " at 1/256";
      layouts.push_back(std::move(faint));
    }
  for (const testing::LayoutImage& image : layouts) {
    SCOPED_TRACE(image.name);
    const bool faint = image.name.find("1/256") != std::string::npos;
    std::vector<ImageInput> inputs = {ImageInput{dir / "image", 1, 1, "image", {}}};
    testing::WriteBytes(dir / "image", image.file);
    if (image.tiff) {
      // As the second page of a stack too, reached at its directory.
      ASSERT_TRUE(testing::WriteTiffFile(
          dir / "stack.tif",
          {testing::MakeTiffPage(3, 2, 1, 8, PHOTOMETRIC_MINISBLACK, testing::Bytes(6, 1)),
           image.page}));
      const std::vector<ImagePage> pages = ListImagePages(dir / "stack.tif");
      ASSERT_EQ(pages.size(), 2u);
      inputs.push_back(ImageInput{dir / "stack.tif", 2, 2, "stack-p2", {}, pages[1].directory});
    }
    for (const ImageInput& input : inputs)
      for (ReadDepth depth : {ReadDepth::kStored, ReadDepth::k8Bit}) {
        if (faint && depth == ReadDepth::k8Bit) continue;  // blank at 8 bits, as it should be
        SCOPED_TRACE(input.path + (depth == ReadDepth::k8Bit ? " at 8 bits" : ""));
        const SummaryRow row = AnalyseImage(input, Quiet(dir.path(), depth));
        ++images;
        // The plug-in reads no float and no 12-bit TIFF: the one refusal
        // allowed, and it says so.
        if (depth == ReadDepth::k8Bit && input.pages == 1 &&
            (image.stored_bits == 32 || image.name == "TIFF 12-bit grey")) {
          EXPECT_EQ(row.status.rfind("cannot be decoded at 8 bits (", 0), 0u) << row.status;
          continue;
        }
        ASSERT_EQ(row.status, "ok");
        EXPECT_EQ(row.width, W);
        EXPECT_EQ(row.height, H);
        EXPECT_EQ(row.note, "");
        ASSERT_TRUE(row.dominant_deg);
        EXPECT_LT(AngleGap(*row.dominant_deg, kDeg), 1.0) << *row.dominant_deg;
      }
  }
  EXPECT_GT(images, 150);
}

// Rings around the top-left corner: every direction from 90 to 180 degrees,
// a dominant direction near 135 and an order parameter well below 1, so that
// the direction depends on the whole field and not only on one stripe angle.
double RingLevel(int x, int y) {
  return 0.5 + 0.5 * std::cos(2 * kPi * std::sqrt(static_cast<double>(x * x + y * y)) / 9);
}

// level drawn into a plane of type T over [0, top].
template <typename T>
SamplePlane Plane(int W, int H, double top, const testing::Level& level) {
  std::vector<T> s;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double v = level(x, y) * top;
      s.push_back(std::is_floating_point_v<T> ? static_cast<T>(v) : static_cast<T>(std::lround(v)));
    }
  SamplePlane p;
  p.width = W;
  p.height = H;
  p.stored_bits = std::is_same_v<T, std::uint8_t> ? 8 : std::is_same_v<T, float> ? 32 : 16;
  p.samples = std::move(s);
  return p;
}

TEST(ImageReading, DeeperSamplesGiveTheDirectionsOfTheirEightBitVersion) {
  constexpr int W = 96, H = 80;
  testing::ScratchFolder dir;
  const AnalysisSettings settings = Quiet(dir.path(), ReadDepth::kStored);
  const ImageInput input{dir / "in", 1, 1, "in", {}};
  struct Picture {
    const char* name;
    testing::Level level;
  };
  const Picture pictures[] = {{"stripes at 20", testing::StripeLevels(20, 8)},
                              {"stripes at 75", testing::StripeLevels(75, 11)},
                              {"stripes at 160", testing::StripeLevels(160, 7)},
                              {"rings", RingLevel}};
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    const SummaryRow eight =
        AnalysePlane(Plane<std::uint8_t>(W, H, 255, picture.level), input, settings);
    ASSERT_EQ(eight.status, "ok");
    ASSERT_TRUE(eight.dominant_deg);
    const struct {
      const char* name;
      SamplePlane plane;
    } deeper[] = {{"12-bit", Plane<std::uint16_t>(W, H, 4095, picture.level)},
                  {"16-bit", Plane<std::uint16_t>(W, H, 65535, picture.level)},
                  {"float 0-1", Plane<float>(W, H, 1, picture.level)},
                  {"float 0-65535", Plane<float>(W, H, 65535, picture.level)}};
    for (const auto& d : deeper) {
      const SummaryRow row = AnalysePlane(d.plane, input, settings);
      ASSERT_EQ(row.status, "ok") << d.name;
      ASSERT_TRUE(row.dominant_deg) << d.name;
      EXPECT_LT(AngleGap(*row.dominant_deg, *eight.dominant_deg), 0.5)
          << d.name << ": " << *row.dominant_deg << " against " << *eight.dominant_deg;
      EXPECT_NEAR(row.order, eight.order, 0.05) << d.name;
    }
  }
}

}  // namespace
}  // namespace strialis::analyse
