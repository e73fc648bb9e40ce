/*
 * Tests the PNG codec both ways: DecodePngRows through DecodeWith into a Bitmap, the 16-bit path
 * DecodePng16 with PngBitDepth, and WritePng into memory. Files come from the MakePng fixture
 * built from a PngDescription, and expectations are the Tight bytes of the decoded bitmap.
 * WithSize edits a file's header to make hostile sizes, Sample and ExpectedBgra build and predict
 * bitmaps for the writer, and BigEndian16 and HostOrder16 give a 16-bit row as the file stores it
 * and as the decoder returns it.
 */
#include "codecs/png_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/codecs/bitmap_helpers.h"
#include "tests/codecs/image_fixtures.h"

namespace strialis::platform {
namespace {

using strialis::testing::Bytes;
using strialis::testing::DecodeWith;
using strialis::testing::MakePng;
using strialis::testing::PngDescription;
using strialis::testing::Tight;

std::optional<Bitmap> Decode(const Bytes& b) {
  return DecodeWith(DecodePngRows, b);
}

TEST(DecodePng, ColourTypesGiveTheDocumentedLayouts) {
  // png_color_16 holds index, red, green, blue and gray; this key marks grey 15, the largest 4-bit
  // value, as transparent.
  const png_color_16 grey_key{0, 0, 0, 0, 15};
  // Marks the colour (1, 2, 3) as transparent, so the first pixel of "RGB with a transparent key"
  // gets alpha 0.
  const png_color_16 rgb_key{0, 1, 2, 3, 0};
  // Palette in RGB order; 4-bit indices 3, 0 and 2 from bytes 0x30 0x20 decode to 255 0 0, 50 100
  // 200 and 7 8 9 in BGR.
  const std::vector<png_color> pal = {{200, 100, 50}, {1, 2, 3}, {9, 8, 7}, {0, 0, 255}};
  // Low grey depths scale to 0..255: 2-bit 0, 1, 3 times 85 give 0, 85, 255, 4-bit 15 and 1 times
  // 17 give 255 and 17, and 16-bit 0x1234 keeps 0x12.
  struct Case {
    const char* name;
    PngDescription d;
    // Grey and 8-bit palettes stay kIndexed8; lower-depth palettes expand to kRgb24, or kArgb32
    // with tRNS, and grey with alpha becomes kArgb32 with the grey repeated.
    PixelFormat format;
    Bytes pixels;
  } cases[] = {
      {"grey 8",
       {3, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, nullptr, {{10, 20, 30}, {40, 50, 60}}, {}},
       PixelFormat::kIndexed8,
       {10, 20, 30, 40, 50, 60}},
      {"grey 16 keeps the high byte",
       {3,
        1,
        PNG_COLOR_TYPE_GRAY,
        16,
        false,
        {},
        {},
        nullptr,
        {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}},
        {}},
       PixelFormat::kIndexed8,
       {0x12, 0xAB, 0xFF}},
      {"grey 1 scales to 0 and 255",
       {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, nullptr, {{0b10100000}}, {}},
       PixelFormat::kIndexed8,
       {255, 0, 255}},
      {"grey 2 scales by 85",
       {3, 1, PNG_COLOR_TYPE_GRAY, 2, false, {}, {}, nullptr, {{0b00011100}}, {}},
       PixelFormat::kIndexed8,
       {0, 85, 255}},
      {"grey 4 with a transparent key",
       {2, 1, PNG_COLOR_TYPE_GRAY, 4, false, {}, {}, &grey_key, {{0xF1}}, {}},
       PixelFormat::kIndexed8,
       {255, 17}},
      {"grey and alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, nullptr, {{7, 200, 9, 0}}, {}},
       PixelFormat::kArgb32,
       {7, 7, 7, 200, 9, 9, 9, 0}},
      {"8-bit palette keeps indices",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, pal, {10, 20}, nullptr, {{3, 0, 1}}, {}},
       PixelFormat::kIndexed8,
       {3, 0, 1}},
      {"4-bit palette through its colours",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 4, false, pal, {}, nullptr, {{0x30, 0x20}}, {}},
       PixelFormat::kRgb24,
       {255, 0, 0, 50, 100, 200, 7, 8, 9}},
      {"2-bit palette with tRNS gains alpha",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 2, false, pal, {0}, nullptr, {{0b00010000}}, {}},
       PixelFormat::kArgb32,
       {50, 100, 200, 0, 3, 2, 1, 255}},
      {"RGB 8",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, nullptr, {{1, 2, 3, 4, 5, 6}}, {}},
       PixelFormat::kRgb24,
       {3, 2, 1, 6, 5, 4}},
      {"RGB 16",
       {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {}, {}, nullptr, {{0x10, 1, 0x20, 2, 0x30, 3}}, {}},
       PixelFormat::kRgb24,
       {0x30, 0x20, 0x10}},
      {"RGB with a transparent key",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, &rgb_key, {{1, 2, 3, 4, 5, 6}}, {}},
       PixelFormat::kArgb32,
       {3, 2, 1, 0, 6, 5, 4, 255}},
      {"RGBA",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}, nullptr, {{1, 2, 3, 4}}, {}},
       PixelFormat::kArgb32,
       {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bitmap> b = Decode(MakePng(c.d));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), c.format);
    EXPECT_EQ(Tight(*b), c.pixels);
  }
}

