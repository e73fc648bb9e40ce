/*
 * Exercises the BMP decoder and encoder by building files with MakeBmp from a BmpDescription
 * (size, depth, compression, header size, palette, masks and packed rows). Each file is decoded
 * from memory, and the pixel bytes are compared with expectations computed independently here.
 * Decoded bitmaps come out top row first whatever the file's row order, which is why
 * positive-height fixtures are packed with BottomUp. Damaged files go through DecodeBmpRows with a
 * sink that records whether begin was ever called, which separates refusals at the header from
 * failures after allocation. Encoding is checked byte by byte, by round trips and by SaveBmp
 * writing real files.
 */
#include "codecs/bmp_codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "numerics/little_endian.h"
#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/scratch_dir.h"

namespace strialis::platform {
namespace {

using strialis::testing::BmpDescription;
using strialis::testing::MakeBmp;
using strialis::testing::PackRows;
using strialis::testing::PutLE;
using strialis::testing::Rgb;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<std::uint32_t>>;

// Decodes the whole file into a bitmap; none means the decoder refused it.
std::optional<Bitmap> Decode(const Bytes& bytes) {
  ByteSource s = ByteSource::FromMemory(bytes.data(), bytes.size());
  return DecodeBmp(s);
}

// The pixel bytes of a bitmap without row padding.
Bytes Tight(const Bitmap& b) {
  // Whole bytes per pixel, so this helper suits only the byte-sized formats it is given here:
  // indexed 8, 24 and 32 bits.
  const int bytes = BitsPerPixel(b.Format()) / 8;
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    out.insert(out.end(), b.Row(y), b.Row(y) + b.Width() * bytes);
  return out;
}

// Entry i is (10i+1, 20i+2, 30i+3), so every entry is distinct. Entry 3, for example, is (31, 62,
// 93).
std::vector<Rgb> TestPalette(int n) {
  std::vector<Rgb> p;
  for (int i = 0; i < n; ++i)
    p.push_back(Rgb{static_cast<std::uint8_t>(10 * i + 1), static_cast<std::uint8_t>(20 * i + 2),
                    static_cast<std::uint8_t>(30 * i + 3)});
  return p;
}

// Index rows of a w x h pattern, top row first, values below n.
Rows IndexPattern(int w, int h, int n) {
  // Index (x + 2y) mod n. For example, x = 3, y = 1 and n = 4 give 1, so neighbouring rows differ
  // and every value below n appears.
  Rows rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y].push_back(static_cast<std::uint32_t>((x + 2 * y) % n));
  return rows;
}

// A positive-height BMP stores its bottom row first, so fixtures built top row first are reversed
// before packing.
Rows BottomUp(Rows rows) {
  return Rows(rows.rbegin(), rows.rend());
}

// Expected 24-bit bytes (blue, green, red) of index rows through a palette.
Bytes ThroughPalette(const Rows& rows, const std::vector<Rgb>& palette) {
  Bytes out;
  for (const auto& row : rows)
    for (std::uint32_t i : row) {
      // Indices past the palette give black, which mirrors what the decoder does for low bit
      // depths.
      const Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
      out.insert(out.end(), {c.b, c.g, c.r});
    }
  return out;
}

TEST(DecodeBmp, LowBitDepthsDecodeThroughThePaletteIntoRgb) {
  for (int bpp : {1, 2, 4}) {
    SCOPED_TRACE(bpp);
    const int n = 1 << bpp;
    // At 1 bpp the 11 pixels fill one byte and 3 bits of the next, so the decoder must stop inside
    // a byte rather than at a byte boundary.
    const Rows rows = IndexPattern(11, 3, n);  // 11 pixels: a partial last byte
    BmpDescription d;
    d.width = 11;
    d.height = 3;
    d.bpp = static_cast<std::uint16_t>(bpp);
    d.palette = TestPalette(n);
    d.data = PackRows(BottomUp(rows), bpp);
    const std::optional<Bitmap> b = Decode(MakeBmp(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
    EXPECT_EQ(Tight(*b), ThroughPalette(rows, d.palette));
  }
}

TEST(DecodeBmp, IndexPastAShortPaletteReadsBlack) {
  // Index 15 lies past the 3-entry palette, so it reads as black while 0 to 2 read their entries.
  const Rows rows = {{0, 1, 2, 15}};
  BmpDescription d;
  d.width = 4;
  d.bpp = 4;
  d.palette = TestPalette(3);
  d.data = PackRows(rows, 4);
  const std::optional<Bitmap> b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), ThroughPalette(rows, d.palette));
}

TEST(DecodeBmp, EightBitKeepsIndexBytesAndAttachesThePalette) {
  struct Case {
    const char* name;
    std::uint32_t info_size;
    bool top_down;
    int palette_size;
  } cases[] = {
      {"bottom-up", 40, false, 256},
      {"top-down", 40, true, 256},
      {"OS/2 core header", 12, false, 256},
      {"V5 header", 124, false, 256},
      {"short palette keeps indices past it", 40, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Indices reach at most 4 + 2·3 = 10, so a 5-entry palette leaves indices 5 to 10 unmatched.
    // At 8 bits they are kept as raw bytes instead of turning black.
    const Rows rows = IndexPattern(5, 4, 200);
    BmpDescription d;
    d.width = 5;
    d.height = c.top_down ? -4 : 4;
    d.bpp = 8;
    d.info_size = c.info_size;
    d.palette = TestPalette(c.palette_size);
    d.data = PackRows(c.top_down ? rows : BottomUp(rows), 8);
    const std::optional<Bitmap> b = Decode(MakeBmp(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), PixelFormat::kIndexed8);
    Bytes expected;
    for (const auto& row : rows) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(Tight(*b), expected);
    // Palette entries the file does not supply are filled as opaque black, all the way up to 256.
    for (int i = 0; i < 256; ++i) {
      const Color want = i < c.palette_size
                             ? Color{d.palette[i].r, d.palette[i].g, d.palette[i].b, 255}
                             : Color{0, 0, 0, 255};
      ASSERT_EQ(b->Colors()[i], want) << i;
    }
  }
}

// A 3 x 2 image of distinct colours with alpha, top row first.
struct Argb {
  std::uint8_t b, g, r, a;
};
// Every pixel has distinct channels and alpha values from 0 to 255, so a swapped channel or a lost
// alpha shows in the bytes.
const Argb kColours[2][3] = {{{1, 2, 3, 4}, {10, 20, 30, 40}, {200, 100, 50, 255}},
                             {{0, 0, 0, 0}, {255, 255, 255, 128}, {7, 8, 9, 10}}};

// Expected output is blue, green, red per pixel. A fourth byte is 255 when alpha is not kept
// (Rgb32) and the file's alpha when it is (Argb32).
TEST(DecodeBmp, TrueColourVariantsDeliverBlueGreenRedOrder) {
  struct Case {
    const char* name;
    int bpp;
    std::uint32_t compression;
    std::uint32_t info_size;
    std::vector<std::uint32_t> masks;  // red, green, blue[, alpha]
    bool top_down;
    PixelFormat format;
  } cases[] = {
      {"24-bit", 24, 0, 40, {}, false, PixelFormat::kRgb24},
      {"24-bit top-down", 24, 0, 40, {}, true, PixelFormat::kRgb24},
      {"24-bit V4 header", 24, 0, 108, {}, false, PixelFormat::kRgb24},
      {"24-bit V5 header", 24, 0, 124, {}, false, PixelFormat::kRgb24},
      {"24-bit OS/2 2.x 16-byte header", 24, 0, 16, {}, false, PixelFormat::kRgb24},
      {"24-bit OS/2 core header", 24, 0, 12, {}, false, PixelFormat::kRgb24},
      {"32-bit BI_RGB ignores the fourth byte", 32, 0, 40, {}, false, PixelFormat::kRgb32},
      {"32-bit bit fields without alpha",
       32,
       3,
       40,
       {0xFF0000, 0xFF00, 0xFF},
       true,
       PixelFormat::kRgb32},
      {"32-bit bit fields with alpha in a V4 header",
       32,
       3,
       108,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       false,
       PixelFormat::kArgb32},
      {"32-bit alpha bit fields after a 40-byte header",
       32,
       6,
       40,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       false,
       PixelFormat::kArgb32},
      {"32-bit V3 header with alpha mask",
       32,
       3,
       56,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       false,
       PixelFormat::kArgb32},
      {"32-bit unusual masks",
       32,
       3,
       52,
       {0xFF000000, 0xFF0000, 0xFF00},
       false,
       PixelFormat::kRgb32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows(2);
    Bytes expected;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const Argb p = kColours[y][x];
        if (c.bpp == 24) {
          rows[y].insert(rows[y].end(), {p.b, p.g, p.r});
        } else {
          std::uint32_t v = 0;
          const std::uint32_t parts[4] = {p.r, p.g, p.b, p.a};
          // Without explicit masks the fixture still writes alpha into the top byte. The BI_RGB
          // case then shows that the decoder ignores that byte and yields 255.
          const std::vector<std::uint32_t> masks =
              c.masks.empty() ? std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF, 0xFF000000}
                              : c.masks;
          for (std::size_t k = 0; k < masks.size(); ++k)
            v |= (parts[k] << std::countr_zero(masks[k])) & masks[k];
          rows[y].push_back(v);
        }
        expected.insert(expected.end(), {p.b, p.g, p.r});
        // With only three masks, no alpha lands in the value, and the decoder yields opaque Rgb32.
        if (c.format == PixelFormat::kRgb32) expected.push_back(255);
        if (c.format == PixelFormat::kArgb32) expected.push_back(p.a);
      }
    BmpDescription d;
    d.width = 3;
    d.height = c.top_down ? -2 : 2;
    d.bpp = static_cast<std::uint16_t>(c.bpp);
    d.compression = c.compression;
    d.info_size = c.info_size;
    d.masks = c.masks;
    // 24-bit rows are packed as single bytes, 32-bit rows as whole 32-bit words.
    d.data = PackRows(c.top_down ? rows : BottomUp(rows), c.bpp == 24 ? 8 : 32);
    const std::optional<Bitmap> b = Decode(MakeBmp(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), c.format);
    EXPECT_EQ(Tight(*b), expected);
  }
}

TEST(DecodeBmp, SixteenBitFieldsWidenToEightBits) {
  // 555 (BI_RGB): red 31, green 0, blue 16; then red 0, green 1, blue 31.
  BmpDescription d;
  d.width = 2;
  d.bpp = 16;
  // Five-bit channels are scaled to eight bits. 31 becomes 255, 16 becomes 132 and 1 becomes 8,
  // giving the bytes blue 132, green 0, red 255 and then blue 255, green 8, red 0.
  d.data = PackRows({{(31u << 10) | 16u, (1u << 5) | 31u}}, 16);
  std::optional<Bitmap> b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
  EXPECT_EQ(Tight(*b), (Bytes{132, 0, 255, 255, 8, 0}));

  // 565 bit fields: green has six bits, 63 is full scale.
  d.compression = 3;
  d.masks = {0xF800, 0x07E0, 0x001F};
  // Under 565 masks, green 63 becomes 255. The second pixel has red 31, giving 255, and blue 1,
  // giving 8.
  d.data = PackRows({{(63u << 5), (31u << 11) | 1u}}, 16);
  b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), (Bytes{0, 255, 0, 8, 0, 255}));
}

