// The float stack writer's layout read back with libtiff: the pixels of all
// pages in one block (what ImageJ and tifffile read an ImageJ stack by), one
// strip a page, resolutions as rationals, classic and BigTIFF offsets.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/float_tiff.h"
#include "tests/codecs/scratch_dir.h"

namespace strialis::platform {
namespace {

// Holds one page as libtiff reports it: where its first strip lies and how long it is, how many
// strips it has, the resolution fields, whether a description is present, and the page's pixels
// read back as floats.
struct PageLayout {
  std::uint64_t strip_offset = 0;
  std::uint64_t strip_bytes = 0;
  std::uint32_t strips = 0;
  float xres = 0, yres = 0;
  std::uint16_t unit = 0;
  bool has_description = false;
  std::vector<float> pixels;
};

// Walks every directory with TIFFReadDirectory and records one PageLayout per page. It returns an
// empty list when libtiff cannot open the file, and then leaves bigtiff untouched. Each page is
// read as H scanlines of W floats, so the caller's W and H must match the written layout.
std::vector<PageLayout> ReadLayout(const std::string& path, int W, int H, bool& bigtiff) {
  std::vector<PageLayout> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  bigtiff = TIFFIsBigTIFF(tif) != 0;
  do {
    PageLayout p;
    p.strips = TIFFNumberOfStrips(tif);
    p.strip_offset = TIFFGetStrileOffset(tif, 0);
    p.strip_bytes = TIFFGetStrileByteCount(tif, 0);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &p.unit);
    char* description = nullptr;
    // TIFFGetField returns 1 only when the tag is present, so a page without a description reads
    // as false.
    p.has_description = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1;
    p.pixels.resize(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) TIFFReadScanline(tif, p.pixels.data() + y * W, y, 0);
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// The run uses two limits. kClassicTiffMaxBytes must keep the file classic. A limit of 64 bytes is
// below the 5 x 3 x 2 x 4 = 120 bytes of pixels, so that run must give a BigTIFF. Pixel i of page
// z holds z * 10 + i - 0.5; for example, page 2, pixel 3 holds 22.5.
TEST(FloatTiffStackWriter, PagesFormOneBlockInClassicAndBigTiff) {
  const int W = 3, H = 2, Z = 5;
  for (const std::uint64_t limit : {kClassicTiffMaxBytes, std::uint64_t{64}}) {
    const bool want_big = limit != kClassicTiffMaxBytes;
    SCOPED_TRACE(want_big ? "BigTIFF" : "classic");
    testing::ScratchDir dir;
    const std::string path = dir.File("stack.tif");
    FloatStackLayout layout;
    layout.width = W;
    layout.height = H;
    layout.pages = Z;
    layout.x_resolution = 1 / 0.3;  // 10/3 as a rational
    layout.y_resolution = 1e-3;
    layout.description = "first page only";
    layout.classic_max_bytes = limit;
    FloatTiffStackWriter w;
    ASSERT_TRUE(w.Open(path, layout));
    EXPECT_EQ(w.IsBigTiff(), want_big);
    std::vector<float> page(W * H);
    for (int z = 0; z < Z; ++z) {
      for (int i = 0; i < W * H; ++i) page[i] = static_cast<float>(z * 10 + i) - 0.5f;
      ASSERT_TRUE(w.WritePage(page.data()));
    }
    EXPECT_FALSE(w.WritePage(page.data()));  // one page too many
    // After the refused extra page, Close must also report failure.
    EXPECT_FALSE(w.Close());

    // The same stack, closed after exactly Z pages.
    FloatTiffStackWriter good;
    ASSERT_TRUE(good.Open(path, layout));
    for (int z = 0; z < Z; ++z) {
      for (int i = 0; i < W * H; ++i) page[i] = static_cast<float>(z * 10 + i) - 0.5f;
      ASSERT_TRUE(good.WritePage(page.data()));
    }
    ASSERT_TRUE(good.Close());

    bool bigtiff = false;
    const std::vector<PageLayout> pages = ReadLayout(path, W, H, bigtiff);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(Z));
    EXPECT_EQ(bigtiff, want_big);
    for (int z = 0; z < Z; ++z) {
      const PageLayout& p = pages[z];
      EXPECT_EQ(p.strips, 1u);
      // The block of pixels has to start on a 16-byte boundary.
      EXPECT_EQ(pages[0].strip_offset % 16, 0u);
      EXPECT_EQ(p.strip_bytes, static_cast<std::uint64_t>(W * H * 4));
      // With W x H x 4 = 24 bytes a page, page z's strip must start 24 * z bytes after page 0's
      // strip, so all pages form one unbroken block.
      EXPECT_EQ(p.strip_offset, pages[0].strip_offset + static_cast<std::uint64_t>(z) * W * H * 4);

      EXPECT_FLOAT_EQ(p.xres, 10.0f / 3.0f);
      EXPECT_FLOAT_EQ(p.yres, 1e-3f);
      EXPECT_EQ(p.unit, RESUNIT_NONE);
      EXPECT_EQ(p.has_description, z == 0);
      for (int i = 0; i < W * H; ++i)
        EXPECT_EQ(p.pixels[i], static_cast<float>(z * 10 + i) - 0.5f) << "page " << z;
    }
  }
}

// Each bad layout differs from ok in a single field, so each refusal can be traced to that field.
// Close on a writer that never opened must also fail.
TEST(FloatTiffStackWriter, RefusesUnusableLayouts) {
  testing::ScratchDir dir;
  const std::string path = dir.File("x.tif");
  FloatStackLayout ok;
  ok.width = 2;
  ok.height = 2;
  ok.pages = 1;
  const auto with = [&](auto change) {
    FloatStackLayout l = ok;
    change(l);
    return l;
  };
  const FloatStackLayout bad[] = {
      with([](FloatStackLayout& l) { l.pages = 0; }),
      with([](FloatStackLayout& l) { l.width = 0; }),
      with([](FloatStackLayout& l) { l.height = 70000; }),
      with([](FloatStackLayout& l) { l.x_resolution = 0; }),
      with([](FloatStackLayout& l) { l.y_resolution = 1.0 / 0.0; }),
  };
  for (const FloatStackLayout& l : bad) {
    FloatTiffStackWriter w;
    EXPECT_FALSE(w.Open(path, l));
    EXPECT_FALSE(w.Close());
  }
  FloatTiffStackWriter w;
  // A path inside a directory that does not exist must make Open fail even with a valid layout.
  EXPECT_FALSE(w.Open(dir.File("missing/x.tif"), ok));
}

}  // namespace
}  // namespace strialis::platform