// Entry 0 takes tRNS alpha 10, entry 1 has no tRNS value and is opaque, and entries past the
// palette read as opaque black.
TEST(DecodePng, PaletteAndGreyIndexesCarryTheirColoursAndAlpha) {
  PngDescription d{
      2,        1, PNG_COLOR_TYPE_PALETTE, 8, false, {{200, 100, 50}, {1, 2, 3}}, {10}, nullptr,
      {{1, 0}}, {}};
  std::optional<Bitmap> b = Decode(MakePng(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Colors()[0], (Color{200, 100, 50, 10}));
  EXPECT_EQ(b->Colors()[1], (Color{1, 2, 3, 255}));
  EXPECT_EQ(b->Colors()[2], (Color{0, 0, 0, 255}));

  // For grey, the transparent key shows up as the palette entry of that grey value with alpha 0,
  // its neighbours staying opaque.
  const png_color_16 key{0, 0, 0, 0, 77};
  d = PngDescription{1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, &key, {{77}}, {}};
  b = Decode(MakePng(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Colors()[77], (Color{77, 77, 77, 0}));
  EXPECT_EQ(b->Colors()[78], (Color{78, 78, 78, 255}));
}

// Rows of 3 * w bytes in the pattern x * 7 + y * 13 kept to a byte; colour type and depth come
// from the PngDescription defaults.
PngDescription Pattern(int w, int h, bool interlaced) {
  PngDescription d;
  d.width = w;
  d.height = h;
  d.interlaced = interlaced;
  for (int y = 0; y < h; ++y) {
    Bytes row;
    for (int x = 0; x < 3 * w; ++x) row.push_back(static_cast<std::uint8_t>(x * 7 + y * 13));
    d.rows.push_back(row);
  }
  return d;
}

// Sizes include 1 by 1 and shapes narrower or shorter than an 8-pixel Adam7 block, where some
// passes carry no pixels.
TEST(DecodePng, InterlacedEqualsProgressiveRows) {
  for (const auto& [w, h] :
       std::initializer_list<std::pair<int, int>>{{1, 1}, {9, 9}, {17, 3}, {2, 30}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const std::optional<Bitmap> plain = Decode(MakePng(Pattern(w, h, false)));
    const std::optional<Bitmap> adam7 = Decode(MakePng(Pattern(w, h, true)));
    ASSERT_TRUE(plain && adam7);
    EXPECT_EQ(Tight(*adam7), Tight(*plain));
  }
}

TEST(DecodePng, MetadataBombIsSkipped) {
  PngDescription d = Pattern(4, 4, false);
  d.texts = {{"Comment", std::string(8 << 20, 'x')}};  // 8 MB of text, compressed to ~8 KB
  const Bytes file = MakePng(d);
  // The file stays under 1 MiB while its text expands to 8 MiB; the pixels must still match a file
  // without the text.
  ASSERT_LT(file.size(), 1u << 20);
  const std::optional<Bitmap> b = Decode(file);
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), Tight(*Decode(MakePng(Pattern(4, 4, false)))));
}

// Rewrites IHDR's width and height and its CRC, leaving the data as it is.
Bytes WithSize(Bytes png, std::uint32_t w, std::uint32_t h) {
  // IHDR data starts at byte 16, after the 8-byte signature, the chunk length and the type; width
  // and height are big-endian at 16 and 20.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  // The CRC covers the 4-byte type and 13 data bytes from offset 12 and is stored big-endian at
  // 29, so the edited header still passes its CRC check.
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST(DecodePng, DamagedOrHostileFilesFailCleanly) {
  const Bytes good = MakePng(Pattern(40, 40, false));
  ASSERT_TRUE(Decode(good));
  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 20] ^= 0x55;  // inside the image data
  struct Case {
    const char* name;
    Bytes bytes;
    // True where begin must never run: empty or signature-only input and sizes refused from the
    // header alone, namely a ceiling-sized image in a small file, a width of 70000 and a zero
    // width.
    bool refused_at_header;
  } cases[] = {
      {"empty", {}, true},
      {"signature only", Bytes(good.begin(), good.begin() + 8), true},
      {"cut in the image data", Bytes(good.begin(), good.begin() + good.size() / 2), false},
      {"damaged image data", bad_crc, false},
      {"ceiling-sized header in a small file", WithSize(good, 16384, 16384), true},
      {"wider than any image", WithSize(good, 70000, 1), true},
      {"zero width", WithSize(good, 0, 40), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool begun = false;
    RowSink sink;
    // Returning true keeps decoding going, so each failure comes from the decoder itself.
    sink.begin = [&](const ImageInfo&) { return begun = true; };
    sink.row = [](int, const unsigned char*) {};
    ByteSource s = ByteSource::FromMemory(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(DecodePngRows(s, sink));
    if (c.refused_at_header) {
      EXPECT_FALSE(begun);
    }
  }
}

// A bitmap of every format with a recognisable pattern.
Bitmap Sample(PixelFormat f, int w, int h) {
  Bitmap b = *Bitmap::Create(w, h, f);
  // Bytes used per row, rounded up from the bit count, so only pixel data carries the pattern.
  const int bytes = (w * BitsPerPixel(f) + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < bytes; ++i) b.Row(y)[i] = static_cast<unsigned char>(31 * y + 17 * i + 3);
  // One palette serves every format; kIndexed1 only uses entries 0 and 1.
  for (int i = 0; i < 256; ++i)
    b.Colors()[i] = Color{static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                          static_cast<unsigned char>(i / 2), 255};
  return b;
}

// What an outside reader should see: BGRA of every pixel.
Bytes ExpectedBgra(const Bitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const unsigned char* r = b.Row(y);
      switch (b.Format()) {
        case PixelFormat::kIndexed1:
        case PixelFormat::kIndexed8: {
          // kIndexed1 reads bit x, most significant first, from byte x / 8; indexed pixels take
          // their alpha from the palette.
          const int i = b.Format() == PixelFormat::kIndexed8 ? r[x] : (r[x / 8] >> (7 - x % 8)) & 1;
          const Color c = b.Colors()[i];
          out.insert(out.end(), {c.blue, c.green, c.red, c.alpha});
          break;
        }
        case PixelFormat::kRgb24:
          // 24- and 32-bit RGB are opaque to a reader, so alpha is 255 whatever the fourth byte
          // holds.
          out.insert(out.end(), {r[3 * x], r[3 * x + 1], r[3 * x + 2], 255});
          break;
        case PixelFormat::kRgb32:
          out.insert(out.end(), {r[4 * x], r[4 * x + 1], r[4 * x + 2], 255});
          break;
        // The remaining formats keep their stored alpha byte.
        default:
          out.insert(out.end(), {r[4 * x], r[4 * x + 1], r[4 * x + 2], r[4 * x + 3]});
      }
    }
  return out;
}

// A 16-bit PNG row as PNG stores it: big-endian samples.
Bytes BigEndian16(std::initializer_list<std::uint16_t> samples) {
  Bytes row;
  for (std::uint16_t v : samples) {
    row.push_back(static_cast<std::uint8_t>(v >> 8));
    row.push_back(static_cast<std::uint8_t>(v));
  }
  return row;
}

// Samples in this machine's byte order, the layout DecodePng16 is expected to return.
Bytes HostOrder16(std::initializer_list<std::uint16_t> samples) {
  Bytes out(2 * samples.size());
  std::size_t i = 0;
  for (std::uint16_t v : samples) std::memcpy(&out[2 * i++], &v, 2);
  return out;
}

std::optional<BitmapSource> Decode16(const Bytes& file) {
  ByteSource source = ByteSource::FromMemory(file.data(), file.size());
  return DecodePng16(source);
}

TEST(DecodePng16, SixteenBitImagesKeepTheirSamples) {
  const png_color_16 key{0, 0, 0, 0, 300};
  struct Case {
    const char* name;
    int color_type;
    Bytes row;
    StoredFormat format;
    // Grey with alpha drops the alpha, so (4095, 0) and (1, 65535) give 4095 and 1; RGB gains
    // alpha 65535 in kRgba64; the grey key leaves 300 unchanged.
    Bytes pixels;
    const png_color_16* trns = nullptr;
  } cases[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, BigEndian16({200, 800}), StoredFormat::kGray16,
       HostOrder16({200, 800})},
      {"grey with a transparent key", PNG_COLOR_TYPE_GRAY, BigEndian16({300, 65535}),
       StoredFormat::kGray16, HostOrder16({300, 65535}), &key},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, BigEndian16({4095, 0, 1, 65535}),
       StoredFormat::kGray16, HostOrder16({4095, 1})},
      {"RGB", PNG_COLOR_TYPE_RGB, BigEndian16({1, 2, 3, 60000, 50000, 40000}),
       StoredFormat::kRgba64, HostOrder16({1, 2, 3, 65535, 60000, 50000, 40000, 65535})},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, BigEndian16({1, 2, 3, 4, 5, 6, 7, 8}),
       StoredFormat::kRgba64, HostOrder16({1, 2, 3, 4, 5, 6, 7, 8})},
  };
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      PngDescription d;
      d.width = 2;
      d.color_type = c.color_type;
      d.bit_depth = 16;
      d.interlaced = interlaced;
      d.trns_key = c.trns;
      d.rows = {c.row};
      const Bytes file = MakePng(d);
      EXPECT_EQ(PngBitDepth(file.data(), file.size()), 16) << c.name;
      const std::optional<BitmapSource> got = Decode16(file);
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->format, c.format) << c.name;
      EXPECT_EQ(got->width, 2);
      EXPECT_EQ(got->height, 1);
      EXPECT_EQ(got->pixels, c.pixels) << c.name << (interlaced ? ", interlaced" : "");
    }
}