// Index rows of an RLE image, top row first.
using Grid = std::vector<Bytes>;

TEST(DecodeBmp, Rle8RunsAbsoluteRunsDeltasAndLineEnds) {
  // The stream starts at the bottom row. It writes 5,5,5 and the absolute run 1,2,3 (padded to
  // even), then ends the line. The delta then skips the second row from the bottom and moves 2
  // right on the third. There, a run of ten 9s is cut to the two pixels left.
  const Bytes stream = {0x03, 0x05, 0x00, 0x03, 0x01, 0x02,
                        0x03, 0x00,              // run of 5s, odd absolute run + pad
                        0x00, 0x00,              // end of line
                        0x00, 0x02, 0x02, 0x01,  // delta right 2, down 1
                        0x02, 0x07, 0x0A, 0x09,  // run of 7s, run of 9s past the row end
                        0x00, 0x00,              // end of line
                        0x00, 0x04, 0x0A, 0x0B, 0x0C, 0x0D,  // even absolute run
                        0x00, 0x01};                         // end of bitmap
  // Top row first: the even absolute run needs no pad, and pixels no command reached stay 0.
  const Grid expected = {
      {10, 11, 12, 13, 0, 0}, {0, 0, 7, 7, 9, 9}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 1, 2, 3}};
  BmpDescription d;
  d.width = 6;
  d.height = 4;
  d.bpp = 8;
  d.compression = 1;
  d.palette = TestPalette(16);
  d.data = stream;
  const std::optional<Bitmap> b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Format(), PixelFormat::kIndexed8);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(Bytes(b->Row(y), b->Row(y) + 6), expected[y]) << "row " << y;
  // RLE8 output stays indexed with the file's palette attached: entry 3 is TestPalette's (31, 62,
  // 93).
  EXPECT_EQ(b->Colors()[3], (Color{31, 62, 93, 255}));
}

