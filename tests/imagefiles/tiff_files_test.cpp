#include "imagefiles/tiff_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tests/imagefiles/tiff_test_support.h"

namespace strialis {
namespace {

using testing::GreyPage;
using testing::MakeTiffPage;
using testing::SampleBytes;
using testing::ScratchFolder;
using testing::TiffPage;
using testing::WriteTiffFile;

std::string Tiff(const ScratchFolder& dir, const std::string& name,
                 const std::vector<TiffPage>& pages) {
  const std::string path = dir / name;
  EXPECT_TRUE(WriteTiffFile(path, pages));
  return path;
}

std::vector<TiffPage> FivePages() {
  std::vector<TiffPage> pages;
  for (int z = 0; z < 5; ++z) pages.push_back(GreyPage(3, 2, 10 * z));
  return pages;
}

TEST(TiffMPGetZ, CountsPagesAndGivesZeroForAMissingFile) {
  ScratchFolder dir;
  EXPECT_EQ(TiffMPGetZ(Tiff(dir, "five.tif", FivePages())), 5);
  EXPECT_EQ(TiffMPGetZ(Tiff(dir, "one.tif", {GreyPage(2, 2, 0)})), 1);
  EXPECT_EQ(TiffMPGetZ(dir / "missing.tif"), 0);
  testing::WriteText(dir / "text.tif", "not a tiff at all");
  EXPECT_THROW(TiffMPGetZ(dir / "text.tif"), TiffDecodeError);
}

TEST(TiffMPToV2UC, ClampsThePageNumberAndSplitsThePage) {
  ScratchFolder dir;
  const std::string path = Tiff(dir, "five.tif", FivePages());
  V2UC IM, IR, IG, IB;
  struct Case {
    int asked, read;
  } cases[] = {{99, 4}, {-3, 0}, {2, 2}};
  for (const Case& c : cases) {
    int number = c.asked;
    EXPECT_EQ(TiffMPToV2UC(path, number, IM, IR, IG, IB), 5);
    EXPECT_EQ(number, c.read);
    ASSERT_EQ(IM.size(), 2u);
    ASSERT_EQ(IM[0].size(), 3u);
    EXPECT_EQ(IM[1][2], 10 * c.read + 5);
    EXPECT_EQ(IR, IM);
    EXPECT_EQ(IB, IM);
  }
}

TEST(TiffMPToV2UC, ColourPagesSplitInBitmapOrderAndSixteenBitPagesSayMinusTen) {
  ScratchFolder dir;
  V2UC IM, IR, IG, IB;
  int number = 0;
  const std::string rgb =
      Tiff(dir, "rgb.tif", {MakeTiffPage(1, 1, 3, 8, PHOTOMETRIC_RGB, {200, 100, 0})});
  EXPECT_EQ(TiffMPToV2UC(rgb, number, IM, IR, IG, IB), 1);
  EXPECT_EQ(IR[0][0], 0);  // the first byte of the bitmap pixel is blue
  EXPECT_EQ(IG[0][0], 100);
  EXPECT_EQ(IB[0][0], 200);
  EXPECT_EQ(IM[0][0], 100);

  const std::string wide = Tiff(dir, "g16.tif",
                                {MakeTiffPage(2, 1, 1, 16, PHOTOMETRIC_MINISBLACK,
                                              SampleBytes<std::uint16_t>({0x1234, 0xFF00})),
                                 GreyPage(2, 1, 0)});
  EXPECT_EQ(TiffMPToV2UC(wide, number, IM, IR, IG, IB), -10);
  EXPECT_EQ(IM, (V2UC{{0x12, 0xFF}}));
  number = 1;
  EXPECT_EQ(TiffMPToV2UC(wide, number, IM, IR, IG, IB), 2);

  const std::string floats =
      Tiff(dir, "f.tif",
           {MakeTiffPage(2, 1, 1, 32, PHOTOMETRIC_MINISBLACK, SampleBytes<float>({1.5f, 9.0f}),
                         SAMPLEFORMAT_IEEEFP)});
  IM = {{7, 7, 7}};
  number = 0;
  EXPECT_EQ(TiffMPToV2UC(floats, number, IM, IR, IG, IB), 1);
  EXPECT_EQ(IM, (V2UC{{0, 0}}));

  number = 3;
  EXPECT_EQ(TiffMPToV2UC(dir / "missing.tif", number, IM, IR, IG, IB), 0);
  EXPECT_EQ(number, 3);
}

}  // namespace
}  // namespace strialis