TEST(DecodePng16, OtherDepthsAndBrokenFilesGiveNone) {
  PngDescription eight;
  eight.width = 2;
  eight.color_type = PNG_COLOR_TYPE_GRAY;
  eight.rows = {{7, 9}};
  const Bytes file8 = MakePng(eight);
  EXPECT_EQ(PngBitDepth(file8.data(), file8.size()), 8);
  // DecodePng16 accepts only depth 16, so an 8-bit file gives none.
  EXPECT_FALSE(Decode16(file8));

  PngDescription deep = eight;
  deep.bit_depth = 16;
  deep.width = 64;
  deep.height = 64;
  // Each row starts empty and gets 64 samples with bytes x and 3, that is x * 256 + 3; the grey
  // colour type carries over from eight.
  deep.rows.assign(64, BigEndian16({}));
  for (auto& row : deep.rows)
    for (int x = 0; x < 64; ++x) row.insert(row.end(), {static_cast<std::uint8_t>(x), 3});
  const Bytes good = MakePng(deep);
  ASSERT_TRUE(Decode16(good));
  EXPECT_FALSE(Decode16(Bytes(good.begin(), good.begin() + good.size() / 2)));
  EXPECT_FALSE(Decode16(WithSize(good, 60000, 60000)));  // far more pixels than the data holds
  // Twenty bytes end before the bit depth at offset 24, and 32 zero bytes lack the PNG signature;
  // both give depth 0.
  EXPECT_EQ(PngBitDepth(good.data(), 20), 0);
  EXPECT_EQ(PngBitDepth(Bytes(32, 0).data(), 32), 0);
}