TEST(DecodeBmp, Rle4DecodesNibblesThroughThePalette) {
  const Bytes stream = {0x05, 0x12,                          // alternating nibbles 1 2 1 2 1
                        0x00, 0x00,                          // end of line
                        0x00, 0x05, 0x34, 0x56, 0x70, 0x00,  // five nibbles in three bytes + pad
                        0x00, 0x00,                          // end of line
                        0x00, 0x02, 0x04, 0x00,              // delta right 4
                        0x01, 0xF0,                          // one pixel of 15
                        0x00, 0x01};                         // end of bitmap
  // Top row first. The delta moves 4 right on the top row before the single 15, which comes from
  // the high nibble of 0xF0.
  const Rows indices = {{0, 0, 0, 0, 15}, {3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}};
  BmpDescription d;
  d.width = 5;
  d.height = 3;
  d.bpp = 4;
  d.compression = 2;
  d.palette = TestPalette(16);
  d.data = stream;
  const std::optional<Bitmap> b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  // Unlike RLE8, RLE4 output is expanded through the palette to 24-bit colour.
  EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
  EXPECT_EQ(Tight(*b), ThroughPalette(indices, d.palette));
}

// Every case decodes successfully, and any pixel a command skipped or never reached reads as index
// 0.
TEST(DecodeBmp, RleStopsAtTheImageEndAndFillsSkippedPixelsWithIndexZero) {
  struct Case {
    const char* name;
    Bytes stream;
    Grid expected;  // 3 x 2, top row first
  } cases[] = {
      {"delta past the last row ends the image",
       {0x01, 0x04, 0x00, 0x02, 0x00, 0x09},
       {{0, 0, 0}, {4, 0, 0}}},
      {"rows after the last are ignored",
       {0x03, 0x01, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x03},
       {{2, 2, 2}, {1, 1, 1}}},
      {"no end-of-bitmap once every row is done",
       {0x03, 0x01, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00},
       {{2, 2, 2}, {1, 1, 1}}},
      {"delta right past the row end",
       {0x00, 0x02, 0x09, 0x00, 0x02, 0x05, 0x00, 0x01},
       {{0, 0, 0}, {0, 0, 0}}},
      {"absolute run past the row end",
       {0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x00, 0x00, 0x00, 0x01},
       {{0, 0, 0}, {1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpDescription d;
    d.width = 3;
    d.height = 2;
    d.bpp = 8;
    d.compression = 1;
    d.palette = TestPalette(2);
    d.data = c.stream;
    const std::optional<Bitmap> b = Decode(MakeBmp(d));
    ASSERT_TRUE(b);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(Bytes(b->Row(y), b->Row(y) + 3), c.expected[y]);
  }
}

// A 2-byte stream, just end of bitmap, is accepted for a 4096 x 4096 image whose pixels all stay
// at index 0. Contrast the uncompressed gigapixel header below, which is refused.
TEST(DecodeBmp, TinyRleStreamMayDescribeALargeImage) {
  BmpDescription d;
  d.width = 4096;
  d.height = 4096;
  d.bpp = 8;
  d.compression = 1;
  d.palette = TestPalette(2);
  d.data = {0x00, 0x01};
  const std::optional<Bitmap> b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Width(), 4096);
  EXPECT_EQ(b->Row(4095)[4095], 0);
}

TEST(DecodeBmp, ToleratesHeaderQuirksThatAreHarmless) {
  // The last row's padding missing.
  BmpDescription d;
  d.width = 1;
  d.height = 2;
  // Width 1 at 24 bits gives 3 bytes plus 1 pad per row. The second stored row, the top row, lacks
  // its pad byte and still decodes as 4,5,6.
  d.data = {1, 2, 3, 0, 4, 5, 6};
  std::optional<Bitmap> b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), (Bytes{4, 5, 6, 1, 2, 3}));

  // A colour count far larger than the palette the offset leaves room for.
  d = BmpDescription();
  d.width = 2;
  d.bpp = 1;
  d.palette = TestPalette(2);
  // The colour count in the header is not trusted. Decoding still goes through the two entries
  // actually written.
  d.colours_used = 0xFFFFFFFF;
  d.data = PackRows({{1, 0}}, 1);
  b = Decode(MakeBmp(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), ThroughPalette({{1, 0}}, d.palette));
}

