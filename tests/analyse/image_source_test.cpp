// Grey levels of the images of a batch: the pages of a multi-page TIFF whose
// samples are wider than a byte are stretched from their own range, never read
// as a blank or high-byte-only plane.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analyse/image_source.h"
#include "scratch_folder.h"
#include "tests/imagefiles/tiff_test_support.h"

namespace strialis::analyse {
namespace {

// A 4 x 1 page holding values, as bytes in host order.
template <typename T>
testing::Bytes Samples(const std::vector<T>& values) {
  testing::Bytes bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST(LoadGreyPage, WideSamplePagesAreStretchedFromTheirOwnRange) {
  testing::ScratchFolder dir;
  const std::string wide = dir / "wide.tif";
  // Page 1: 16-bit samples whose high bytes are all 0; page 2: floats.
  ASSERT_TRUE(testing::WriteTiffFile(
      wide, {testing::MakeTiffPage(4, 1, 1, 16, PHOTOMETRIC_MINISBLACK,
                                   Samples<std::uint16_t>({10, 20, 30, 40})),
             testing::MakeTiffPage(4, 1, 1, 32, PHOTOMETRIC_MINISBLACK,
                                   Samples<float>({-1.0f, 0.0f, 0.5f, 1.0f}),
                                   SAMPLEFORMAT_IEEEFP)}));
  std::string reason;
  const V2UC page1 = LoadGreyPage(wide, 1, 2, reason);
  ASSERT_EQ(page1.size(), 1u) << reason;
  EXPECT_EQ(page1[0], (std::vector<unsigned char>{0, 85, 170, 255}));
  const V2UC page2 = LoadGreyPage(wide, 2, 2, reason);
  ASSERT_EQ(page2.size(), 1u) << reason;
  // Stretched as stored, not truncated to whole numbers first.
  EXPECT_EQ(page2[0].front(), 0);
  EXPECT_LT(page2[0][1], page2[0][2]);
  EXPECT_LT(page2[0][2], page2[0][3]);
  EXPECT_GE(page2[0][3], 254);
}

TEST(LoadGreyPage, EightBitPagesKeepTheirGreyLevels) {
  testing::ScratchFolder dir;
  const std::string stack = dir / "stack.tif";
  ASSERT_TRUE(testing::WriteTiffFile(
      stack, {testing::MakeTiffPage(3, 1, 1, 8, PHOTOMETRIC_MINISBLACK, {1, 2, 3}),
              testing::MakeTiffPage(3, 1, 1, 8, PHOTOMETRIC_MINISBLACK, {7, 8, 9})}));
  std::string reason;
  const V2UC page2 = LoadGreyPage(stack, 2, 2, reason);
  ASSERT_EQ(page2.size(), 1u) << reason;
  EXPECT_EQ(page2[0], (std::vector<unsigned char>{7, 8, 9}));
}

}  // namespace
}  // namespace strialis::analyse
