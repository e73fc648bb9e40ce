/*
 * Tests TiffPageReader, which lists a file's pages and decodes each into a BitmapSource in its
 * stored sample layout. Also tests WriteStoredTiff, which writes such sources back. Pages are
 * built with the fixture writer through a scratch file and read from memory through a ByteSource
 * whose Reads count bounds the work. References are hand-traced pixels, the plain chunky
 * uncompressed page, and libtiff's own walk of the directory chain. Malformed files must raise
 * TiffError, from the constructor or from Decode.
 */
#include "codecs/tiff_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/little_endian.h"
#include "system/output_file.h"
#include "tests/codecs/image_fixtures.h"
#include "tests/codecs/scratch_dir.h"

namespace strialis::platform {
namespace {

using strialis::testing::Bytes;
using strialis::testing::MakeTiffPage;
using strialis::testing::ReadAll;
using strialis::testing::ScratchDir;
using strialis::testing::TiffPage;

Bytes TiffBytes(const std::vector<TiffPage>& pages) {
  ScratchDir dir;
  const std::string path = dir.File("t.tif");
  EXPECT_TRUE(strialis::testing::WriteTiffFile(path, pages));
  return ReadAll(path);
}

// Copies each value's in-memory bytes in turn, in host order. It serves both for page data and for
// expected pixels.
template <typename T>
Bytes Raw(std::initializer_list<T> v) {
  Bytes out(v.size() * sizeof(T));
  std::size_t i = 0;
  for (T x : v) std::memcpy(&out[sizeof(T) * i++], &x, sizeof(T));
  return out;
}

TiffPage WithExtra(TiffPage p, int kind) {
  p.extra_sample = kind;
  return p;
}

// Page 0 of a file in memory: its tag and its pixels, rows without padding.
BitmapSource DecodeFirst(const Bytes& file) {
  ByteSource source = ByteSource::FromMemory(file.data(), file.size());
  TiffPageReader reader(source);
  return reader.Decode(0);
}

// Samples below 8 bits are scaled to 8, so 4-bit 8 becomes 136. 12-bit 0xAB, 0xC1, 0x23 widen
// unscaled to 0xABC and 0x123. Min-is-white is inverted, so 16-bit 1000 becomes 64535. Floats pass
// through unclamped, and palette indices stay indices.
TEST(TiffPageReader, StoredLayoutsMapOntoTheDocumentedTags) {
  TiffPage palette = MakeTiffPage(3, 1, 1, 4, PHOTOMETRIC_PALETTE, {0x2F, 0x00});
  palette.colormap.assign(3 * 16, 0);
  // C 0, M 255, Y 255, K 0 is magenta plus yellow ink, expected as red 255 with blue and green 0,
  // stored blue first.
  TiffPage cmyk = MakeTiffPage(1, 1, 4, 8, PHOTOMETRIC_SEPARATED, {0, 255, 255, 0});
  struct Case {
    const char* name;
    TiffPage page;
    StoredFormat format;
    Bytes pixels;
  } cases[] = {
      {"1-bit grey",
       MakeTiffPage(3, 1, 1, 1, PHOTOMETRIC_MINISBLACK, {0b10100000}),
       StoredFormat::kGray8,
       {255, 0, 255}},
      {"1-bit min-is-white",
       MakeTiffPage(3, 1, 1, 1, PHOTOMETRIC_MINISWHITE, {0b10100000}),
       StoredFormat::kGray8,
       {0, 255, 0}},
      {"4-bit grey",
       MakeTiffPage(3, 1, 1, 4, PHOTOMETRIC_MINISBLACK, {0x0F, 0x80}),
       StoredFormat::kGray8,
       {0, 255, 136}},
      {"8-bit grey",
       MakeTiffPage(2, 1, 1, 8, PHOTOMETRIC_MINISBLACK, {9, 200}),
       StoredFormat::kGray8,
       {9, 200}},
      {"grey and alpha",
       WithExtra(MakeTiffPage(1, 1, 2, 8, PHOTOMETRIC_MINISBLACK, {7, 200}), 2),
       StoredFormat::kGray8,
       {7}},
      {"12-bit grey", MakeTiffPage(2, 1, 1, 12, PHOTOMETRIC_MINISBLACK, {0xAB, 0xC1, 0x23}),
       StoredFormat::kGray16, Raw<std::uint16_t>({0xABC, 0x123})},
      {"16-bit grey",
       MakeTiffPage(2, 1, 1, 16, PHOTOMETRIC_MINISBLACK, Raw<std::uint16_t>({1, 65535})),
       StoredFormat::kGray16, Raw<std::uint16_t>({1, 65535})},
      {"16-bit min-is-white",
       MakeTiffPage(2, 1, 1, 16, PHOTOMETRIC_MINISWHITE, Raw<std::uint16_t>({0, 1000})),
       StoredFormat::kGray16, Raw<std::uint16_t>({65535, 64535})},
      {"float grey",
       MakeTiffPage(2, 1, 1, 32, PHOTOMETRIC_MINISBLACK, Raw<float>({-1.5f, 3e9f}),
                    SAMPLEFORMAT_IEEEFP),
       StoredFormat::kGray32Float, Raw<float>({-1.5f, 3e9f})},
      {"4-bit palette", palette, StoredFormat::kIndexed8, {2, 15, 0}},
      {"RGB",
       MakeTiffPage(1, 1, 3, 8, PHOTOMETRIC_RGB, {1, 2, 3}),
       StoredFormat::kRgb24,
       {1, 2, 3}},
      {"RGBA",
       WithExtra(MakeTiffPage(1, 1, 4, 8, PHOTOMETRIC_RGB, {1, 2, 3, 4}), EXTRASAMPLE_UNASSALPHA),
       StoredFormat::kBgra32,
       {3, 2, 1, 4}},
      {"premultiplied RGBA",
       WithExtra(MakeTiffPage(1, 1, 4, 8, PHOTOMETRIC_RGB, {1, 2, 3, 4}), EXTRASAMPLE_ASSOCALPHA),
       StoredFormat::kPbgra32,
       {3, 2, 1, 4}},
      {"RGB and an unspecified sample",
       WithExtra(MakeTiffPage(1, 1, 4, 8, PHOTOMETRIC_RGB, {1, 2, 3, 4}), EXTRASAMPLE_UNSPECIFIED),
       StoredFormat::kBgr32,
       {3, 2, 1, 255}},
      {"48-bit RGB",
       MakeTiffPage(1, 1, 3, 16, PHOTOMETRIC_RGB, Raw<std::uint16_t>({1000, 2000, 3000})),
       StoredFormat::kRgba64, Raw<std::uint16_t>({1000, 2000, 3000, 65535})},
      {"64-bit RGBA",
       WithExtra(MakeTiffPage(1, 1, 4, 16, PHOTOMETRIC_RGB, Raw<std::uint16_t>({1, 2, 3, 4})),
                 EXTRASAMPLE_UNASSALPHA),
       StoredFormat::kRgba64, Raw<std::uint16_t>({1, 2, 3, 4})},
      {"CMYK", cmyk, StoredFormat::kBgr24, {0, 0, 255}},
      {"float RGB",
       MakeTiffPage(2, 1, 3, 32, PHOTOMETRIC_RGB, Raw<float>({1, 2.5f, -3, 0.25f, 1e30f, 7}),
                    SAMPLEFORMAT_IEEEFP),
       StoredFormat::kRgb96Float, Raw<float>({1, 2.5f, -3, 0.25f, 1e30f, 7})},
      {"float RGBA",
       WithExtra(MakeTiffPage(1, 1, 4, 32, PHOTOMETRIC_RGB, Raw<float>({0.5f, 0.25f, 0.125f, 1}),
                              SAMPLEFORMAT_IEEEFP),
                 EXTRASAMPLE_UNASSALPHA),
       StoredFormat::kRgb96Float, Raw<float>({0.5f, 0.25f, 0.125f})},
  };
  // The alpha cases show four more rules. Associated and unassociated alpha keep the same bytes
  // and differ only in format. An unspecified fourth sample becomes 255. 48-bit RGB gains alpha
  // 65535, and float RGBA loses its alpha.
  for (const Case& c : cases) {
    const BitmapSource page = DecodeFirst(TiffBytes({c.page}));
    EXPECT_EQ(page.format, c.format) << c.name;
    EXPECT_EQ(page.width, static_cast<int>(c.page.width)) << c.name;
    EXPECT_EQ(page.pixels, c.pixels) << c.name;
  }
}

// These grey layouts have no StoredFormat. Listing the page reports kUnsupported, but decoding it
// throws TiffError.
TEST(TiffPageReader, LayoutsWithoutATagAreUnsupported) {
  const TiffPage pages[] = {
      MakeTiffPage(1, 1, 1, 16, PHOTOMETRIC_MINISBLACK, Raw<std::int16_t>({-4}), SAMPLEFORMAT_INT),
      MakeTiffPage(1, 1, 1, 32, PHOTOMETRIC_MINISBLACK, Raw<std::uint32_t>({4})),
      MakeTiffPage(1, 1, 1, 64, PHOTOMETRIC_MINISBLACK, Raw<double>({4}), SAMPLEFORMAT_IEEEFP),
  };
  for (const TiffPage& p : pages) {
    const Bytes file = TiffBytes({p});
    ByteSource source = ByteSource::FromMemory(file.data(), file.size());
    TiffPageReader reader(source);
    EXPECT_EQ(reader.Page(0).format, StoredFormat::kUnsupported) << p.bps;
    EXPECT_THROW(reader.Decode(0), TiffError);
  }
}

// A page in every storage variant must give the same pixels as the plain one.
TEST(TiffPageReader, StorageVariantsGiveTheSamePixels) {
  // Each kind is stored plainly, then in every mix of four compressions, two tilings, two planar
  // layouts and two byte orders. All 32 variants must match the plain page.
  struct Kind {
    std::uint16_t spp, bps, format;
    int extra;
  } kinds[] = {{3, 8, SAMPLEFORMAT_UINT, -1},
               {1, 16, SAMPLEFORMAT_UINT, -1},
               {4, 16, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNASSALPHA},
               {1, 32, SAMPLEFORMAT_IEEEFP, -1},
               {3, 32, SAMPLEFORMAT_IEEEFP, -1}};
  const std::uint32_t w = 37, h = 19;
  for (const Kind& k : kinds) {
    // 8-bit RGB gives 37 * 19 * 3 * 8 / 8 = 2109 bytes.
    const std::size_t bytes = std::size_t{w} * h * k.spp * k.bps / 8;
    Bytes chunky(bytes);
    for (std::size_t i = 0; i < bytes; ++i) chunky[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    if (k.format == SAMPLEFORMAT_IEEEFP)  // keep clear of NaN bit patterns
      for (std::size_t i = 3; i < bytes; i += 4) chunky[i] = 0x41;
    // The same samples, plane after plane.
    const std::size_t sample = k.bps / 8;
    Bytes planar(bytes);
    // Sample s of pixel p moves from (p * spp + s) * sample to (s * w * h + p) * sample. For 8-bit
    // RGB, pixel 1's third sample goes from byte 5 to byte 1407.
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
      for (std::size_t s = 0; s < k.spp; ++s)
        std::memcpy(&planar[(s * w * h + p) * sample], &chunky[(p * k.spp + s) * sample], sample);
    TiffPage plain =
        MakeTiffPage(w, h, k.spp, k.bps, k.spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB,
                     chunky, k.format);
    plain.extra_sample = k.extra;
    const BitmapSource expected = DecodeFirst(TiffBytes({plain}));
    ASSERT_NE(expected.format, StoredFormat::kUnsupported);
    for (std::uint16_t compression :
         {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS})
      for (std::uint32_t tile : {0u, 16u})
        for (bool separate : {false, true})
          for (bool big : {false, true}) {
            TiffPage p = plain;
            p.compression = compression;
            p.tile = tile;
            p.big_endian = big;
            // A one-sample page has no planes to split, so its separate variant repeats the chunky
            // one.
            if (separate && k.spp > 1) {
              p.planar = PLANARCONFIG_SEPARATE;
              p.data = planar;
            }
            const BitmapSource got = DecodeFirst(TiffBytes({p}));
            EXPECT_EQ(got.format, expected.format);
            // EXPECT_TRUE on == prints the variant's settings rather than both pixel buffers.
            EXPECT_TRUE(got.pixels == expected.pixels)
                << "bps " << k.bps << " spp " << k.spp << " compression " << compression << " tile "
                << tile << " planar " << separate << " big-endian " << big;
          }
  }
}

// JPEG is lossy, so samples need only be within 12 of 100 + i % 7. The RGB photometric keeps file
// order as kRgb24, while YCbCr comes back as kBgr24.
TEST(TiffPageReader, JpegPagesDecode) {
  Bytes rgb(std::size_t{32} * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(100 + i % 7);
  TiffPage p = MakeTiffPage(32, 16, 3, 8, PHOTOMETRIC_RGB, rgb);
  p.compression = COMPRESSION_JPEG;
  const BitmapSource page = DecodeFirst(TiffBytes({p}));
  EXPECT_EQ(page.format, StoredFormat::kRgb24);
  ASSERT_EQ(page.pixels.size(), rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(page.pixels[i], rgb[i], 12) << i;
  p.photometric = PHOTOMETRIC_YCBCR;
  const BitmapSource ycbcr = DecodeFirst(TiffBytes({p}));
  EXPECT_EQ(ycbcr.format, StoredFormat::kBgr24);
  ASSERT_EQ(ycbcr.pixels.size(), rgb.size());
  EXPECT_NEAR(ycbcr.pixels[2], rgb[0], 12);  // red is the third byte
}

// The file holds four grey pages of widths 2 to 5, each filled with its index. CopyPixels writes
// page 2's 4-byte rows 8 bytes apart, so bytes 4 to 7 of each row keep 0xEE. A stride of 3,
// shorter than a row, throws, as do page numbers outside 0 to 3.
TEST(TiffPageReader, PagesAreCountedAndCopiedAtTheCallersStride) {
  std::vector<TiffPage> pages;
  for (int z = 0; z < 4; ++z)
    pages.push_back(
        MakeTiffPage(2 + z, 2, 1, 8, PHOTOMETRIC_MINISBLACK,
                     Bytes(static_cast<std::size_t>(2 * (2 + z)), static_cast<std::uint8_t>(z))));
  const Bytes file = TiffBytes(pages);
  ByteSource source = ByteSource::FromMemory(file.data(), file.size());
  TiffPageReader reader(source);
  ASSERT_EQ(reader.PageCount(), 4);
  EXPECT_EQ(reader.Page(3).width, 5);
  EXPECT_EQ(reader.Page(1).width, 3);
  Bytes out(2 * 8, 0xEE);
  reader.CopyPixels(2, out.data(), 8);
  EXPECT_EQ(out, Bytes({2, 2, 2, 2, 0xEE, 0xEE, 0xEE, 0xEE, 2, 2, 2, 2, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_THROW(reader.CopyPixels(2, out.data(), 3), TiffError);
  EXPECT_THROW(reader.Page(4), TiffError);
  EXPECT_THROW(reader.Page(-1), TiffError);
}

// ---- hostile files ---------------------------------------------------------

// Offsets of the directories of a little-endian classic TIFF, in chain order.
std::vector<std::size_t> Directories(const Bytes& f) {
  std::vector<std::size_t> out;
  std::size_t at = ReadLE32(&f[4]);
  // The walk stops at a zero link, at an offset with no room for a count, or after 100
  // directories, so a looping chain still ends. The link at at + 2 + 12 * n is read unchecked, so
  // f's chain must be intact.
  while (at != 0 && at + 2 <= f.size() && out.size() < 100) {
    out.push_back(at);
    const std::size_t n = ReadLE16(&f[at]);
    at = ReadLE32(&f[at + 2 + 12 * n]);
  }
  return out;
}

// Sets the (inline) value of a tag in the directory at ifd.
void Patch(Bytes& f, std::size_t ifd, std::uint16_t tag, std::uint32_t value) {
  // Only the first matching entry is patched, and a missing tag fails the test. SHORT values fill
  // the first two bytes of the value field.
  const std::size_t n = ReadLE16(&f[ifd]);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char* e = &f[ifd + 2 + 12 * i];
    if (ReadLE16(e) != tag) continue;
    if (ReadLE16(e + 2) == TIFF_SHORT)
      WriteLE16(e + 8, static_cast<std::uint16_t>(value));
    else
      WriteLE32(e + 8, value);
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

TEST(TiffPageReader, HostileFilesFailWithTheOneErrorType) {
  const Bytes good =
      TiffBytes({MakeTiffPage(40, 30, 1, 8, PHOTOMETRIC_MINISBLACK, Bytes(1200, 9)),
                 MakeTiffPage(40, 30, 1, 8, PHOTOMETRIC_MINISBLACK, Bytes(1200, 8))});
  const std::vector<std::size_t> ifds = Directories(good);
  ASSERT_EQ(ifds.size(), 2u);

  // Not a TIFF at all, or only its first bytes.
  for (const Bytes& bad :
       {Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}, Bytes(good.begin(), good.begin() + 6)}) {
    // A bitmap header, and a TIFF cut before its first-directory offset is complete, are refused
    // by the constructor.
    ByteSource s = ByteSource::FromMemory(bad.data(), bad.size());
    EXPECT_THROW(TiffPageReader reader(s), TiffError);
  }

  // A loop in the page chain ends the count.
  Bytes loop = good;
  // Page 2's next-directory link, right after its entries, is pointed back at page 1.
  WriteLE32(&loop[ifds[1] + 2 + 12 * ReadLE16(&loop[ifds[1]])],
            static_cast<std::uint32_t>(ifds[0]));
  {
    ByteSource s = ByteSource::FromMemory(loop.data(), loop.size());
    TiffPageReader reader(s);
    EXPECT_LE(reader.PageCount(), 2);
  }

  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  Bytes offsets = good;
  // Page 1's strip is moved far past the file, while the file still claims one 30-row strip of
  // 1200 bytes, that is 40 * 30.
  Patch(offsets, ifds[0], TIFFTAG_STRIPOFFSETS, 0x7FFFFF00);
  Patch(offsets, ifds[0], TIFFTAG_ROWSPERSTRIP, 30);
  Patch(offsets, ifds[0], TIFFTAG_STRIPBYTECOUNTS, 1200);
  cases.push_back({"strip offsets past the end", offsets});
  Bytes huge = good;
  // The page now claims 3.6 billion one-byte pixels in a file of a few kilobytes.
  Patch(huge, ifds[0], TIFFTAG_IMAGEWIDTH, 60000);
  Patch(huge, ifds[0], TIFFTAG_IMAGELENGTH, 60000);
  cases.push_back({"dimensions past the file", huge});
  cases.push_back({"truncated pixels", Bytes(good.begin(), good.begin() + 600)});
  for (const Case& c : cases) {
    ByteSource s = ByteSource::FromMemory(c.file.data(), c.file.size());
    try {
      TiffPageReader reader(s);
      EXPECT_THROW(reader.Decode(0), TiffError) << c.name;
    } catch (const TiffError&) {
      // refusing the file as a whole is as good
    }
  }
}

// PagesFit weighs a count of pages shaped like page against the file. One 100 x 100 page fits and
// two do not. With min_file_bytes_per_pixel at 0 the file size stops limiting, so 1000 pages, 10
// million pixels, fit.
TEST(TiffPageReader, PagesFitChecksTheWholeVolumeAgainstTheFile) {
  const Bytes file =
      TiffBytes({MakeTiffPage(100, 100, 1, 8, PHOTOMETRIC_MINISBLACK, Bytes(10000, 1))});
  ByteSource s = ByteSource::FromMemory(file.data(), file.size());
  TiffPageReader reader(s);
  const StoredPage page = reader.Page(0);
  EXPECT_TRUE(reader.PagesFit(page, 1));
  // Pages that share one strip cannot make the file hold more than its size.
  EXPECT_FALSE(reader.PagesFit(page, 2));
  StoredPage dense = page;
  dense.min_file_bytes_per_pixel = 0;
  EXPECT_TRUE(reader.PagesFit(dense, 1000));
  EXPECT_FALSE(reader.PagesFit(dense, 1 << 20));  // past the pixel ceiling
}

// ---- the page chain -------------------------------------------------------

using strialis::testing::OnePixelPageLevel;
using strialis::testing::OnePixelPages;

// A stack of 65,535 pages once took minutes: every page read walked the chain
// from the first page. The reads a source is asked for are the work done.
TEST(TiffPageReader, ListingAndReadingPagesTakeWorkInProportionToThePages) {
  constexpr int kPages = 65535;
  // Reads() counts the reads the reader asks of the source. The first bound allows under 6553
  // reads to list 65535 pages.
  const Bytes file = OnePixelPages(kPages);
  ByteSource source = ByteSource::FromMemory(file.data(), file.size());
  TiffPageReader reader(source);
  ASSERT_EQ(reader.PageCount(), kPages);
  // The listing reads each stretch of directories once, many at a time.
  EXPECT_LT(source.Reads(), kPages / 10);

  // A page reached at its offset costs the same at the end of the chain as
  // at its start.
  for (int z : {0, 1, kPages / 2, kPages - 1}) {
    // Each page gets a fresh source so Reads starts at zero. A reader built at a directory offset
    // sees only that page.
    ByteSource alone = ByteSource::FromMemory(file.data(), file.size());
    TiffPageReader one(alone, reader.PageOffset(z));
    ASSERT_EQ(one.PageCount(), 1);
    EXPECT_EQ(one.Decode(0).pixels, Bytes{OnePixelPageLevel(z)}) << z;
    EXPECT_LT(alone.Reads(), 40) << z;
  }

  // Every page in order, through the one reader, and backwards.
  const std::int64_t listed = source.Reads();
  for (int z = 0; z < kPages; ++z)
    ASSERT_EQ(reader.Decode(z).pixels, Bytes{OnePixelPageLevel(z)}) << z;
  for (int z = kPages - 1; z >= kPages - 100; --z)
    ASSERT_EQ(reader.Decode(z).pixels, Bytes{OnePixelPageLevel(z)}) << z;
  EXPECT_LT(source.Reads() - listed, std::int64_t{20} * kPages);
}

// Counts with libtiff's own walk, for the same bytes.
int LibtiffPageCount(const Bytes& file) {
  // Returns -1 if TIFFOpen refuses the bytes. Null handlers silence libtiff's messages
  // process-wide. The "h" mode reads only the header on open, so the count comes from
  // TIFFNumberOfDirectories walking the chain.
  strialis::testing::ScratchDir dir;
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(dir.Write("t.tif", file).c_str(), "rh");
  if (tif == nullptr) return -1;
  const int n = static_cast<int>(TIFFNumberOfDirectories(tif));
  TIFFClose(tif);
  return n;
}

// PageOffset must equal libtiff's directory offsets for classic and BigTIFF files in both byte
// orders. A reader opened at each offset must decode that page's bytes.
TEST(TiffPageReader, PageOffsetsAreTheDirectoriesLibtiffReads) {
  for (bool bigtiff : {false, true})
    for (bool big_endian : {false, true}) {
      std::vector<TiffPage> pages;
      for (int z = 0; z < 3; ++z) {
        pages.push_back(MakeTiffPage(
            2 + z, 3, 1, 8, PHOTOMETRIC_MINISBLACK,
            Bytes(static_cast<std::size_t>(3 * (2 + z)), static_cast<std::uint8_t>(10 * z))));
        pages.back().bigtiff = bigtiff;
        pages.back().big_endian = big_endian;
      }
      strialis::testing::ScratchDir dir;
      const std::string path = dir.File("t.tif");
      ASSERT_TRUE(strialis::testing::WriteTiffFile(path, pages));
      std::vector<std::uint64_t> expected;
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      // The first directory is recorded before any TIFFReadDirectory step, because TIFFOpen has
      // already read it.
      do expected.push_back(TIFFCurrentDirOffset(tif));
      while (TIFFReadDirectory(tif));
      TIFFClose(tif);

      const Bytes file = ReadAll(path);
      ByteSource source = ByteSource::FromMemory(file.data(), file.size());
      TiffPageReader reader(source);
      ASSERT_EQ(reader.PageCount(), 3);
      for (int z = 0; z < 3; ++z) {
        EXPECT_EQ(reader.PageOffset(z), expected[static_cast<std::size_t>(z)]);
        ByteSource again = ByteSource::FromMemory(file.data(), file.size());
        TiffPageReader one(again, reader.PageOffset(z));
        EXPECT_EQ(one.Decode(0).pixels, pages[static_cast<std::size_t>(z)].data)
            << "bigtiff " << bigtiff << " big-endian " << big_endian << " page " << z;
      }
      EXPECT_THROW(reader.PageOffset(3), TiffError);
    }
}

// Damaged chains end where libtiff's own count ends.
TEST(TiffPageReader, DamagedChainsEndWhereLibtiffEndsThem) {
  const Bytes good = OnePixelPages(4);
  const std::vector<std::size_t> ifds = Directories(good);
  ASSERT_EQ(ifds.size(), 4u);
  // A directory's next-directory link follows its 2-byte count and 12-byte entries.
  const auto link_of = [&](std::size_t ifd) { return ifd + 2 + 12 * ReadLE16(&good[ifd]); };
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  cases.push_back({"intact", good});
  Bytes loop = good;
  WriteLE32(&loop[link_of(ifds[3])], static_cast<std::uint32_t>(ifds[1]));
  cases.push_back({"a loop back to page 2", loop});
  Bytes self = good;
  WriteLE32(&self[link_of(ifds[2])], static_cast<std::uint32_t>(ifds[2]));
  cases.push_back({"a page linking to itself", self});
  Bytes past = good;
  WriteLE32(&past[link_of(ifds[1])], 0x7FFFFFF0u);
  cases.push_back({"a link past the end", past});
  // The cut keeps page 3's count and one and a half entries.
  cases.push_back(
      {"cut inside page 3's entries", Bytes(good.begin(), good.begin() + ifds[2] + 20)});
  // Only 2 of the 4 bytes of page 4's link remain.
  cases.push_back(
      {"cut inside page 4's link", Bytes(good.begin(), good.begin() + link_of(ifds[3]) + 2)});
  Bytes into_pixels = good;
  // Page 1's link points three bytes into its own link field.
  WriteLE32(&into_pixels[link_of(ifds[0])], static_cast<std::uint32_t>(link_of(ifds[0]) + 3));
  cases.push_back({"a link into the middle of a directory", into_pixels});
  Bytes first_past = good;
  // The header's first-directory offset, at bytes 4 to 7, now points past the file.
  WriteLE32(&first_past[4], 0xFFFFFF00u);
  cases.push_back({"a first page past the end", first_past});
  for (const Case& c : cases) {
    ByteSource source = ByteSource::FromMemory(c.file.data(), c.file.size());
    TiffPageReader reader(source);
    EXPECT_EQ(reader.PageCount(), LibtiffPageCount(c.file)) << c.name;
  }
}

// Three pages of different formats are written through a callback returning page z, and each must
// read back unchanged. Writing fails for float grey, for a 2 x 2 page holding one byte, for zero
// width and for zero pages.
TEST(WriteStoredTiff, WritesTheTaggedLayoutsAndRefusesOthers) {
  std::vector<unsigned char> out;
  const BitmapSource pages[] = {{2, 1, StoredFormat::kGray8, {1, 2}},
                                {1, 1, StoredFormat::kGray16, Raw<std::uint16_t>({40000})},
                                {1, 1, StoredFormat::kRgb24, {7, 8, 9}}};
  ASSERT_TRUE(WriteStoredTiff(
      3, [&](int z) { return pages[z]; }, MemoryWriter(out)));
  ByteSource s = ByteSource::FromMemory(out.data(), out.size());
  TiffPageReader reader(s);
  ASSERT_EQ(reader.PageCount(), 3);
  for (int z = 0; z < 3; ++z) {
    const BitmapSource back = reader.Decode(z);
    EXPECT_EQ(back.format, pages[z].format);
    EXPECT_EQ(back.pixels, pages[z].pixels);
  }
  std::vector<unsigned char> none;
  const BitmapSource wrong[] = {{1, 1, StoredFormat::kGray32Float, Raw<float>({1})},
                                {2, 2, StoredFormat::kGray8, {1}},
                                {0, 1, StoredFormat::kGray8, {}}};
  for (const BitmapSource& w : wrong)
    EXPECT_FALSE(WriteStoredTiff(
        1, [&](int) { return w; }, MemoryWriter(none)));
  EXPECT_FALSE(WriteStoredTiff(
      0, [&](int) { return pages[0]; }, MemoryWriter(none)));
}

}  // namespace
}  // namespace strialis::platform