TEST(WritePng, EveryFormatReadsBackWithLibpngAndOurDecoder) {
  struct Case {
    PixelFormat format;
    // kIndexed1 and kRgb32 come back as kRgb24, the others in their own format.
    PixelFormat decoded;
  } cases[] = {
      {PixelFormat::kIndexed1, PixelFormat::kRgb24},
      {PixelFormat::kIndexed8, PixelFormat::kIndexed8},
      {PixelFormat::kRgb24, PixelFormat::kRgb24},
      {PixelFormat::kRgb32, PixelFormat::kRgb24},
      {PixelFormat::kArgb32, PixelFormat::kArgb32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const Bitmap b = Sample(c.format, 13, 5);
    Bytes file;
    ASSERT_TRUE(WritePng(b, MemoryWriter(file)));
    int w = 0, h = 0;
    Bytes bgra;
    // libpng's own reading as BGRA must match what ExpectedBgra predicts from the source bitmap.
    ASSERT_TRUE(strialis::testing::ReadPngBgra(file, w, h, bgra));
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(bgra, ExpectedBgra(b));
    const std::optional<Bitmap> back = Decode(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Format(), c.decoded);
    // Exact bytes are compared only when the format survives; otherwise the libpng check above
    // already covered the colours.
    if (c.decoded == c.format) {
      EXPECT_EQ(Tight(*back), Tight(b));
    }
  }
}

TEST(WritePng, GreyPaletteBecomesGreyAndOpaqueAlphaIsDropped) {
  Bitmap grey = *Bitmap::Create(3, 1, PixelFormat::kIndexed8);
  SetGreyPalette(grey.Colors());
  grey.Row(0)[0] = 0;
  grey.Row(0)[1] = 128;
  grey.Row(0)[2] = 255;
  Bytes file;
  ASSERT_TRUE(WritePng(grey, MemoryWriter(file)));
  // A grey palette is written as a grey image rather than a palette one.
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_GRAY);  // IHDR colour type
  std::optional<Bitmap> back = Decode(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(Tight(*back), (Bytes{0, 128, 255}));

  // Every alpha is 255, so this kPArgb32 bitmap is written as RGB and reads back as the first
  // three bytes of each pixel.
  Bitmap opaque = *Bitmap::Create(2, 1, PixelFormat::kPArgb32);
  const Bytes px = {1, 2, 3, 255, 4, 5, 6, 255};
  std::copy(px.begin(), px.end(), opaque.Row(0));
  file.clear();
  ASSERT_TRUE(WritePng(opaque, MemoryWriter(file)));
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB);
  back = Decode(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(Tight(*back), (Bytes{1, 2, 3, 4, 5, 6}));

  Bytes none;
  // An empty bitmap and a writer that refuses every write both make WritePng fail.
  EXPECT_FALSE(WritePng(Bitmap(), MemoryWriter(none)));
  EXPECT_FALSE(WritePng(grey, [](const unsigned char*, std::size_t) { return false; }));
}

}  // namespace
}  // namespace strialis::platform