// A valid 2 x 2 24-bit file to damage.
Bytes Valid24() {
  // Rows of 6 pixel bytes plus 2 pad bytes give 16 bytes of data. The header fields that the cases
  // overwrite sit at offsets 10 (data offset), 14 (info size), 18 (width), 22 (height), 28 (bpp)
  // and 30 (compression).
  BmpDescription d;
  d.width = 2;
  d.height = 2;
  d.data = Bytes(16, 0x40);
  return MakeBmp(d);
}

// Writes v as n little-endian bytes at the given offset, first growing the file if it is too
// short.
Bytes With(Bytes b, std::size_t at, std::uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n, 0);
  PutLE(b, at, v, n);
  return b;
}

// Drops the last bytes of the file.
Bytes Cut(Bytes b, std::size_t drop) {
  b.erase(b.end() - static_cast<std::ptrdiff_t>(drop), b.end());
  return b;
}

// Keeps only the first n bytes.
Bytes Prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// An RLE8 file of the given size carrying a raw command stream.
Bytes Rle8(std::int32_t w, std::int32_t h, Bytes stream) {
  BmpDescription d;
  d.width = w;
  d.height = h;
  d.bpp = 8;
  d.compression = 1;
  d.palette = TestPalette(2);
  d.data = std::move(stream);
  return MakeBmp(d);
}

