/*
 * Tests the TIFF row decoder and the TIFF writer on small real files built with the fixture writer
 * in a scratch folder. Decode runs bytes through DecodeTiffRows, and TiffBytes turns fixture pages
 * into file bytes. Expected pixels are traced by hand, and the RGB formats are written blue,
 * green, red. Libtiff's RGBA reader is a second reference for JPEG, CMYK and written files.
 * Damaged input must fail with nothing on stderr.
 */
#include "codecs/tiff_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/little_endian.h"
#include "tests/codecs/bitmap_helpers.h"
#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/image_fixtures.h"
#include "tests/codecs/scratch_dir.h"

namespace strialis::platform {
namespace {

using strialis::testing::Bytes;
using strialis::testing::DecodeWith;
using strialis::testing::MakeTiffPage;
using strialis::testing::ReadAll;
using strialis::testing::ScratchDir;
using strialis::testing::TiffPage;
using strialis::testing::Tight;

std::optional<Bitmap> Decode(const Bytes& b) {
  return DecodeWith(DecodeTiffRows, b);
}

// Writes the pages to a real file and reads the bytes back before dir removes the folder on
// return. A failed write is only recorded by EXPECT_TRUE, so the read still runs on whatever
// exists.
Bytes TiffBytes(const std::vector<TiffPage>& pages) {
  ScratchDir dir;
  const std::string path = dir.File("t.tif");
  EXPECT_TRUE(strialis::testing::WriteTiffFile(path, pages));
  return ReadAll(path);
}

// Copies each 16-bit value's in-memory bytes, so the byte order is the host's.
Bytes Words(std::initializer_list<std::uint16_t> v) {
  Bytes out(v.size() * 2);
  std::size_t i = 0;
  for (std::uint16_t w : v) std::memcpy(&out[2 * i++], &w, 2);
  return out;
}

// Builds three planes of n entries: red is i, green is 255 - i and blue is 7. Without eight_bit
// each value is multiplied by 257 to fill 16 bits, so i = 5 gives 1285, 64250, 1799.
std::vector<std::uint16_t> ColourMap(int n, bool eight_bit) {
  std::vector<std::uint16_t> m(3 * n);
  const int scale = eight_bit ? 1 : 257;
  for (int i = 0; i < n; ++i) {
    m[i] = static_cast<std::uint16_t>(i * scale);
    m[n + i] = static_cast<std::uint16_t>((255 - i) * scale);
    m[2 * n + i] = static_cast<std::uint16_t>(7 * scale);
  }
  return m;
}

// Each case decodes a one-page file and compares format and packed pixels. The 4-bit palette
// indices 2, 15, 0 look up red 2, green 253, blue 7 and so on, stored as 7, 253, 2. Associated
// alpha 128 turns 50, 25, 0 into 100, 50, 0, since 50 * 255 / 128 rounds to 100. Grey 4-bit 0xF1
// splits into 15 and 1, times 17.
TEST(DecodeTiff, SampleLayoutsGiveTheDocumentedFormats) {
  // In a min-is-white page bits 1, 0, 1 mean black, white, black, which gives 0, 255, 0.
  TiffPage white = MakeTiffPage(3, 1, 1, 1, PHOTOMETRIC_MINISWHITE, {0b10100000});
  TiffPage pal8 = MakeTiffPage(3, 1, 1, 8, PHOTOMETRIC_PALETTE, {5, 0, 255});
  pal8.colormap = ColourMap(256, false);
  TiffPage pal4 = MakeTiffPage(3, 1, 1, 4, PHOTOMETRIC_PALETTE, {0x2F, 0x00});
  pal4.colormap = ColourMap(16, false);
  // Every value in this colour map fits in 8 bits, and the last check expects them used unscaled.
  TiffPage pal8_old = MakeTiffPage(1, 1, 1, 8, PHOTOMETRIC_PALETTE, {3});
  pal8_old.colormap = ColourMap(256, true);
  TiffPage rgba = MakeTiffPage(1, 1, 4, 8, PHOTOMETRIC_RGB, {10, 20, 30, 128});
  rgba.extra_sample = EXTRASAMPLE_UNASSALPHA;
  TiffPage premultiplied = MakeTiffPage(1, 1, 4, 8, PHOTOMETRIC_RGB, {50, 25, 0, 128});
  premultiplied.extra_sample = EXTRASAMPLE_ASSOCALPHA;
  TiffPage grey_alpha = MakeTiffPage(1, 1, 2, 8, PHOTOMETRIC_MINISBLACK, {7, 200});
  grey_alpha.extra_sample = EXTRASAMPLE_UNASSALPHA;
  struct Case {
    const char* name;
    TiffPage page;
    PixelFormat format;
    Bytes pixels;
  } cases[] = {
      {"grey 8",
       MakeTiffPage(3, 2, 1, 8, PHOTOMETRIC_MINISBLACK, {10, 20, 30, 40, 50, 60}),
       PixelFormat::kIndexed8,
       {10, 20, 30, 40, 50, 60}},
      {"grey 16 keeps the high byte",
       MakeTiffPage(3, 1, 1, 16, PHOTOMETRIC_MINISBLACK, Words({0x1234, 0xABCD, 0xFFFF})),
       PixelFormat::kIndexed8,
       {0x12, 0xAB, 0xFF}},
      {"grey 4 scales by 17",
       MakeTiffPage(2, 1, 1, 4, PHOTOMETRIC_MINISBLACK, {0xF1}),
       PixelFormat::kIndexed8,
       {255, 17}},
      {"bilevel min-is-white", white, PixelFormat::kIndexed8, {0, 255, 0}},
      {"8-bit palette keeps indices", pal8, PixelFormat::kIndexed8, {5, 0, 255}},
      {"4-bit palette through the colour map",
       pal4,
       PixelFormat::kRgb24,
       {7, 253, 2, 7, 240, 15, 7, 255, 0}},
      {"RGB 8",
       MakeTiffPage(2, 1, 3, 8, PHOTOMETRIC_RGB, {1, 2, 3, 4, 5, 6}),
       PixelFormat::kRgb24,
       {3, 2, 1, 6, 5, 4}},
      {"RGB 16",
       MakeTiffPage(1, 1, 3, 16, PHOTOMETRIC_RGB, Words({0x1001, 0x2002, 0x3003})),
       PixelFormat::kRgb24,
       {0x30, 0x20, 0x10}},
      {"RGBA", rgba, PixelFormat::kArgb32, {30, 20, 10, 128}},
      {"associated alpha divided out", premultiplied, PixelFormat::kArgb32, {0, 50, 100, 128}},
      {"grey and alpha", grey_alpha, PixelFormat::kArgb32, {7, 7, 7, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bitmap> b = Decode(TiffBytes({c.page}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), c.format);
    EXPECT_EQ(Tight(*b), c.pixels);
  }
  // The 8-bit palette keeps indices, so its colours are read from the bitmap's table. Entry 5 is
  // 1285, 64250, 1799, whose high bytes are 5, 250, 7.
  const std::optional<Bitmap> p = Decode(TiffBytes({pal8}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Colors()[5], (Color{5, 250, 7, 255}));
  const std::optional<Bitmap> old = Decode(TiffBytes({pal8_old}));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Colors()[3], (Color{3, 252, 7, 255}));
}

// A 37 x 19 RGB picture in the given storage.
TiffPage Rgb(std::uint16_t compression, std::uint32_t tile, std::uint16_t planar) {
  TiffPage p = MakeTiffPage(37, 19, 3, 8, PHOTOMETRIC_RGB, {});
  p.compression = compression;
  p.tile = tile;
  p.planar = planar;
  // Contiguous storage makes one pass of three samples per pixel, and separate storage makes three
  // one-sample planes. Either way channel k of pixel (x, y) is x*5 + y*11 + k*70, so green at (1,
  // 2) is 97. Tiles of 16 leave partial tiles at the right and bottom edges of 37 x 19.
  for (std::uint32_t s = 0; s < (planar == PLANARCONFIG_CONTIG ? 1u : 3u); ++s)
    for (std::uint32_t y = 0; y < 19; ++y)
      for (std::uint32_t x = 0; x < 37; ++x)
        for (std::uint32_t c = 0; c < (planar == PLANARCONFIG_CONTIG ? 3u : 1u); ++c)
          p.data.push_back(static_cast<std::uint8_t>(x * 5 + y * 11 + (c + s) * 70));
  return p;
}

// The uncompressed contiguous strip version is the reference that every other storage must
// reproduce byte for byte.
TEST(DecodeTiff, StorageVariantsDecodeToTheSamePixels) {
  const std::optional<Bitmap> reference =
      Decode(TiffBytes({Rgb(COMPRESSION_NONE, 0, PLANARCONFIG_CONTIG)}));
  ASSERT_TRUE(reference);
  struct Case {
    const char* name;
    TiffPage page;
  } cases[] = {
      {"LZW", Rgb(COMPRESSION_LZW, 0, PLANARCONFIG_CONTIG)},
      {"Deflate", Rgb(COMPRESSION_ADOBE_DEFLATE, 0, PLANARCONFIG_CONTIG)},
      {"PackBits", Rgb(COMPRESSION_PACKBITS, 0, PLANARCONFIG_CONTIG)},
      {"tiles", Rgb(COMPRESSION_NONE, 16, PLANARCONFIG_CONTIG)},
      {"LZW tiles", Rgb(COMPRESSION_LZW, 16, PLANARCONFIG_CONTIG)},
      {"separate planes", Rgb(COMPRESSION_NONE, 0, PLANARCONFIG_SEPARATE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bitmap> b = Decode(TiffBytes({c.page}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
    EXPECT_EQ(Tight(*b), Tight(*reference));
  }
}

TEST(DecodeTiff, JpegPagesDecodeLikeLibtiffReadsThem) {
  for (std::uint16_t photometric :
       {std::uint16_t{PHOTOMETRIC_RGB}, std::uint16_t{PHOTOMETRIC_YCBCR}}) {
    SCOPED_TRACE(photometric);
    // The Rgb pattern is cut to the first 32 * 16 * 3 bytes, which only changes which values
    // appear.
    TiffPage page = Rgb(COMPRESSION_NONE, 0, PLANARCONFIG_CONTIG);
    page.width = 32;
    page.height = 16;
    page.data.resize(32 * 16 * 3);
    page.compression = COMPRESSION_JPEG;
    page.photometric = photometric;
    ScratchDir dir;
    const std::string path = dir.File("jpeg.tif");
    ASSERT_TRUE(strialis::testing::WriteTiffFile(path, {page}));
    std::uint32_t w = 0, h = 0;
    Bytes rgba;
    ASSERT_TRUE(strialis::testing::ReadTiffRgba(path, w, h, rgba));
    const std::optional<Bitmap> b = Decode(ReadAll(path));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
    ASSERT_EQ(Tight(*b).size(), rgba.size() / 4 * 3);
    // The direct path and libtiff's RGBA reader may round colour conversion
    // differently by a step.
    const Bytes got = Tight(*b);
    // i steps through RGBA pixels and j through BGR pixels. Bitmap channel c, blue first, matches
    // rgba byte 2 - c.
    for (std::size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[j + c], rgba[i + 2 - c], 2) << i / 4;
  }
}

// CMYK has no direct path, so the expected bytes are libtiff's RGBA output reordered to blue,
// green, red.
TEST(DecodeTiff, OtherPhotometricsGoThroughTheRgbaReader) {
  TiffPage cmyk = MakeTiffPage(4, 2, 4, 8, PHOTOMETRIC_SEPARATED,
                               {0,  0,  0,  0,  255, 0, 0,   0, 0, 255, 0, 0, 0, 0, 0, 255,
                                10, 20, 30, 40, 0,   0, 255, 0, 1, 2,   3, 4, 5, 6, 7, 8});
  ScratchDir dir;
  const std::string path = dir.File("cmyk.tif");
  ASSERT_TRUE(strialis::testing::WriteTiffFile(path, {cmyk}));
  std::uint32_t w = 0, h = 0;
  Bytes rgba;
  ASSERT_TRUE(strialis::testing::ReadTiffRgba(path, w, h, rgba));
  Bytes expected;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    expected.insert(expected.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
  const std::optional<Bitmap> b = Decode(ReadAll(path));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
  EXPECT_EQ(Tight(*b), expected);
  EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 3), (Bytes{255, 255, 255}));  // no ink
}

// The second page differs in size and format, so decoding it by mistake would show.
TEST(DecodeTiff, OnlyTheFirstPageIsRead) {
  const std::optional<Bitmap> b =
      Decode(TiffBytes({MakeTiffPage(2, 1, 1, 8, PHOTOMETRIC_MINISBLACK, {1, 2}),
                        MakeTiffPage(3, 3, 3, 8, PHOTOMETRIC_RGB, Bytes(27, 9))}));
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), (Bytes{1, 2}));
}

// Sets the value of a SHORT or LONG tag in the first IFD of a little-endian TIFF.
Bytes WithTag(Bytes f, std::uint16_t tag, std::uint32_t value) {
  // The first IFD offset is at bytes 4 to 7, and each 12-byte entry holds tag, type, count, then a
  // value field at +8. Type 3 (SHORT) keeps its inline value in the field's first two bytes. Every
  // matching entry is patched, and no offset is checked against f's size, so f must be a
  // well-formed little-endian classic TIFF.
  const std::uint32_t ifd = ReadLE32(f.data() + 4);
  const std::uint16_t n = ReadLE16(f.data() + ifd);
  for (std::uint16_t i = 0; i < n; ++i) {
    unsigned char* e = f.data() + ifd + 2 + 12 * i;
    if (ReadLE16(e) != tag) continue;
    if (ReadLE16(e + 2) == 3) {
      WriteLE16(e + 8, static_cast<std::uint16_t>(value));
    } else {
      WriteLE32(e + 8, value);
    }
  }
  return f;
}

// Cases marked refused_at_header must fail before the sink's begin callback runs. A file cut in
// half may begin and then fail. Tags 256 and 257 are the image width and length.
TEST(DecodeTiff, DamagedOrHostileFilesFailCleanly) {
  const Bytes good = TiffBytes({Rgb(COMPRESSION_LZW, 0, PLANARCONFIG_CONTIG)});
  ASSERT_TRUE(Decode(good));
  ASSERT_EQ(good[0], 'I');
  TiffPage floats = MakeTiffPage(2, 1, 1, 32, PHOTOMETRIC_MINISBLACK, Bytes(8, 0));
  floats.sample_format = SAMPLEFORMAT_IEEEFP;
  struct Case {
    const char* name;
    Bytes bytes;
    bool refused_at_header;
  } cases[] = {
      {"empty", {}, true},
      {"header without pages", {'I', 'I', 42, 0, 0, 0, 0, 0}, true},
      {"first page offset past the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}, true},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), false},
      {"ceiling-sized page in a small file", WithTag(WithTag(good, 256, 16384), 257, 16384), true},
      {"zero width", WithTag(good, 256, 0), true},
      {"float samples", TiffBytes({floats}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool begun = false;
    RowSink sink;
    // begin records that it ran and returns true, so decoding would go on to rows.
    sink.begin = [&](const ImageInfo&) { return begun = true; };
    sink.row = [](int, const unsigned char*) {};
    ByteSource s = ByteSource::FromMemory(c.bytes.data(), c.bytes.size());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(DecodeTiffRows(s, sink));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // libtiff stays silent
    if (c.refused_at_header) {
      EXPECT_FALSE(begun);
    }
  }
}

// Writes each format to memory and checks the file twice. Libtiff must see 21 x 6 pixels, the
// listed photometric and each pixel's colour. DecodeTiffRows must give the listed format.
TEST(WriteTiff, EveryFormatReadsBackWithLibtiffAndOurDecoder) {
  struct Case {
    PixelFormat format;
    PixelFormat decoded;
    std::uint16_t photometric;
  } cases[] = {
      {PixelFormat::kIndexed8, PixelFormat::kIndexed8, PHOTOMETRIC_PALETTE},
      {PixelFormat::kRgb24, PixelFormat::kRgb24, PHOTOMETRIC_RGB},
      {PixelFormat::kRgb32, PixelFormat::kRgb24, PHOTOMETRIC_RGB},
      {PixelFormat::kArgb32, PixelFormat::kArgb32, PHOTOMETRIC_RGB},
      {PixelFormat::kIndexed1, PixelFormat::kRgb24, PHOTOMETRIC_PALETTE},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Bitmap b = *Bitmap::Create(21, 6, c.format);
    // Row bytes round bits up: 21 pixels take 3 bytes at 1 bit and 63 bytes at 24 bits.
    const int bytes = (21 * BitsPerPixel(c.format) + 7) / 8;
    for (int y = 0; y < 6; ++y)
      for (int i = 0; i < bytes; ++i) b.Row(y)[i] = static_cast<unsigned char>(13 * y + 7 * i + 1);
    for (int i = 0; i < 256; ++i)
      b.Colors()[i] =
          Color{static_cast<unsigned char>(i), 9, static_cast<unsigned char>(255 - i), 255};
    Bytes file;
    ASSERT_TRUE(WriteTiff(b, MemoryWriter(file)));
    const std::string path = dir.Write("w.tif", file);

    std::uint32_t w = 0, h = 0;
    std::uint16_t photometric = 0;
    Bytes rgba;
    ASSERT_TRUE(strialis::testing::ReadTiffRgba(path, w, h, rgba, &photometric));
    EXPECT_EQ(w, 21u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(photometric, c.photometric);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 21; ++x) {
        const unsigned char* r = b.Row(y);
        Bytes want;
        if (c.format == PixelFormat::kIndexed8 || c.format == PixelFormat::kIndexed1) {
          // 1-bit indices are read most significant bit first, so pixel 9 is bit 6 of byte 1.
          const int i = c.format == PixelFormat::kIndexed8 ? r[x] : (r[x / 8] >> (7 - x % 8)) & 1;
          want = {b.Colors()[i].red, b.Colors()[i].green, b.Colors()[i].blue, 255};
        } else {
          // Direct formats hold blue, green, red at step * x, with alpha at +3 only for kArgb32.
          // The expected value rounds v * a / 255, so 200 at alpha 128 gives (25600 + 127) / 255 =
          // 100.
          const int step = c.format == PixelFormat::kRgb24 ? 3 : 4;
          const int a = c.format == PixelFormat::kArgb32 ? r[step * x + 3] : 255;
          // libtiff's RGBA reader premultiplies unassociated alpha.
          want = {static_cast<std::uint8_t>((r[step * x + 2] * a + 127) / 255),
                  static_cast<std::uint8_t>((r[step * x + 1] * a + 127) / 255),
                  static_cast<std::uint8_t>((r[step * x] * a + 127) / 255),
                  static_cast<std::uint8_t>(a)};
        }
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * 21 + x);
        ASSERT_EQ(Bytes(rgba.begin() + at, rgba.begin() + at + 4), want) << x << "," << y;
      }

    const std::optional<Bitmap> back = Decode(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Format(), c.decoded);
    // kRgb32 and kIndexed1 come back as kRgb24, so their bytes are not compared.
    if (c.decoded == c.format) {
      EXPECT_EQ(Tight(*back), Tight(b));
    }
  }
}

// A grey palette is written as min-is-black, so libtiff reads 3 and 250 as grey levels. Writing
// fails for a default bitmap and when the writer callback returns false.
TEST(WriteTiff, GreyPaletteBecomesMinIsBlackAndEmptyBitmapsFail) {
  Bitmap grey = *Bitmap::Create(2, 1, PixelFormat::kIndexed8);
  SetGreyPalette(grey.Colors());
  grey.Row(0)[0] = 3;
  grey.Row(0)[1] = 250;
  Bytes file;
  ASSERT_TRUE(WriteTiff(grey, MemoryWriter(file)));
  ScratchDir dir;
  std::uint32_t w = 0, h = 0;
  std::uint16_t photometric = 0;
  Bytes rgba;
  ASSERT_TRUE(strialis::testing::ReadTiffRgba(dir.Write("g.tif", file), w, h, rgba, &photometric));
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(rgba, (Bytes{3, 3, 3, 255, 250, 250, 250, 255}));
  Bytes none;
  EXPECT_FALSE(WriteTiff(Bitmap(), MemoryWriter(none)));
  EXPECT_FALSE(WriteTiff(grey, [](const unsigned char*, std::size_t) { return false; }));
}

}  // namespace
}  // namespace strialis::platform
