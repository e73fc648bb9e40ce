/*
 * Checks the TIFF readers and writers from imagefiles/tiff_files.h against small files written
 * into a scratch folder, and reads the writers' output back with libtiff. Helpers build pages
 * (grey ramps, 16-bit, float and RGBA64 rows), and Load passes every output container of TiffToFDA
 * from one Loaded. Flat and Four turn 2D and 3D models into vectors, so whole planes compare in
 * one expectation. SharedStripPages builds a file by hand whose pages all point at one strip, to
 * check that readers refuse page sizes the file cannot back.
 */
#include "imagefiles/tiff_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tests/imagefiles/tiff_test_support.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::GreyPage;
using testing::MakeTiffPage;
using testing::SampleBytes;
using testing::ScratchFolder;
using testing::TiffPage;
using testing::WriteTiffFile;

// Writes pages to name inside dir and returns the path. A failed write is recorded as a non-fatal
// failure, but the path is still returned, so the caller's own checks then fail on that file.
std::string Tiff(const ScratchFolder& dir, const std::string& name,
                 const std::vector<TiffPage>& pages) {
  const std::string path = dir / name;
  EXPECT_TRUE(WriteTiffFile(path, pages));
  return path;
}

// Five 3 x 2 grey pages. Page z starts at 10 * z, so its pixel (x, y) is 10 * z + x + 3 * y.
std::vector<TiffPage> FivePages() {
  std::vector<TiffPage> pages;
  for (int z = 0; z < 5; ++z) pages.push_back(GreyPage(3, 2, 10 * z));
  return pages;
}

TEST(TiffMPGetZ, CountsPagesAndGivesZeroForAMissingFile) {
  ScratchFolder dir;
  EXPECT_EQ(TiffMPGetZ(Tiff(dir, "five.tif", FivePages())), 5);
  EXPECT_EQ(TiffMPGetZ(Tiff(dir, "one.tif", {GreyPage(2, 2, 0)})), 1);
  // A missing file counts as zero pages, whereas a file that exists but is not a TIFF throws
  // TiffDecodeError.
  EXPECT_EQ(TiffMPGetZ(dir / "missing.tif"), 0);
  testing::WriteText(dir / "text.tif", "not a tiff at all");
  EXPECT_THROW(TiffMPGetZ(dir / "text.tif"), TiffDecodeError);
}