// Each case must fail both through the row interface and through whole-image decoding.
TEST(DecodeBmp, DamagedOrHostileInputFailsCleanly) {
  const Bytes valid = Valid24();
  ASSERT_TRUE(Decode(valid));
  struct Case {
    const char* name;
    Bytes bytes;
    // True when the decoder should refuse before begin, that is before any image is allocated.
    // False marks RLE stream faults that are only found while the rows are being decoded.
    bool refused_at_header;  // the sink must not even be asked to allocate
  } cases[] = {
      {"empty", {}, true},
      {"one byte", {'B'}, true},
      {"wrong signature", With(valid, 0, 'X', 1), true},
      {"file header only", Prefix(valid, 14), true},
      {"info header cut", Prefix(valid, 30), true},
      {"info size 0", With(valid, 14, 0, 4), true},
      {"info size 13", With(valid, 14, 13, 4), true},
      {"info size past the file", With(valid, 14, 4000, 4), true},
      {"info size 2^32 - 1", With(valid, 14, 0xFFFFFFFF, 4), true},
      {"width 0", With(valid, 18, 0, 4), true},
      {"width negative", With(valid, 18, static_cast<std::uint32_t>(-3), 4), true},
      {"height 0", With(valid, 22, 0, 4), true},
      {"width INT32_MAX", With(valid, 18, INT32_MAX, 4), true},
      {"height INT32_MIN", With(valid, 22, static_cast<std::uint32_t>(INT32_MIN), 4), true},
      {"gigapixels in a tiny file", With(With(valid, 18, 40000, 4), 22, 40000, 4), true},
      {"ceiling-sized header, tiny file", With(With(valid, 18, 16384, 4), 22, 16384, 4), true},
      {"RLE past the pixel ceiling", Rle8(16384, 16385, {0, 1}), true},
      {"offset past the end", With(valid, 10, 5000, 4), true},
      {"offset at the end", With(valid, 10, valid.size(), 4), true},
      {"offset inside the header", With(valid, 10, 20, 4), true},
      {"last row cut", Cut(valid, 3), true},
      {"bpp 0", With(valid, 28, 0, 2), true},
      {"bpp 3", With(valid, 28, 3, 2), true},
      {"bpp 64", With(valid, 28, 64, 2), true},
      {"embedded JPEG", With(valid, 30, 4, 4), true},
      {"embedded PNG", With(valid, 30, 5, 4), true},
      {"unknown compression", With(valid, 30, 0x7FFFFFFF, 4), true},
      {"RLE8 at 24 bpp", With(valid, 30, 1, 4), true},
      {"RLE4 at 24 bpp", With(valid, 30, 2, 4), true},
      {"RLE8 top-down", Rle8(2, -2, {0, 1}), true},
      {"bit fields at 24 bpp", With(valid, 30, 3, 4), true},
      {"bit fields cut before the masks", Prefix(With(With(valid, 28, 32, 2), 30, 3, 4), 58), true},
      {"RLE ends before the image is complete", Rle8(2, 2, {0x02, 0x01, 0x00, 0x00}), false},
      {"RLE ends inside a run", Rle8(2, 2, {0x02}), false},
      {"RLE delta cut", Rle8(2, 2, {0x00, 0x02, 0x01}), false},
      {"RLE absolute run cut", Rle8(4, 2, {0x00, 0x04, 0x01, 0x02}), false},
      {"RLE absolute run missing its pad byte", Rle8(4, 2, {0x00, 0x03, 0x01, 0x02, 0x03}), false},
  };
  // The cut cases contrast with the tolerated missing padding above. Dropping 3 of 16 bytes leaves
  // 13, short of the 8 + 6 pixel bytes that the last row needs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteSource s = ByteSource::FromMemory(c.bytes.data(), c.bytes.size());
    bool begun = false;
    RowSink sink;
    // begin accepts everything, so a false result for an RLE case comes from the stream itself,
    // not from the sink.
    sink.begin = [&](const ImageInfo&) { return begun = true; };
    sink.row = [](int, const unsigned char*) {};
    EXPECT_FALSE(DecodeBmpRows(s, sink));
    // For header refusals, begin must never have run. This matters most for oversized images,
    // where it keeps the decoder from allocating.
    if (c.refused_at_header) {
      EXPECT_FALSE(begun);
    }
    EXPECT_FALSE(Decode(c.bytes));
  }
}

