// Images read at the depth their files store: deeper samples reach the plane
// as they are, every 8-bit image gives exactly the bytes of the reader it has
// always gone through, and what cannot be read says why.
#include "imagefiles/sample_planes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/tiff_files.h"
#include "tests/imagefiles/stored_layouts.h"
#include "tests/imagefiles/tiff_test_support.h"
#include "tests/system/unprivileged_child.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::LayoutImage;
using testing::MakeTiffPage;
using testing::SampleBytes;
using testing::ScratchDir;
using testing::TiffPage;

std::vector<double> AsDoubles(const SamplePlane& p) {
  std::vector<double> out;
  std::visit([&](const auto& v) { out.assign(v.begin(), v.end()); }, p.samples);
  return out;
}

std::size_t Distinct(const SamplePlane& p) {
  std::vector<double> v = AsDoubles(p);
  std::sort(v.begin(), v.end());
  return static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

Bytes Flat(const V2UC& grid) {
  Bytes out;
  for (const auto& row : grid) out.insert(out.end(), row.begin(), row.end());
  return out;
}

SampleType TypeOf(int stored_bits) {
  return stored_bits == 8    ? SampleType::kU8
         : stored_bits == 16 ? SampleType::kU16
                             : SampleType::kF32;
}

// An 8-bit grey PNG of 2 x 2 pixels.
Bytes SmallPng() {
  testing::PngDescription d;
  d.width = 2;
  d.height = 2;
  d.color_type = PNG_COLOR_TYPE_GRAY;
  d.rows = {{1, 2}, {3, 4}};
  return testing::MakePng(d);
}

SamplePlane Read(const std::string& path, const ImagePage& page,
                 ReadDepth depth = ReadDepth::kStored) {
  std::string problem;
  std::optional<SamplePlane> plane = ReadSamplePlane(path, page, depth, problem);
  EXPECT_TRUE(plane) << path << ": " << problem;
  return plane ? *plane : SamplePlane{};
}

// A stack of two pages: a small filler, then page.
std::string Stack(const ScratchDir& dir, const TiffPage& page) {
  const std::string path = dir.File("stack.tif");
  EXPECT_TRUE(testing::WriteTiffFile(
      path, {MakeTiffPage(3, 2, 1, 8, PHOTOMETRIC_MINISBLACK, Bytes(6, 77)), page}));
  return path;
}

TEST(ReadSamplePlane, EveryLayoutIsReadAtItsDepthOrExactlyAsBefore) {
  constexpr int W = 32, H = 16;
  ScratchDir dir;
  const std::vector<LayoutImage> layouts =
      testing::EveryLayout(W, H, testing::StripeLevels(30, 7), 1.0 / 3);
  for (const LayoutImage& image : layouts) {
    SCOPED_TRACE(image.name);
    const std::string path = dir.Write("image", image.file);
    const SamplePlane single = Read(path, {});
    EXPECT_EQ(single.width, W);
    EXPECT_EQ(single.height, H);
    EXPECT_EQ(single.stored_bits, image.stored_bits);
    ASSERT_EQ(single.Type(), TypeOf(image.stored_bits));
    EXPECT_GT(Distinct(single), 1u);  // the picture is there
    if (image.stored_bits == 8)
      EXPECT_EQ(single.Samples<std::uint8_t>(), Flat(BmpToV2UC(path, 3)));  // the plug-in's bytes
    else
      EXPECT_EQ(AsDoubles(single), image.samples);
    if (!image.tiff) continue;

    // The same page as page 2 of a stack, found by the listing or by a walk.
    const std::string stack = Stack(dir, image.page);
    const std::vector<ImagePage> pages = ListImagePages(stack);
    ASSERT_EQ(pages.size(), 2u);
    const SamplePlane listed = Read(stack, pages[1]);
    const SamplePlane walked = Read(stack, {1, 2, 0});
    ASSERT_EQ(listed.Type(), TypeOf(image.stored_bits));
    EXPECT_GT(Distinct(listed), 1u);
    EXPECT_EQ(listed.samples, walked.samples);
    if (image.stored_bits == 8) {
      // Exactly the page alone in its file: one-page and many-page files agree.
      EXPECT_EQ(listed.samples, single.samples);
    } else {
      EXPECT_EQ(AsDoubles(listed), image.samples);
    }
  }
}

TEST(ReadSamplePlane, EightBitsGiveThePluginsReadingAndStretchDeeperPages) {
  ScratchDir dir;
  // A single 16-bit image: the plug-in keeps the high byte.
  const TiffPage wide = MakeTiffPage(4, 1, 1, 16, PHOTOMETRIC_MINISBLACK,
                                     SampleBytes<std::uint16_t>({0x0A10, 0x0B20, 0x0C30, 0xFF40}));
  ASSERT_TRUE(testing::WriteTiffFile(dir.File("wide.tif"), {wide}));
  const SamplePlane high = Read(dir.File("wide.tif"), {}, ReadDepth::k8Bit);
  EXPECT_EQ(high.Samples<std::uint8_t>(), (Bytes{0x0A, 0x0B, 0x0C, 0xFF}));
  EXPECT_EQ(high.stored_bits, 16);
  EXPECT_EQ(high.Samples<std::uint8_t>(), Flat(BmpToV2UC(dir.File("wide.tif"), 3)));

  // The plug-in cannot read a float image, and says so.
  const TiffPage floats =
      MakeTiffPage(4, 1, 1, 32, PHOTOMETRIC_MINISBLACK,
                   SampleBytes<float>({-1.0f, 0.0f, 0.5f, 1.0f}), SAMPLEFORMAT_IEEEFP);
  ASSERT_TRUE(testing::WriteTiffFile(dir.File("float.tif"), {floats}));
  std::string problem;
  EXPECT_FALSE(ReadSamplePlane(dir.File("float.tif"), {}, ReadDepth::k8Bit, problem));
  EXPECT_EQ(problem, "cannot be decoded at 8 bits (float samples)");

  // Pages of a stack: 16-bit and float stretched from their own range, as
  // stored (not truncated to whole numbers first); 16-bit colour keeps the
  // high bytes, as the TIFF import has always read it.
  const TiffPage colour = MakeTiffPage(
      2, 1, 3, 16, PHOTOMETRIC_RGB, SampleBytes<std::uint16_t>({0x1000, 0x2000, 0x3000, 0, 0, 0}));
  const std::string stack = dir.File("stack.tif");
  ASSERT_TRUE(
      testing::WriteTiffFile(stack, {MakeTiffPage(4, 1, 1, 16, PHOTOMETRIC_MINISBLACK,
                                                  SampleBytes<std::uint16_t>({10, 20, 30, 40})),
                                     floats, colour}));
  const std::vector<ImagePage> pages = ListImagePages(stack);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(Read(stack, pages[0], ReadDepth::k8Bit).Samples<std::uint8_t>(),
            (Bytes{0, 85, 170, 255}));
  const Bytes stretched = Read(stack, pages[1], ReadDepth::k8Bit).Samples<std::uint8_t>();
  ASSERT_EQ(stretched.size(), 4u);
  EXPECT_EQ(stretched[0], 0);
  EXPECT_LT(stretched[1], stretched[2]);
  EXPECT_LT(stretched[2], stretched[3]);
  EXPECT_GE(stretched[3], 254);
  EXPECT_EQ(Read(stack, pages[2], ReadDepth::k8Bit).Samples<std::uint8_t>(), (Bytes{0x20, 0}));
  // At their own depth the same pages keep their samples.
  EXPECT_EQ(Read(stack, pages[0]).Samples<std::uint16_t>(),
            (std::vector<std::uint16_t>{10, 20, 30, 40}));
  EXPECT_EQ(Read(stack, pages[1]).Samples<float>(), (std::vector<float>{-1.0f, 0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(Read(stack, pages[2]).Samples<std::uint16_t>(),
            (std::vector<std::uint16_t>{0x2000, 0}));
}

TEST(ReadSamplePlane, ColourMeansKeepTheFullDepth) {
  ScratchDir dir;
  const std::string path = dir.File("c.tif");
  ASSERT_TRUE(testing::WriteTiffFile(
      path, {MakeTiffPage(2, 1, 3, 16, PHOTOMETRIC_RGB,
                          SampleBytes<std::uint16_t>({65535, 65535, 65534, 1, 2, 4}))}));
  // The integer mean, truncated, with no overflow at the top of the range.
  EXPECT_EQ(Read(path, {}).Samples<std::uint16_t>(), (std::vector<std::uint16_t>{65534, 2}));
  ASSERT_TRUE(testing::WriteTiffFile(
      path, {MakeTiffPage(2, 1, 3, 32, PHOTOMETRIC_RGB,
                          SampleBytes<float>({0.1f, 0.2f, 0.3f, 3e38f, 3e38f, 3e38f}),
                          SAMPLEFORMAT_IEEEFP)}));
  // The mean in double: three large samples do not overflow a float sum.
  EXPECT_EQ(Read(path, {}).Samples<float>(),
            (std::vector<float>{
                static_cast<float>((double{0.1f} + double{0.2f} + double{0.3f}) / 3), 3e38f}));
}

TEST(ListImagePages, OnePerPageOfATiffAndOneForAnythingElse) {
  ScratchDir dir;
  std::vector<TiffPage> pages;
  for (int z = 0; z < 3; ++z)
    pages.push_back(MakeTiffPage(2, 2, 1, 8, PHOTOMETRIC_MINISBLACK,
                                 Bytes(4, static_cast<std::uint8_t>(z + 1))));
  ASSERT_TRUE(testing::WriteTiffFile(dir.File("three.tif"), pages));
  const std::vector<ImagePage> three = ListImagePages(dir.File("three.tif"));
  ASSERT_EQ(three.size(), 3u);
  for (int z = 0; z < 3; ++z) {
    EXPECT_EQ(three[z].index, z);
    EXPECT_EQ(three[z].pages, 3);
    EXPECT_NE(three[z].directory, 0u);
    EXPECT_EQ(Read(dir.File("three.tif"), three[z]).Samples<std::uint8_t>(),
              Bytes(4, static_cast<std::uint8_t>(z + 1)));
  }
  for (const std::string& other :
       {dir.Write("a.png", SmallPng()), dir.Write("text.tif", Bytes{'I', 'I', 42, 0, 'x'}),
        dir.File("missing.tif")}) {
    const std::vector<ImagePage> one = ListImagePages(other);
    ASSERT_EQ(one.size(), 1u) << other;
    EXPECT_EQ(one[0].index, 0);
    EXPECT_EQ(one[0].pages, 1);
    EXPECT_EQ(one[0].directory, 0u);
  }
}

TEST(IsImageFileName, TheFormatsTheReadersTakeInAnyCase) {
  for (const char* name : {"a.bmp", "a.png", "a.tif", "a.tiff", "a.jpg", "a.jpeg", "a.gif",
                           "A.TIFF", "b.JpEg", "x.y.Png", ".tif"})
    EXPECT_TRUE(IsImageFileName(name)) << name;
  for (const char* name :
       {"a.raw", "a.fda", "a.txt", "tif", "a.tif.txt", "a.tiff~", "a.jpe", "a.", "", "a.tif/"})
    EXPECT_FALSE(IsImageFileName(name)) << name;
}

TEST(ReadSamplePlane, SaysWhyAnImageCannotBeRead) {
  ScratchDir dir;
  ASSERT_TRUE(testing::WriteTiffFile(
      dir.File("odd.tif"),
      {MakeTiffPage(1, 1, 1, 8, PHOTOMETRIC_MINISBLACK, {1}),
       MakeTiffPage(1, 1, 1, 32, PHOTOMETRIC_MINISBLACK, SampleBytes<std::uint32_t>({5}))}));
  const struct {
    std::string path;
    ImagePage page;
    std::string problem;
  } cases[] = {
      {dir.File("missing.png"), {}, "not found"},
      {dir.File(""), {}, "not a regular file"},
      {dir.Write("junk.png", Bytes(100, 'x')),
       {},
       "cannot be decoded (not a supported image, damaged, or over the size limit)"},
      // A stack's page whose samples no reader takes is refused, never read
      // as a blank page.
      {dir.File("odd.tif"),
       {1, 2, 0},
       "cannot be decoded (not a supported image, damaged, or over the size limit)"},
      {dir.File("odd.tif"), {5, 6, 0}, "cannot be decoded (no such page)"},
  };
  for (const auto& c : cases)
    for (ReadDepth depth : {ReadDepth::kStored, ReadDepth::k8Bit}) {
      std::string problem;
      EXPECT_FALSE(ReadSamplePlane(c.path, c.page, depth, problem)) << c.path;
      EXPECT_EQ(problem, c.problem) << c.path;
    }
}

TEST(ReadSamplePlane, SaysWhenPermissionIsDenied) {
  ScratchDir dir;
  const std::string path = dir.Write("locked.png", SmallPng());
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.File("").c_str(), 0755), 0);
  const int status = testing::RunUnprivileged([&] {
    std::string problem;
    const bool read = ReadSamplePlane(path, {}, ReadDepth::kStored, problem).has_value();
    return !read && problem == "permission denied" ? 0 : 1;
  });
  if (status == testing::kCannotDrop) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace strialis