TEST(TiffMPToV2UC, ClampsThePageNumberAndSplitsThePage) {
  ScratchFolder dir;
  const std::string path = Tiff(dir, "five.tif", FivePages());
  V2UC IM, IR, IG, IB;
  // Out-of-range page numbers are clamped and written back through number: 99 becomes the last
  // page, 4, and -3 becomes 0.
  struct Case {
    int asked, read;
  } cases[] = {{99, 4}, {-3, 0}, {2, 2}};
  for (const Case& c : cases) {
    int number = c.asked;
    // The return value is the page count, 5, whichever page was read.
    EXPECT_EQ(TiffMPToV2UC(path, number, IM, IR, IG, IB), 5);
    EXPECT_EQ(number, c.read);
    ASSERT_EQ(IM.size(), 2u);
    ASSERT_EQ(IM[0].size(), 3u);
    // Pixel (2, 1) of page z is 10 * z + 2 + 3, so page 4 gives 45.
    EXPECT_EQ(IM[1][2], 10 * c.read + 5);
    // A grey page fills the colour planes with the same values as IM.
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
  // The bytes 200, 100, 0 split in memory order, so IB takes 200 and IR takes 0. IM is their mean,
  // 300 / 3 = 100.
  EXPECT_EQ(TiffMPToV2UC(rgb, number, IM, IR, IG, IB), 1);
  EXPECT_EQ(IR[0][0], 0);  // the first byte of the bitmap pixel is blue
  EXPECT_EQ(IG[0][0], 100);
  EXPECT_EQ(IB[0][0], 200);
  EXPECT_EQ(IM[0][0], 100);

  const std::string wide = Tiff(dir, "g16.tif",
                                {MakeTiffPage(2, 1, 1, 16, PHOTOMETRIC_MINISBLACK,
                                              SampleBytes<std::uint16_t>({0x1234, 0xFF00})),
                                 GreyPage(2, 1, 0)});
  // A 16-bit page returns -10 instead of the page count. It still fills IM with the high byte of
  // each sample: 0x1234 gives 0x12 and 0xFF00 gives 0xFF.
  EXPECT_EQ(TiffMPToV2UC(wide, number, IM, IR, IG, IB), -10);
  EXPECT_EQ(IM, (V2UC{{0x12, 0xFF}}));
  number = 1;
  // Page 1 of the same file is 8-bit, so the call returns the page count, 2.
  EXPECT_EQ(TiffMPToV2UC(wide, number, IM, IR, IG, IB), 2);

  const std::string floats =
      Tiff(dir, "f.tif",
           {MakeTiffPage(2, 1, 1, 32, PHOTOMETRIC_MINISBLACK, SampleBytes<float>({1.5f, 9.0f}),
                         SAMPLEFORMAT_IEEEFP)});
  // IM is given a three-column row first, which shows that the float page replaces it. The result
  // has the page's two columns, both 0.
  IM = {{7, 7, 7}};
  number = 0;
  EXPECT_EQ(TiffMPToV2UC(floats, number, IM, IR, IG, IB), 1);
  EXPECT_EQ(IM, (V2UC{{0, 0}}));

  // A missing file returns 0 and leaves number as it was.
  number = 3;
  EXPECT_EQ(TiffMPToV2UC(dir / "missing.tif", number, IM, IR, IG, IB), 0);
  EXPECT_EQ(number, 3);
}

using UC2 = F2DTModel<unsigned char>;

// Every container TiffToFDA fills, with the result.
struct Loaded {
  UC2 IM, IR, IG, IB;
  F2DTModel<int> II;
  F2DTModel<float> IF;
  F3DTModel<unsigned char> VUC, VUCR, VUCG, VUCB;
  F3DTModel<int> VI;
  F3DTModel<float> VF;
  // Type starts at -1 and ok at false, so the tests can see whether a refused file wrote Type.
  int Type = -1;
  bool ok = false;
};

// Passes every container of a fresh Loaded to TiffToFDA and stores the boolean result in ok.
std::unique_ptr<Loaded> Load(const std::string& path) {
  auto l = std::make_unique<Loaded>();
  l->ok = TiffToFDA(path, l->IM, l->IR, l->IG, l->IB, l->II, l->IF, l->VUC, l->VI, l->VF, l->VUCR,
                    l->VUCG, l->VUCB, l->Type);
  return l;
}

// Copies n elements starting at p.
template <typename T>
std::vector<T> Flat(const T* p, std::size_t n) {
  return std::vector<T>(p, p + n);
}
template <typename T>
std::vector<T> Flat(const F2DTModel<T>& m) {
  // W is widened to size_t first, so W * H is multiplied in size_t.
  return Flat(m.DT, static_cast<std::size_t>(m.W) * m.H);
}
template <typename T>
std::vector<T> Flat(const F3DTModel<T>& m) {
  return Flat(m.DT, static_cast<std::size_t>(m.W * m.H * m.Z));
}

using Planes = std::vector<std::vector<unsigned char>>;
// The byte planes in the order IM, IR, IG, IB, so all four compare at once.
Planes Four(const Loaded& l) {
  return {Flat(l.IM), Flat(l.IR), Flat(l.IG), Flat(l.IB)};
}

// A one-row 16-bit grey page whose width is the number of values.
TiffPage Gray16(std::initializer_list<std::uint16_t> v) {
  return MakeTiffPage(static_cast<std::uint32_t>(v.size()), 1, 1, 16, PHOTOMETRIC_MINISBLACK,
                      SampleBytes(v));
}
// A one-row 32-bit float grey page whose width is the number of values.
TiffPage Floats(std::initializer_list<float> v) {
  return MakeTiffPage(static_cast<std::uint32_t>(v.size()), 1, 1, 32, PHOTOMETRIC_MINISBLACK,
                      SampleBytes(v), SAMPLEFORMAT_IEEEFP);
}
// A one-row 16-bit RGB page with a fourth sample per pixel marked as unassociated alpha, so four
// values make one pixel.
TiffPage Rgba64(std::initializer_list<std::uint16_t> v) {
  TiffPage p = MakeTiffPage(static_cast<std::uint32_t>(v.size() / 4), 1, 4, 16, PHOTOMETRIC_RGB,
                            SampleBytes(v));
  p.extra_sample = EXTRASAMPLE_UNASSALPHA;
  return p;
}

TEST(TiffToFDA, SinglePagesAreSortedByTheirStoredFormat) {
  ScratchFolder dir;
  const auto grey = Load(Tiff(dir, "g.tif", {GreyPage(3, 2, 7)}));
  ASSERT_TRUE(grey->ok);
  // Type 200 marks a single 8-bit page. The ramp 7..12 lands as stored in all four byte planes.
  EXPECT_EQ(grey->Type, 200);
  EXPECT_EQ(grey->IM.W, 3);
  EXPECT_EQ(grey->IM.H, 2);
  EXPECT_EQ(Four(*grey), Planes(4, {7, 8, 9, 10, 11, 12}));

  const auto wide = Load(Tiff(dir, "w.tif", {Gray16({0, 1000, 65535})}));
  ASSERT_TRUE(wide->ok);
  // Type 201 marks a 16-bit page, and II holds the samples as stored. The byte planes fit a
  // stretch from the smallest value to 0 and the largest to 255: 1000 * 255 / 65535 is 3.89, which
  // gives 3.
  EXPECT_EQ(wide->Type, 201);
  EXPECT_EQ(Flat(wide->II), (std::vector<int>{0, 1000, 65535}));
  EXPECT_EQ(Four(*wide), Planes(4, {0, 3, 255}));

  const auto real = Load(Tiff(dir, "f.tif", {Floats({0.5f, 1.7f, -1.2f})}));
  ASSERT_TRUE(real->ok);
  // Type 202 marks a float page. IF holds 0.5, 1.7 and -1.2 cut toward zero. IR's 127, 255, 0 fit
  // -1..1 stretched onto 0..255, where 0 lands at 127.5 and is truncated.
  EXPECT_EQ(real->Type, 202);
  EXPECT_EQ(Flat(real->IF), (std::vector<float>{0, 1, -1}));
  EXPECT_EQ(Flat(real->IR), (std::vector<unsigned char>{127, 255, 0}));

  const auto deep = Load(Tiff(dir, "d.tif", {Rgba64({1000, 2000, 60000, 7, 0, 0, 0, 0})}));
  ASSERT_TRUE(deep->ok);
  // An RGBA64 page is also Type 201. II is the mean of red, green and blue, (1000 + 2000 + 60000)
  // / 3 = 21000, with alpha left out. The byte planes again run from 0 for the smallest value to
  // 255 for the largest.
  EXPECT_EQ(deep->Type, 201);
  EXPECT_EQ(Flat(deep->II), (std::vector<int>{21000, 0}));
  EXPECT_EQ(Four(*deep), Planes(4, {255, 0}));

  const auto rgb =
      Load(Tiff(dir, "c.tif", {MakeTiffPage(1, 1, 3, 8, PHOTOMETRIC_RGB, {200, 100, 0})}));
  ASSERT_TRUE(rgb->ok);
  // An 8-bit RGB page is Type 210. Unlike TiffMPToV2UC, it splits in file order: red 200, green
  // 100, blue 0, with IM as their mean, 100.
  EXPECT_EQ(rgb->Type, 210);
  EXPECT_EQ(Four(*rgb), (Planes{{100}, {200}, {100}, {0}}));

  // A palette page with an all-zero colour map still gives Type 200, and its planes hold the
  // indices 5 and 250 rather than colours from the map.
  TiffPage palette = MakeTiffPage(2, 1, 1, 8, PHOTOMETRIC_PALETTE, {5, 250});
  palette.colormap.assign(3 * 256, 0);
  const auto indexed = Load(Tiff(dir, "p.tif", {palette}));
  ASSERT_TRUE(indexed->ok);
  EXPECT_EQ(indexed->Type, 200);
  EXPECT_EQ(Four(*indexed), Planes(4, {5, 250}));
}

TEST(TiffToFDA, MultiPageFilesBecomeVolumes) {
  ScratchFolder dir;
  const auto real = Load(Tiff(dir, "f.tif", {Floats({0.5f, 1.7f, -1.2f}), Floats({3, 4, 5})}));
  ASSERT_TRUE(real->ok);
  // Two float pages make Type 302, and VF keeps the samples page after page. VUC's sixth value
  // comes from 5, the largest sample in the volume, and is 255.
  EXPECT_EQ(real->Type, 302);
  EXPECT_EQ(real->VF.Z, 2);
  EXPECT_EQ(Flat(real->VF), (std::vector<float>{0.5f, 1.7f, -1.2f, 3, 4, 5}));
  EXPECT_EQ(Flat(real->VUC)[5], 255);

  const auto grey = Load(Tiff(dir, "g.tif", {GreyPage(2, 1, 1), GreyPage(2, 1, 5)}));
  ASSERT_TRUE(grey->ok);
  // Two 8-bit pages make Type 300, with VUC holding both ramps as stored.
  EXPECT_EQ(grey->Type, 300);
  EXPECT_EQ(Flat(grey->VUC), (std::vector<unsigned char>{1, 2, 5, 6}));

  const auto wide = Load(Tiff(dir, "w.tif", {Gray16({100, 200}), Gray16({300, 65535})}));
  ASSERT_TRUE(wide->ok);
  // Two 16-bit pages make Type 301, and VI keeps the samples. VUC's first value comes from 100,
  // the smallest sample in the volume, and is 0.
  EXPECT_EQ(wide->Type, 301);
  EXPECT_EQ(Flat(wide->VI), (std::vector<int>{100, 200, 300, 65535}));
  EXPECT_EQ(Flat(wide->VUC).front(), 0);

  const TiffPage c = MakeTiffPage(1, 1, 3, 8, PHOTOMETRIC_RGB, {30, 60, 90});
  const auto colour = Load(Tiff(dir, "c.tif", {c, c}));
  ASSERT_TRUE(colour->ok);
  // Two 8-bit RGB pages make Type 310. VUCR and VUCB take red and blue, and VUC takes the mean,
  // (30 + 60 + 90) / 3 = 60.
  EXPECT_EQ(colour->Type, 310);
  EXPECT_EQ(Flat(colour->VUCR), (std::vector<unsigned char>{30, 30}));
  EXPECT_EQ(Flat(colour->VUCB), (std::vector<unsigned char>{90, 90}));
  EXPECT_EQ(Flat(colour->VUC), (std::vector<unsigned char>{60, 60}));
}

TEST(TiffToFDA, RefusedFilesGiveFalseAndKeepType) {
  ScratchFolder dir;
  testing::WriteText(dir / "text.tif", "II*\0garbage");
  // Each of these is refused: a missing file, a file that is not a TIFF, two RGBA64 pages, pages
  // of different widths, an 8-bit page followed by a 16-bit one, and a signed 16-bit page.
  const std::vector<std::string> refused = {
      dir / "missing.tif",
      dir / "text.tif",
      Tiff(dir, "rgba64.tif", {Rgba64({1, 2, 3, 4}), Rgba64({1, 2, 3, 4})}),
      Tiff(dir, "sizes.tif", {GreyPage(2, 1, 0), GreyPage(3, 1, 0)}),
      Tiff(dir, "tags.tif", {GreyPage(2, 1, 0), Gray16({1, 2})}),
      Tiff(dir, "signed.tif",
           {MakeTiffPage(1, 1, 1, 16, PHOTOMETRIC_MINISBLACK, SampleBytes<std::int16_t>({-5}),
                         SAMPLEFORMAT_INT)}),
  };
  for (const std::string& path : refused) {
    const auto l = Load(path);
    EXPECT_FALSE(l->ok) << path;
    // A refusal returns false without writing Type, so the -1 that Loaded starts with is still
    // there.
    EXPECT_EQ(l->Type, -1) << path;
  }
}

TEST(BitmapSourceToFDA, SortsDecodedPagesButNotRgba64) {
  using platform::BitmapSource;
  using platform::StoredFormat;
  UC2 IM, IR, IG, IB;
  F2DTModel<int> II;
  F2DTModel<float> IF;
  int Type = 0;
  // A Bgr24 pixel whose bytes are 200, 100, 0 (blue 200) sorts like an Rgb24
  // pixel (200, 100, 0): by memory order.
  for (StoredFormat f : {StoredFormat::kBgr24, StoredFormat::kRgb24}) {
    ASSERT_TRUE(
        BitmapSourceToFDA(BitmapSource{1, 1, f, {200, 100, 0}}, IM, IR, IG, IB, II, IF, Type));
    EXPECT_EQ(Type, 210);
    EXPECT_EQ(IR.DT[0], 200);
    EXPECT_EQ(IB.DT[0], 0);
  }
  // A Pbgra32 pixel's IM is the mean of its first three bytes, (1 + 2 + 6) / 3 = 3. The fourth
  // byte is not used.
  ASSERT_TRUE(BitmapSourceToFDA(BitmapSource{1, 1, StoredFormat::kPbgra32, {1, 2, 6, 9}}, IM, IR,
                                IG, IB, II, IF, Type));
  EXPECT_EQ(IM.DT[0], 3);
  // Type is reset so the two refusals below can be seen to leave it alone: an Rgba64 source, and a
  // 2 x 2 grey source with only three bytes.
  Type = 0;
  EXPECT_FALSE(BitmapSourceToFDA(BitmapSource{1, 1, StoredFormat::kRgba64, Bytes(8, 1)}, IM, IR, IG,
                                 IB, II, IF, Type));
  EXPECT_FALSE(BitmapSourceToFDA(BitmapSource{2, 2, StoredFormat::kGray8, Bytes(3, 1)}, IM, IR, IG,
                                 IB, II, IF, Type));
  EXPECT_EQ(Type, 0);
}

// Ten 2 x 1 grey pages. Pixel 1 of page z is 10 * z + 1.
std::vector<TiffPage> TenPages() {
  std::vector<TiffPage> pages;
  for (int z = 0; z < 10; ++z) pages.push_back(GreyPage(2, 1, 10 * z));
  return pages;
}

TEST(TiffMPToI, PageRangesAreMovedInsideTheFile) {
  ScratchFolder dir;
  const std::string path = Tiff(dir, "ten.tif", TenPages());
  struct Case {
    int start, count, first, Z;
  } cases[] = {{8, 4, 6, 4}, {2, 3, 2, 3}, {0, 12, 0, 10}, {-4, 2, 0, 10}};
  for (const Case& c : cases) {
    int W = 0, H = 0, Z = 0;
    const std::unique_ptr<int[]> pages = TiffMPToI(path, W, H, Z, c.start, c.count);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(Z, c.Z);
    EXPECT_EQ(W, 2);
    EXPECT_EQ(H, 1);
    // Pages follow one another, W * H = 2 ints each, so pixel 1 of slice z sits at 2 * z + 1.
    for (int z = 0; z < Z; ++z) EXPECT_EQ(pages[2 * z + 1], 10 * (c.first + z) + 1);
  }
  int W = 0, H = 0, Z = 0;
  // A count of 0 yields no buffer.
  EXPECT_EQ(TiffMPToI(path, W, H, Z, 3, 0), nullptr);
  const std::unique_ptr<int[]> all = TiffMPToI(path, W, H, Z);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(Z, 10);
  // Without a range all ten pages are read. Index 19 is pixel 1 of page 9, which is 91.
  EXPECT_EQ(all[19], 91);
}

TEST(TiffMultiPageReaders, RefuseSinglePagesAndPagesOfDifferentSizes) {
  ScratchFolder dir;
  const std::string one = Tiff(dir, "one.tif", {GreyPage(2, 1, 0)});
  const std::string mixed = Tiff(dir, "mixed.tif", {GreyPage(2, 1, 0), GreyPage(2, 2, 0)});
  int W = 0, H = 0, Z = 0;
  // TiffMPToV3UC and TiffMPToI need at least two pages of one size. A single page, mixed sizes and
  // a missing file give an empty volume or null.
  for (const std::string& path : {one, mixed, dir / "missing.tif"}) {
    EXPECT_TRUE(TiffMPToV3UC(path).empty());
    EXPECT_EQ(TiffMPToI(path, W, H, Z), nullptr);
  }
  // TiffMPGetWHZ reports the first page's 2 x 1 and a count of 2 for the mixed file. It fails only
  // on the missing one.
  EXPECT_TRUE(TiffMPGetWHZ(mixed, W, H, Z));
  EXPECT_EQ(std::vector<int>({W, H, Z}), std::vector<int>({2, 1, 2}));
  EXPECT_FALSE(TiffMPGetWHZ(dir / "missing.tif", W, H, Z));

  const V3UC volume = TiffMPToV3UC(Tiff(dir, "ten.tif", TenPages()));
  ASSERT_EQ(volume.size(), 10u);
  EXPECT_EQ(volume[9], (V2UC{{90, 91}}));
}

TEST(TiffMPToF3F, ReadsFloatVolumesOnly) {
  ScratchFolder dir;
  F3DTModel<float> I;
  ASSERT_TRUE(TiffMPToF3F(Tiff(dir, "f.tif", {Floats({1.5f, -2}), Floats({3, 4.25f})}), I));
  EXPECT_EQ(std::vector<std::int64_t>({I.W, I.H, I.Z}), std::vector<std::int64_t>({2, 1, 2}));
  EXPECT_EQ(Flat(I), (std::vector<float>{1.5f, -2, 3, 4.25f}));
  // A single float page, 16-bit pages and a missing file return false, whereas float pages of
  // different sizes throw TiffDecodeError.
  EXPECT_FALSE(TiffMPToF3F(Tiff(dir, "one.tif", {Floats({1})}), I));
  EXPECT_FALSE(TiffMPToF3F(Tiff(dir, "g.tif", {Gray16({1}), Gray16({2})}), I));
  EXPECT_FALSE(TiffMPToF3F(dir / "missing.tif", I));
  EXPECT_THROW(TiffMPToF3F(Tiff(dir, "mixed.tif", {Floats({1}), Floats({1, 2})}), I),
               TiffDecodeError);
}

TEST(TiffToV2IAndV2D, TakePageZeroOfTheirFormat) {
  ScratchFolder dir;
  EXPECT_EQ(TiffToV2I(Tiff(dir, "w.tif", {Gray16({7, 65535})})), (V2I{{7, 65535}}));
  // TiffToV2I takes 16-bit files only. An 8-bit file or a missing one gives an empty result.
  EXPECT_TRUE(TiffToV2I(Tiff(dir, "g.tif", {GreyPage(1, 1, 0)})).empty());
  EXPECT_TRUE(TiffToV2I(dir / "missing.tif").empty());
  const float inf = std::numeric_limits<float>::infinity();
  const V2D d = TiffToV2D(
      Tiff(dir, "f.tif", {Floats({-3.5f, 2.25f, inf, std::numeric_limits<float>::quiet_NaN()})}));
  // TiffToV2D reads one float row. -3.5 becomes 0, 2.25 stays, infinity becomes the largest float
  // (3.4028234663852886e+38) and NaN passes through.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0][0], 0.0);
  EXPECT_EQ(d[0][1], 2.25);
  EXPECT_EQ(d[0][2], 3.4028234663852886e+38);
  EXPECT_TRUE(std::isnan(d[0][3]));
  // A 16-bit file gives an empty result from TiffToV2D.
  EXPECT_TRUE(TiffToV2D(dir / "w.tif").empty());
}

// A classic little-endian TIFF of `pages` pages that all claim a w x h 8-bit
// grey image stored in one shared 16-byte strip.
Bytes SharedStripPages(int pages, std::uint32_t w, std::uint32_t h) {
  // TIFF field types: 4 is LONG and 3 is SHORT. Every entry below has a count of 1, so its value
  // sits inline in the entry's four-byte value field, low bytes first.
  const std::uint16_t kLong = 4, kShort = 3;
  // Tags in ascending order: width, length, bits per sample, compression (1, none), photometric
  // (1, black is zero), strip offset, samples per pixel, rows per strip, and a strip byte count of
  // 16.
  const std::vector<std::array<std::uint32_t, 3>> tags = {
      {256, kLong, w}, {257, kLong, h},  {258, kShort, 8}, {259, kShort, 1}, {262, kShort, 1},
      {273, kLong, 0}, {277, kShort, 1}, {278, kLong, h},  {279, kLong, 16}};
  // Each directory is a two-byte entry count, 12 bytes per entry and a four-byte link to the next.
  // With 9 tags that makes 114 bytes.
  const std::size_t ifd = 2 + 12 * tags.size() + 4;
  // Directories follow the 8-byte header back to back, and the single strip comes after the last
  // one, at 8 + 114 * pages.
  const auto strip = static_cast<std::uint32_t>(8 + ifd * pages);
  // Little-endian classic header: byte order II, version 42, first directory at offset 8.
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) { f.insert(f.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  for (int z = 0; z < pages; ++z) {
    put16(static_cast<std::uint32_t>(tags.size()));
    for (const auto& [tag, type, value] : tags) {
      put16(tag);
      put16(type);
      put32(1);
      // Every page points at the same strip.
      put32(tag == 273 ? strip : value);
    }
    // Each directory links to the offset of the next one. The last one links to 0, which ends the
    // chain.
    put32(z + 1 < pages ? static_cast<std::uint32_t>(8 + ifd * (z + 1)) : 0);
  }
  // The shared strip is 16 bytes of value 9, exactly one 4 x 4 page.
  f.resize(f.size() + 16, 9);
  return f;
}

TEST(TiffMultiPageReaders, CheckTheWholeVolumeBeforeAllocating) {
  ScratchFolder dir;
  const std::string path = dir / "shared.tif";
  // 3000 pages of 4096 x 4096 bytes claim about 47 GiB. The file is about 342 KB, because every
  // page shares one 16-byte strip.
  testing::WriteBytes(path, SharedStripPages(3000, 4096, 4096));
  // Counting pages still works, but each reader that would decode the volume refuses it: TiffToFDA
  // by returning false, the others by throwing.
  EXPECT_EQ(TiffMPGetZ(path), 3000);
  EXPECT_FALSE(Load(path)->ok);
  int W = 0, H = 0, Z = 0;
  EXPECT_THROW(TiffMPToV3UC(path), TiffDecodeError);
  EXPECT_THROW(TiffMPToI(path, W, H, Z), TiffDecodeError);
  // A range of 100 pages starting at page 5 is refused as well.
  EXPECT_THROW(TiffMPToI(path, W, H, Z, 5, 100), TiffDecodeError);
  int number = 7;
  V2UC IM, IR, IG, IB;
  EXPECT_THROW(TiffMPToV2UC(path, number, IM, IR, IG, IB), TiffDecodeError);
  // The same pages at a size the file can hold load.
  testing::WriteBytes(path, SharedStripPages(3, 4, 4));
  const V3UC v = TiffMPToV3UC(path);
  ASSERT_EQ(v.size(), 3u);
  // Each of the three 4 x 4 pages reads the shared sixteen 9s.
  EXPECT_EQ(v[2], V2UC(4, VUC(4, 9)));
}

// ---- writers ---------------------------------------------------------------

template <typename T>
void Fill(F3DTModel<T>& v, std::int64_t W, std::int64_t H, std::int64_t Z,
          std::initializer_list<T> values) {
  // Resizes v to W x H x Z and copies values into the start of its data. The list must hold no
  // more than W * H * Z values.
  Resize(v, W, H, Z);
  std::copy(values.begin(), values.end(), v.DT);
}

TEST(TiffWriters, SixteenBitPagesKeepTheLow16BitsAndLibtiffAgrees) {
  ScratchFolder dir;
  F2DTModel<int> I(3, 1);
  // 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and -1 becomes 65535.
  I.DT[0] = 70000;
  I.DT[1] = -1;
  I.DT[2] = 12;
  ASSERT_TRUE(F2IToTif(I, dir / "i.tif"));
  F2DTModel<float> F(2, 1);
  // 3.9 is truncated to 3.
  F.DT[0] = 3.9f;
  F.DT[1] = 3e9f;
  ASSERT_TRUE(F2FToTif(F, dir / "f.tif"));
  // 65536 + 5 keeps its low 16 bits, 5. Each inner vector becomes an image row, so this writes a 2
  // x 2 page.
  ASSERT_TRUE(V2IToTiff16bits(V2I{{1, 2}, {65536 + 5, 40000}}, dir / "v.tif"));
  struct Case {
    std::string name;
    std::uint32_t w, h;
    std::vector<std::uint16_t> samples;
  } cases[] = {{"i.tif", 3, 1, {4464, 65535, 12}},
               {"f.tif", 2, 1, {3, 65535}},  // 2^31 - 1 saturated, low 16 bits
               {"v.tif", 2, 2, {1, 2, 5, 40000}}};
  for (const Case& c : cases) {
    const std::vector<testing::LibtiffPage> pages = testing::ReadWithLibtiff(dir / c.name);
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_EQ(pages[0].bps, 16);
    EXPECT_EQ(pages[0].spp, 1);
    EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISBLACK);
    // Every writer stores a resolution of 96 in both directions.
    EXPECT_EQ(pages[0].xres, 96);
    EXPECT_EQ(pages[0].yres, 96);
    EXPECT_EQ(pages[0].width, c.w);
    EXPECT_EQ(pages[0].height, c.h);
    EXPECT_EQ(testing::SamplesOf<std::uint16_t>(pages[0].data), c.samples) << c.name;
  }
  // The toolkit's own 16-bit reader gets back the same wrapped values.
  EXPECT_EQ(TiffToV2I(dir / "i.tif"), (V2I{{4464, 65535, 12}}));
}

TEST(TiffWriters, VolumesWriteOnePagePerPlaneInOrder) {
  ScratchFolder dir;
  F3DTModel<unsigned char> grey, r, g, b;
  // Values fill x first, then y, then z, so each page takes the next W * H values.
  Fill<unsigned char>(grey, 2, 1, 3, {1, 2, 3, 4, 5, 6});
  Fill<unsigned char>(r, 1, 1, 2, {10, 11});
  Fill<unsigned char>(g, 1, 1, 2, {20, 21});
  Fill<unsigned char>(b, 1, 1, 2, {30, 31});
  F3DTModel<int> ints;
  // The int volume wraps like the 2D writer: 70000 gives 4464 and -1 gives 65535.
  Fill(ints, 1, 2, 2, {0, 70000, -1, 9});
  F3DTModel<float> floats;
  // Floats are truncated toward zero before the low 16 bits are kept: 2.7 gives 2, and -3.2 gives
  // -3, which is stored as 65533.
  Fill(floats, 1, 1, 2, {2.7f, -3.2f});
  ASSERT_TRUE(F3UCToTif(grey, dir / "g.tif"));
  ASSERT_TRUE(F3UCToTif(r, g, b, dir / "c.tif"));
  ASSERT_TRUE(F3IToTif(ints, dir / "i.tif"));
  ASSERT_TRUE(F3FToTif(floats, dir / "f.tif"));
  // V3UCToTiffMP writes grey slices as RGB pages, with each value repeated in all three samples.
  ASSERT_TRUE(V3UCToTiffMP(V3UC{{{7, 8}}, {{9, 10}}}, dir / "v.tif"));
  // A single 2 x 2 byte plane makes a one-page file.
  ASSERT_TRUE(F2UCToTif(UC2(2, 2), dir / "one.tif"));

  struct Case {
    std::string name;
    std::uint16_t bps, spp, photometric;
    std::vector<Bytes> pages;
  } cases[] = {
      {"g.tif", 8, 1, PHOTOMETRIC_MINISBLACK, {{1, 2}, {3, 4}, {5, 6}}},
      {"c.tif", 8, 3, PHOTOMETRIC_RGB, {{10, 20, 30}, {11, 21, 31}}},
      {"i.tif",
       16,
       1,
       PHOTOMETRIC_MINISBLACK,
       {SampleBytes<std::uint16_t>({0, 4464}), SampleBytes<std::uint16_t>({65535, 9})}},
      {"f.tif",
       16,
       1,
       PHOTOMETRIC_MINISBLACK,
       {SampleBytes<std::uint16_t>({2}), SampleBytes<std::uint16_t>({65533})}},
      {"v.tif", 8, 3, PHOTOMETRIC_RGB, {{7, 7, 7, 8, 8, 8}, {9, 9, 9, 10, 10, 10}}},
  };
  for (const Case& c : cases) {
    const std::vector<testing::LibtiffPage> pages = testing::ReadWithLibtiff(dir / c.name);
    ASSERT_EQ(pages.size(), c.pages.size()) << c.name;
    for (std::size_t z = 0; z < pages.size(); ++z) {
      EXPECT_EQ(pages[z].bps, c.bps) << c.name;
      EXPECT_EQ(pages[z].spp, c.spp) << c.name;
      EXPECT_EQ(pages[z].photometric, c.photometric) << c.name;
      EXPECT_EQ(pages[z].xres, 96) << c.name;
      EXPECT_EQ(pages[z].data, c.pages[z]) << c.name << " page " << z;
    }
  }
  EXPECT_EQ(testing::ReadWithLibtiff(dir / "one.tif").size(), 1u);

  // The colour writer's file reads back as a Type 310 volume with red taken per page.
  const auto back = Load(dir / "c.tif");
  ASSERT_TRUE(back->ok);
  EXPECT_EQ(back->Type, 310);
  EXPECT_EQ(Flat(back->VUCR), (std::vector<unsigned char>{10, 11}));
}

TEST(TiffWriters, BadInputWritesNothingAndWriteErrorsReachTheCaller) {
  ScratchFolder dir;
  F3DTModel<unsigned char> r, g;
  Resize(r, 2, 2, 2);
  Resize(g, 2, 2, 3);
  // Planes of different depths, 2 and 3, are refused.
  EXPECT_FALSE(F3UCToTif(r, g, r, dir / "c.tif"));
  F3DTModel<int> empty;
  // A volume of height 0 is refused.
  Resize(empty, 2, 0, 2);
  EXPECT_FALSE(F3IToTif(empty, dir / "e.tif"));
  // A ragged V2I, whose rows differ in length, is refused, and so is an empty one.
  EXPECT_FALSE(V2IToTiff16bits(V2I{{1, 2}, {3}}, dir / "ragged.tif"));
  EXPECT_FALSE(V2IToTiff16bits(V2I(), dir / "none.tif"));
  // Refused input leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "c.tif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "e.tif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ragged.tif"));
  // V3UCToTiffMP throws invalid_argument on empty or ragged input instead of returning false.
  EXPECT_THROW(V3UCToTiffMP(V3UC(), dir / "v.tif"), std::invalid_argument);
  EXPECT_THROW(V3UCToTiffMP(V3UC{{{1, 2}}, {{1}}}, dir / "v.tif"), std::invalid_argument);
  // A folder that does not exist makes both writers throw ImageWriteError.
  EXPECT_THROW(F2UCToTif(UC2(2, 2), dir / "no-such-folder/x.tif"), ImageWriteError);
  EXPECT_THROW(V3UCToTiffMP(V3UC{{{1}}}, dir / "no-such-folder/x.tif"), ImageWriteError);
}

}  // namespace
}  // namespace strialis