TEST(DecodeBmpRows, EveryRowComesOnceInFileOrder) {
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down);
    BmpDescription d;
    d.width = 2;
    // 300 rows, each of 2 pixels (6 bytes plus 2 pad), fill 2400 bytes.
    d.height = top_down ? -300 : 300;
    d.data = Bytes(300 * 8, 1);
    const Bytes file = MakeBmp(d);
    ByteSource s = ByteSource::FromMemory(file.data(), file.size());
    std::vector<int> order;
    RowSink sink;
    // Height is reported as positive 300 for the top-down file too.
    sink.begin = [](const ImageInfo& info) { return info.width == 2 && info.height == 300; };
    sink.row = [&](int y, const unsigned char*) { order.push_back(y); };
    ASSERT_TRUE(DecodeBmpRows(s, sink));
    ASSERT_EQ(order.size(), 300u);
    // Rows arrive in file order, each tagged with its image row. A bottom-up file starts at 299.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(order[i], top_down ? i : 299 - i);
  }
}

TEST(DecodeBmpRows, SinkCanRefuseTheImage) {
  const Bytes file = Valid24();
  ByteSource s = ByteSource::FromMemory(file.data(), file.size());
  int rows = 0;
  RowSink sink;
  // Refusing in begin fails the decode before any row is delivered.
  sink.begin = [](const ImageInfo&) { return false; };
  sink.row = [&](int, const unsigned char*) { ++rows; };
  EXPECT_FALSE(DecodeBmpRows(s, sink));
  EXPECT_EQ(rows, 0);
}

TEST(EncodeBmp, TwentyFourBitHeaderAndPaddedBottomUpRows) {
  std::optional<Bitmap> b = Bitmap::Create(3, 2, PixelFormat::kRgb24);
  ASSERT_TRUE(b);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) b->Row(y)[i] = static_cast<unsigned char>(10 * y + i + 1);
  // Byte 9 lies in the 12-byte stride but beyond the 9 pixel bytes. The file pads each row with
  // zeros instead of copying it.
  b->Row(0)[9] = 0xEE;  // stride padding in memory must not reach the file
  const Bytes f = EncodeBmp(*b);
  // 54 header bytes plus two rows of 9 pixel bytes, each padded to 12.
  ASSERT_EQ(f.size(), 54u + 2 * 12);
  auto le32 = [&](std::size_t at) { return ReadLE32(f.data() + at); };
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(le32(2), f.size());
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 3u);
  // The header fields are file size, data offset, info size 40, width and height, then planes,
  // bits, compression 0 and image size 24.
  EXPECT_EQ(le32(22), 2u);  // positive height: bottom-up
  EXPECT_EQ(ReadLE16(f.data() + 26), 1);
  EXPECT_EQ(ReadLE16(f.data() + 28), 24);
  EXPECT_EQ(le32(30), 0u);
  EXPECT_EQ(le32(34), 24u);
  // Both resolution fields carry the same value.
  EXPECT_EQ(le32(38), 3780u);
  EXPECT_EQ(le32(42), 3780u);
  // With a positive height, the bottom image row, y = 1, is stored first.
  const Bytes bottom(f.begin() + 54, f.begin() + 66);
  const Bytes top(f.begin() + 66, f.end());
  EXPECT_EQ(bottom, (Bytes{11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}));
  EXPECT_EQ(top, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
}

TEST(EncodeBmp, EveryFormatRoundTripsPixelForPixel) {
  struct Case {
    PixelFormat format;
    PixelFormat decoded;
  } cases[] = {
      {PixelFormat::kIndexed8, PixelFormat::kIndexed8},
      {PixelFormat::kRgb24, PixelFormat::kRgb24},
      {PixelFormat::kRgb32, PixelFormat::kRgb32},
      {PixelFormat::kArgb32, PixelFormat::kArgb32},
      {PixelFormat::kIndexed1, PixelFormat::kRgb24},
  };
  for (const Case& c : cases) {
    for (const auto& [w, h] :
         std::initializer_list<std::pair<int, int>>{{1, 1}, {7, 3}, {1, 5}, {33, 2}}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(c.format) << " " << w << "x" << h);
      std::optional<Bitmap> b = Bitmap::Create(w, h, c.format);
      ASSERT_TRUE(b);
      // Bytes per row without padding. For example, 33 one-bit pixels need 5 bytes.
      const int bytes = (w * BitsPerPixel(c.format) + 7) / 8;
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < bytes; ++i)
          b->Row(y)[i] = static_cast<unsigned char>(37 * y + 11 * i + 5);
      // Rgb32 decodes with a fourth byte of 255, so the source is given the same value to compare
      // equal.
      if (c.format == PixelFormat::kRgb32)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) b->Row(y)[4 * x + 3] = 255;
      // Unused trailing bits are cleared. For width 7 the mask is 0xFE, and for width 33 it is
      // 0x80, keeping one bit.
      if (c.format == PixelFormat::kIndexed1 && w % 8 != 0)
        for (int y = 0; y < h; ++y)
          b->Row(y)[bytes - 1] &= static_cast<unsigned char>(0xFF << (8 - w % 8));
      SetGreyPalette(b->Colors());
      // A non-grey entry 1 makes sure the one-bit colours really come through the palette.
      b->Colors()[1] = Color{1, 2, 3, 255};

      const std::optional<Bitmap> back = Decode(EncodeBmp(*b));
      ASSERT_TRUE(back);
      EXPECT_EQ(back->Format(), c.decoded);
      // A one-bit source decodes to 24-bit colour. Each pixel is checked against its palette entry
      // through the index that Convert finds.
      if (c.format == PixelFormat::kIndexed1) {
        const std::optional<Bitmap> eight = Convert(*b, PixelFormat::kIndexed8);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const Color e = b->Colors()[eight->Row(y)[x]];
            const unsigned char* p = back->Row(y) + 3 * x;
            ASSERT_EQ((Bytes{p[0], p[1], p[2]}), (Bytes{e.blue, e.green, e.red}));
          }
      } else {
        EXPECT_EQ(Tight(*back), Tight(*b));
      }
      if (c.format == PixelFormat::kIndexed8) {
        EXPECT_EQ(back->Colors(), b->Colors());
      }
    }
  }
}

TEST(EncodeBmp, PremultipliedColoursAreStoredStraight) {
  std::optional<Bitmap> b = Bitmap::Create(3, 1, PixelFormat::kPArgb32);
  ASSERT_TRUE(b);
  // Premultiplied pixels with alpha 255, 128 and 0.
  const Bytes pixels = {10, 20, 30, 255, 50, 25, 0, 128, 9, 9, 9, 0};
  std::copy(pixels.begin(), pixels.end(), b->Row(0));
  const std::optional<Bitmap> back = Decode(EncodeBmp(*b));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Format(), PixelFormat::kArgb32);
  // Colours are divided back by alpha: 50·255/128 gives 100 and 25·255/128 gives 50. Alpha 0
  // leaves the colour at 0.
  EXPECT_EQ(Tight(*back), (Bytes{10, 20, 30, 255, 100, 50, 0, 128, 0, 0, 0, 0}));
}

TEST(SaveBmp, RefusedOrFailedSavesLeaveNoFileBehind) {
  strialis::testing::ScratchDir dir;
  const std::string keep = dir.Write("keep.bmp", Bytes{1, 2, 3});
  // Refusing an empty bitmap leaves the existing file's bytes as they were.
  EXPECT_FALSE(SaveBmp(Bitmap(), keep));
  EXPECT_EQ(strialis::testing::ReadAll(keep), (Bytes{1, 2, 3}));

  const std::optional<Bitmap> b = Bitmap::Create(2, 2, PixelFormat::kRgb24);
  EXPECT_FALSE(SaveBmp(*b, dir.File("no-such-folder/x.bmp")));
  EXPECT_FALSE(SaveBmp(*b, dir.File("")));  // the folder itself
  const std::string fifo = dir.File("fifo");
  // A FIFO is a path that exists but is not a regular file, and saving to it must fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(SaveBmp(*b, fifo));

  const std::string out = dir.File("out.bmp");
  ASSERT_TRUE(SaveBmp(*b, out));
  // A successful save writes exactly the bytes that EncodeBmp produces.
  EXPECT_EQ(strialis::testing::ReadAll(out), EncodeBmp(*b));
}

}  // namespace
}  // namespace strialis::platform
