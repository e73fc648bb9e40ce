/*
 * Tests turning images into byte planes. `BmpToV2UC` splits a Bitmap or a file into grey, red,
 * green and blue `V2UC` planes, or returns one chosen plane. `GetBitmap` opens files by their
 * content, and `BmpToF2UC`, `BitmapToF2UC`, `BmpToI`, `BmpToUC` and `DecodeGreyPlane` fill models,
 * buffers or a vector. Inputs are either Bitmaps built in memory with `MakeBitmap` or files
 * written into a `ScratchDir` by the BMP, PNG, JPEG, GIF and TIFF fixture writers. Across the
 * tests, grey is the integer mean of a pixel's first three bytes, 8-bit indexed pixels give their
 * raw index, and some formats are left unhandled.
 */
#include "imagefiles/bitmap_decoding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/image_fixtures.h"
#include "tests/codecs/scratch_dir.h"

namespace strialis {
namespace {

using platform::PixelFormat;
using strialis::testing::BmpDescription;
using strialis::testing::MakeBmp;
using strialis::testing::PackRows;
using strialis::testing::ReadAll;
using strialis::testing::Rgb;
using strialis::testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// A bitmap whose pixel bytes are given row by row (without padding).
Bitmap MakeBitmap(PixelFormat format, int w, const std::vector<Bytes>& rows) {
  std::optional<Bitmap> b = Bitmap::Create(w, static_cast<int>(rows.size()), format);
  EXPECT_TRUE(b);
  for (std::size_t y = 0; y < rows.size(); ++y)
    std::copy(rows[y].begin(), rows[y].end(), b->Row(static_cast<int>(y)));
  return *b;
}

struct Planes {
  V2UC IM, IR, IG, IB;
};

Planes Split(const Bitmap& b) {
  Planes p;
  // Wraps the four-plane form and reports a false result without stopping the test.
  EXPECT_TRUE(BmpToV2UC(b, p.IM, p.IR, p.IG, p.IB));
  return p;
}

TEST(BmpToV2UC, SplitsBytesInMemoryOrderAndAveragesForGrey) {
  // The three bytes of each pixel go to IR, IG and IB in memory order.
  const Bitmap b = MakeBitmap(PixelFormat::kRgb24, 2, {{10, 20, 30, 10, 20, 31}});
  const Planes p = Split(b);
  EXPECT_EQ(p.IR, (V2UC{{10, 10}}));
  EXPECT_EQ(p.IG, (V2UC{{20, 20}}));
  EXPECT_EQ(p.IB, (V2UC{{30, 31}}));
  EXPECT_EQ(p.IM, (V2UC{{20, 20}}));  // 61 / 3 drops the fraction
}

TEST(BmpToV2UC, SkipsStridePaddingBetweenRows) {
  // Three 24-bit pixels use 9 of the 12 bytes of a row; the rest must never
  // be read as pixels.
  Bitmap b = *Bitmap::Create(3, 2, PixelFormat::kRgb24);
  // Nine bytes of pixels rounded up to a multiple of 4 gives a 12-byte stride.
  ASSERT_EQ(b.Stride(), 12);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 9; ++i) b.Row(y)[i] = static_cast<unsigned char>(30 * y + i);
    for (int i = 9; i < 12; ++i) b.Row(y)[i] = 0xEE;
  }
  const Planes p = Split(b);
  EXPECT_EQ(p.IR, (V2UC{{0, 3, 6}, {30, 33, 36}}));
  EXPECT_EQ(p.IG, (V2UC{{1, 4, 7}, {31, 34, 37}}));
  EXPECT_EQ(p.IB, (V2UC{{2, 5, 8}, {32, 35, 38}}));
}

TEST(BmpToV2UC, ThirtyTwoBitFormatsDropTheFourthByte) {
  for (PixelFormat f : {PixelFormat::kRgb32, PixelFormat::kArgb32}) {
    // The fourth byte (99, then 0) is ignored. Grey is (1 + 2 + 3) / 3 = 2 and (4 + 5 + 9) / 3 =
    // 6.
    const Planes p = Split(MakeBitmap(f, 2, {{1, 2, 3, 99, 4, 5, 9, 0}}));
    EXPECT_EQ(p.IR, (V2UC{{1, 4}}));
    EXPECT_EQ(p.IG, (V2UC{{2, 5}}));
    EXPECT_EQ(p.IB, (V2UC{{3, 9}}));
    EXPECT_EQ(p.IM, (V2UC{{2, 6}}));
  }
}

TEST(BmpToV2UC, IndexedEightBitGivesRawIndicesInEveryPlane) {
  Bitmap b = MakeBitmap(PixelFormat::kIndexed8, 3, {{0, 7, 255}, {128, 1, 2}});
  b.Colors()[7] = platform::Color{200, 10, 10, 255};  // never consulted
  const Planes p = Split(b);
  // The planes hold the index 7, not the palette colour set for it.
  const V2UC expected = {{0, 7, 255}, {128, 1, 2}};
  EXPECT_EQ(p.IM, expected);
  EXPECT_EQ(p.IR, expected);
  EXPECT_EQ(p.IG, expected);
  EXPECT_EQ(p.IB, expected);
}

TEST(BmpToV2UC, UnhandledFormatsKeepOldPlanesAndAverageThem) {
  const Bitmap pargb = MakeBitmap(PixelFormat::kPArgb32, 2, {{9, 9, 9, 255, 9, 9, 9, 255}});
  Planes fresh = Split(pargb);
  // For an unhandled format, fresh planes come out as zeros of the bitmap's size.
  EXPECT_EQ(fresh.IM, (V2UC{{0, 0}}));
  EXPECT_EQ(fresh.IR, (V2UC{{0, 0}}));

  // Old planes are resized (overlap kept, rest zero) and left as they were.
  Planes old;
  old.IR = {{3, 6, 9}};
  old.IG = {{3, 6, 9}};
  old.IB = {{6, 6, 9}};
  old.IM = {{100, 100, 100}};
  ASSERT_TRUE(BmpToV2UC(pargb, old.IM, old.IR, old.IG, old.IB));
  // The 1 x 3 planes shrink to 1 x 2, keeping the overlap. Grey is then the mean of the kept
  // planes: (3 + 3 + 6) / 3 = 4 and (6 + 6 + 6) / 3 = 6.
  EXPECT_EQ(old.IR, (V2UC{{3, 6}}));
  EXPECT_EQ(old.IB, (V2UC{{6, 6}}));
  EXPECT_EQ(old.IM, (V2UC{{4, 6}}));

  const Bitmap one_bit = MakeBitmap(PixelFormat::kIndexed1, 8, {{0xFF}});
  // All eight set bits still give zero grey, because 1-bit indexed is not handled.
  EXPECT_EQ(Split(one_bit).IM, (V2UC{{0, 0, 0, 0, 0, 0, 0, 0}}));
}

// Files of several BMP variants with the same 5 x 3 colour picture where the
// variant can hold it.
struct Fixture {
  const char* name;
  Bytes bytes;
};

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  std::vector<std::vector<std::uint32_t>> rgb24(3), rgb32(3), idx(3);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      // Blue, green and red vary with x and y so that rows, columns and channels can all be told
      // apart.
      const std::uint32_t b = 40 * x + y, g = 7 * x + 50 * y, r = 255 - 30 * x - y;
      // The 24-bit and indexed rows are stored bottom-up (row 2 - y first), matching a positive
      // BMP height.
      rgb24[2 - y].insert(rgb24[2 - y].end(), {b, g, r});
      // The 32-bit rows are top-down because their height is negative; the top bit of each pixel
      // fills the alpha mask.
      rgb32[y].push_back((r << 16) | (g << 8) | b | 0x80000000u);
      idx[2 - y].push_back((3 * x + y) % 16);
    }
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i)
    palette.push_back(Rgb{static_cast<std::uint8_t>(16 * i), static_cast<std::uint8_t>(90 + i),
                          static_cast<std::uint8_t>(255 - 9 * i)});
  BmpDescription d;
  d.width = 5;
  d.height = 3;
  d.data = PackRows(rgb24, 8);
  out.push_back({"24-bit bottom-up", MakeBmp(d)});
  d.height = -3;
  d.bpp = 32;
  // Compression 3 is BMP's bitfields mode; a 108-byte info header carries the four channel masks.
  d.compression = 3;
  d.info_size = 108;
  d.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  d.data = PackRows(rgb32, 32);
  out.push_back({"32-bit ARGB top-down", MakeBmp(d)});
  d = BmpDescription();
  d.width = 5;
  d.height = 3;
  d.bpp = 8;
  d.palette = palette;
  d.data = PackRows(idx, 8);
  out.push_back({"8-bit indexed", MakeBmp(d)});
  d.bpp = 4;
  d.data = PackRows(idx, 4);
  out.push_back({"4-bit", MakeBmp(d)});
  // Compression 2 is RLE4, so the pixel data is run-length encoded rather than packed rows.
  d.compression = 2;
  d.data = {0x05, 0x12, 0x00, 0x00, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00,
            0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x03, 0xAB, 0x00, 0x01};
  out.push_back({"RLE4", MakeBmp(d)});
  return out;
}

TEST(BmpToV2UC, SinglePlaneMatchesTheFourPlaneForm) {
  ScratchDir dir;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.Write("in.bmp", f.bytes);
    Planes p;
    ASSERT_TRUE(BmpToV2UC(path, p.IM, p.IR, p.IG, p.IB));
    EXPECT_EQ(GetW(p.IM), 5);
    EXPECT_EQ(GetH(p.IM), 3);
    const struct {
      int chan;
      const V2UC& plane;
    } rows[] = {{0, p.IB}, {1, p.IG}, {2, p.IR}, {3, p.IM}, {-1, p.IM}, {42, p.IM}};
    for (const auto& r : rows) {
      SCOPED_TRACE(r.chan);
      EXPECT_EQ(BmpToV2UC(path, r.chan), r.plane);
    }
  }
}

TEST(BmpToV2UC, ChannelSelectsRedGreenBlueOrGrey) {
  // One pixel stored as blue 10, green 20, red 30.
  BmpDescription d;
  d.data = {10, 20, 30, 0};
  ScratchDir dir;
  const std::string path = dir.Write("px.bmp", MakeBmp(d));
  // Channel 0 gives 30, the last of the three stored bytes, and channel 2 gives 10, the first.
  // Grey is (10 + 20 + 30) / 3 = 20.
  EXPECT_EQ(BmpToV2UC(path, 0), (V2UC{{30}}));
  EXPECT_EQ(BmpToV2UC(path, 1), (V2UC{{20}}));
  EXPECT_EQ(BmpToV2UC(path, 2), (V2UC{{10}}));
  EXPECT_EQ(BmpToV2UC(path, 3), (V2UC{{20}}));
}

TEST(BmpToV2UC, LargeBottomUpFileReadInManyChunks) {
  // 700 x 600 24-bit rows span several read chunks; compare with a slow
  // reference over the file bytes.
  const int w = 700, h = 600;
  BmpDescription d;
  d.width = w;
  d.height = h;
  // Row bytes rounded up to a multiple of 4; at 700 pixels, 2100 is already aligned.
  const int stride = (3 * w + 3) / 4 * 4;
  d.data.resize(static_cast<std::size_t>(stride) * h);
  for (std::size_t i = 0; i < d.data.size(); ++i)
    d.data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  ScratchDir dir;
  const std::string path = dir.Write("big.bmp", MakeBmp(d));
  const V2UC grey = BmpToV2UC(path, 3);
  ASSERT_EQ(GetH(grey), h);
  ASSERT_EQ(GetW(grey), w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // File rows are bottom-up, so image row y comes from data row h - 1 - y.
      const std::uint8_t* p = &d.data[static_cast<std::size_t>(h - 1 - y) * stride + 3 * x];
      ASSERT_EQ(grey[y][x], (p[0] + p[1] + p[2]) / 3) << x << "," << y;
    }
}

// The grey row of 24-bit pixels goes 16 pixels at a time with a remainder
// byte by byte: every width up to three blocks and a bit, pixels whose sums
// sit at and around each multiple of 3 and at the extremes 0 and 765, read
// from a file and from memory, against the integer mean.
TEST(BmpToV2UC, GreyIsTheIntegerMeanAtEveryWidth) {
  // The pattern sums are 765, 0, 764, 1, 2, 3, 637, 763 and 256: the extremes and values around
  // multiples of 3.
  const std::uint8_t pattern[][3] = {{255, 255, 255}, {0, 0, 0},       {255, 255, 254},
                                     {1, 0, 0},       {2, 0, 0},       {1, 1, 1},
                                     {128, 127, 255}, {254, 254, 255}, {0, 255, 1}};
  ScratchDir dir;
  // Widths 1..52 cover zero to three full 16-pixel blocks, each followed by every remainder.
  for (int w = 1; w <= 52; ++w) {
    SCOPED_TRACE(w);
    const int h = 2;
    BmpDescription d;
    d.width = w;
    d.height = h;
    const int stride = (3 * w + 3) / 4 * 4;
    d.data.assign(static_cast<std::size_t>(stride) * h, 0xEE);  // padding never read
    // A linear congruential sequence seeded by the width replaces a pixel with its own bytes
    // whenever the sequence's top bit is set.
    unsigned k = static_cast<unsigned>(w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, k = k * 1103515245u + 12345u)
        for (int c = 0; c < 3; ++c) {
          std::uint8_t v = pattern[(x + y) % std::size(pattern)][c];
          if (k >> 31) v = static_cast<std::uint8_t>(k >> (8 + 8 * c));
          d.data[static_cast<std::size_t>(y) * stride + 3 * x + c] = v;
        }
    const Bytes bytes = MakeBmp(d);
    const V2UC from_file = BmpToV2UC(dir.Write("w.bmp", bytes), 3);
    // The same file bytes are decoded from memory; `DecodeGreyPlane` fills a row-major W * H
    // vector.
    platform::ByteSource memory = platform::ByteSource::FromMemory(bytes.data(), bytes.size());
    std::vector<unsigned char> from_memory;
    int W = 0, H = 0;
    ASSERT_TRUE(DecodeGreyPlane(memory, from_memory, W, H));
    ASSERT_EQ(GetW(from_file), w);
    ASSERT_EQ(GetH(from_file), h);
    ASSERT_EQ(W, w);
    ASSERT_EQ(H, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &d.data[static_cast<std::size_t>(h - 1 - y) * stride + 3 * x];
        const int want = (p[0] + p[1] + p[2]) / 3;
        ASSERT_EQ(from_file[y][x], want) << x << "," << y;
        ASSERT_EQ(from_memory[static_cast<std::size_t>(y) * w + x], want) << x << "," << y;
      }
  }
}

TEST(BmpToV2UC, FilesThatCannotBeDecodedGiveNothing) {
  ScratchDir dir;
  BmpDescription d;
  d.width = 4;
  d.height = 4;
  d.data = Bytes(20, 1);  // 48 bytes needed
  const std::string fifo = dir.File("fifo");
  // A named pipe that nothing writes to; the test expects it to be refused like a device or a
  // folder.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir.File("missing.bmp")},
      {"empty path", ""},
      {"folder", dir.File("")},
      {"FIFO", fifo},
      {"device", "/dev/zero"},
      {"empty file", dir.Write("empty.bmp", {})},
      {"text", dir.Write("a.bmp", Bytes{'h', 'e', 'l', 'l', 'o'})},
      {"truncated", dir.Write("t.bmp", MakeBmp(d))},
      {"PNG signature", dir.Write("p.png", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gives an empty optional, an empty single plane, and a false four-plane call that
    // leaves IM at 7 and IR empty.
    EXPECT_FALSE(GetBitmap(c.path));
    EXPECT_TRUE(BmpToV2UC(c.path, 3).empty());
    Planes p;
    p.IM = {{7}};
    EXPECT_FALSE(BmpToV2UC(c.path, p.IM, p.IR, p.IG, p.IB));
    EXPECT_EQ(p.IM, (V2UC{{7}}));  // untouched
    EXPECT_TRUE(p.IR.empty());
  }
}

using strialis::testing::MakeGif;
using strialis::testing::MakeJpeg;
using strialis::testing::MakePng;

using UCModel = F2DTModel<unsigned char>;

Bytes Flat(const UCModel& m) {
  return Bytes(m.DT, m.DT + static_cast<std::size_t>(m.W) * m.H);
}

// One small file of every format, with the layout it decodes to.
struct FormatFile {
  const char* name;
  Bytes bytes;
  PixelFormat format;
};

// The order of the entries matters: index 6 is the two-page TIFF and index 7 is the 16-bit grey
// TIFF, which later tests pick by position.
std::vector<FormatFile> FormatFiles(const ScratchDir& dir) {
  std::vector<FormatFile> out;
  strialis::testing::PngDescription png;
  png.width = 7;
  png.height = 5;
  for (int y = 0; y < 5; ++y) {
    Bytes row;
    // 21 bytes per row are 7 pixels of three samples.
    for (int i = 0; i < 21; ++i) row.push_back(static_cast<std::uint8_t>(9 * i + 31 * y));
    png.rows.push_back(row);
  }
  out.push_back({"PNG RGB", MakePng(png), PixelFormat::kRgb24});
  png.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  // Grey plus alpha is two bytes per pixel, 14 per row, and is expected to decode as ARGB32.
  for (auto& r : png.rows) r.resize(14);
  out.push_back({"PNG grey and alpha", MakePng(png), PixelFormat::kArgb32});
  png.color_type = PNG_COLOR_TYPE_PALETTE;
  png.palette = {{1, 2, 3}, {200, 0, 100}};
  for (auto& r : png.rows) {
    r.resize(7);
    // Masking with 1 keeps every index within the two-entry palette.
    for (auto& v : r) v &= 1;
  }
  out.push_back({"PNG palette", MakePng(png), PixelFormat::kIndexed8});

  strialis::testing::JpegDescription jpeg;
  jpeg.width = 9;
  jpeg.height = 6;
  for (int i = 0; i < 9 * 6 * 3; ++i) jpeg.pixels.push_back(static_cast<std::uint8_t>(i * 5));
  out.push_back({"JPEG colour", MakeJpeg(jpeg), PixelFormat::kRgb24});
  jpeg.components = 1;
  jpeg.in_space = JCS_GRAYSCALE;
  // A one-component JPEG needs one byte per pixel.
  jpeg.pixels.resize(9 * 6);
  out.push_back({"JPEG grey", MakeJpeg(jpeg), PixelFormat::kIndexed8});

  strialis::testing::GifDescription gif;
  gif.width = 6;
  gif.height = 4;
  gif.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  strialis::testing::GifFrame frame;
  frame.width = 6;
  frame.height = 4;
  for (int i = 0; i < 24; ++i) frame.pixels.push_back(static_cast<std::uint8_t>(i % 4));
  gif.frames = {frame};
  out.push_back({"GIF", MakeGif(gif), PixelFormat::kIndexed8});

  strialis::testing::TiffPage rgb;
  rgb.width = 5;
  rgb.height = 3;
  rgb.spp = 3;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.compression = COMPRESSION_LZW;
  for (int i = 0; i < 45; ++i) rgb.data.push_back(static_cast<std::uint8_t>(i * 3));
  strialis::testing::TiffPage grey16;
  grey16.width = 2;
  grey16.height = 2;
  grey16.bps = 16;
  // The test of 16-bit grey expects 0x10, 0x20, 0x30 and 0xFF: the second byte of each pair.
  grey16.data = {0, 0x10, 0, 0x20, 0, 0x30, 0xFF, 0xFF};
  const std::string tif = dir.File("pages.tif");
  strialis::testing::WriteTiffFile(tif, {rgb, grey16});
  out.push_back({"TIFF RGB, two pages", ReadAll(tif), PixelFormat::kRgb24});
  strialis::testing::WriteTiffFile(tif, {grey16});
  out.push_back({"TIFF grey 16-bit", ReadAll(tif), PixelFormat::kIndexed8});
  return out;
}

TEST(GetBitmap, OpensEveryFormatByContentWhateverTheExtension) {
  ScratchDir dir;
  for (const FormatFile& f : FormatFiles(dir)) {
    SCOPED_TRACE(f.name);
    // A `.bmp` name is given to every format, so only the content can decide how the file is
    // decoded.
    const std::string path = dir.Write("image.bmp", f.bytes);  // the extension lies
    const std::optional<Bitmap> b = GetBitmap(path);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), f.format);
  }
  // A TIFF of several pages gives page 0 (5 x 3 RGB), not page 1 (2 x 2 grey).
  const std::optional<Bitmap> first = GetBitmap(dir.Write("p.tif", FormatFiles(dir)[6].bytes));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Width(), 5);
  EXPECT_EQ(first->Height(), 3);
}

TEST(BmpToV2UC, SinglePlaneMatchesTheFourPlaneFormForEveryFormat) {
  ScratchDir dir;
  for (const FormatFile& f : FormatFiles(dir)) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.Write("in.img", f.bytes);
    Planes p;
    ASSERT_TRUE(BmpToV2UC(path, p.IM, p.IR, p.IG, p.IB));
    EXPECT_EQ(BmpToV2UC(path, 0), p.IB);
    EXPECT_EQ(BmpToV2UC(path, 1), p.IG);
    EXPECT_EQ(BmpToV2UC(path, 2), p.IR);
    EXPECT_EQ(BmpToV2UC(path, 3), p.IM);
  }
}

TEST(BmpToV2UC, SixteenBitTiffGreyKeepsTheHighByte) {
  ScratchDir dir;
  const std::string path = dir.Write("g.tif", FormatFiles(dir)[7].bytes);
  // Each 16-bit sample becomes one byte of the grey plane.
  EXPECT_EQ(BmpToV2UC(path, 3), (V2UC{{0x10, 0x20}, {0x30, 0xFF}}));
}

TEST(BmpToF2UC, ColourRuleDecidesBetweenMeanAndCopy) {
  struct Case {
    const char* name;
    Bitmap bmp;
    bool result;
    Bytes IM, IR;
  } cases[] = {
      {"all grey", MakeBitmap(PixelFormat::kRgb24, 2, {{5, 5, 5, 9, 9, 9}}), false, {5, 9}, {5, 9}},
      {"one coloured pixel",
       MakeBitmap(PixelFormat::kRgb24, 2, {{5, 5, 5, 9, 9, 12}}),
       true,
       {5, 10},
       {5, 9}},
      {"first and third differ only",
       MakeBitmap(PixelFormat::kRgb24, 1, {{9, 9, 3}}),
       true,
       {7},
       {9}},
      {"indexed copies its index",
       MakeBitmap(PixelFormat::kIndexed8, 2, {{7, 200}}),
       true,
       {7, 200},
       {7, 200}},
      {"premultiplied is split",
       MakeBitmap(PixelFormat::kPArgb32, 1, {{1, 2, 6, 255}}),
       true,
       {3},
       {1}},
      {"1-bit is not split",
       MakeBitmap(PixelFormat::kIndexed1, 2, {{0xC0}}),
       false,
       {0, 0},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UCModel IM, IR, IG, IB;
    EXPECT_EQ(BmpToF2UC(c.bmp, IM, IR, IG, IB), c.result);
    EXPECT_EQ(IM.W, c.bmp.Width());
    EXPECT_EQ(IM.H, c.bmp.Height());
    EXPECT_EQ(Flat(IM), c.IM);
    EXPECT_EQ(Flat(IR), c.IR);
    UCModel grey_only;
    // The grey-only overload returns the same result and the same grey plane.
    EXPECT_EQ(BmpToF2UC(c.bmp, grey_only), c.result);
    EXPECT_EQ(Flat(grey_only), c.IM);
  }
  UCModel IM;
  EXPECT_FALSE(BmpToF2UC(Bitmap(), IM));
}

TEST(BmpToF2UC, PathFormsFailOnMissingFilesAndThrowOnUndecodableOnes) {
  ScratchDir dir;
  BmpDescription d;
  d.width = 2;
  d.data = {10, 20, 30, 40, 50, 60, 0, 0};
  const std::string good = dir.Write("c.bmp", MakeBmp(d));
  UCModel IM, IR, IG, IB;
  EXPECT_TRUE(BmpToF2UC(good, IM, IR, IG, IB));
  // Grey is (10 + 20 + 30) / 3 = 20 and (40 + 50 + 60) / 3 = 50. IB takes the third stored byte of
  // each pixel.
  EXPECT_EQ(Flat(IM), (Bytes{20, 50}));
  EXPECT_EQ(Flat(IB), (Bytes{30, 60}));

  UCModel untouched(3, 3);
  untouched.DT[0] = 42;
  // A missing file returns false and leaves the model's size and data as they were.
  EXPECT_FALSE(BmpToF2UC(dir.File("missing.bmp"), untouched));
  EXPECT_EQ(untouched.W, 3);
  EXPECT_EQ(untouched.DT[0], 42);
  // A file that starts like a BMP but cannot be decoded throws `ImageDecodeError` instead of
  // returning false.
  EXPECT_THROW(BmpToF2UC(dir.Write("bad.bmp", Bytes{'B', 'M', 1}), untouched), ImageDecodeError);
}

TEST(BitmapToF2UC, ReportsColourFormatsAndLoadsIndexedOnesAsIndices) {
  ScratchDir dir;
  BmpDescription grey24;
  grey24.width = 2;
  grey24.data = {7, 7, 7, 9, 9, 9, 0, 0};
  BmpDescription indexed;
  indexed.width = 3;
  indexed.bpp = 8;
  indexed.palette = {{255, 0, 0}, {0, 255, 0}};
  indexed.data = {1, 0, 1, 0};
  BmpDescription one_bit;
  one_bit.width = 3;
  one_bit.bpp = 1;
  one_bit.palette = {{0, 0, 0}, {255, 255, 255}};
  one_bit.data = PackRows({{1, 0, 1}}, 1);
  struct Case {
    const char* name;
    BmpDescription d;
    bool isrgb;
    Bytes IM;
  } cases[] = {
      {"24-bit grey pixels still count as colour", grey24, true, {7, 9}},
      {"8-bit gives indices", indexed, false, {1, 0, 1}},
      {"1-bit black and white decodes through its palette", one_bit, true, {255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UCModel IM, IR, IG, IB;
    // Preset to the opposite of the expected value, so each call is seen to write it.
    bool isrgb = !c.isrgb;
    ASSERT_TRUE(BitmapToF2UC(dir.Write("b.bmp", MakeBmp(c.d)), IM, IR, IG, IB, isrgb));
    EXPECT_EQ(isrgb, c.isrgb);
    EXPECT_EQ(Flat(IM), c.IM);
    EXPECT_EQ(Flat(IG), c.IM);
  }
  UCModel IM(2, 2), IR, IG, IB;
  bool isrgb = true;
  EXPECT_FALSE(BitmapToF2UC(dir.File("none.bmp"), IM, IR, IG, IB, isrgb));
  // A failed load clears isrgb and leaves IM at its 2 x 2 size.
  EXPECT_FALSE(isrgb);
  EXPECT_EQ(IM.W, 2);
  isrgb = true;
  EXPECT_FALSE(BitmapToF2UC(dir.Write("bad.bmp", Bytes{'B', 'M'}), IM, IR, IG, IB, isrgb));
  EXPECT_FALSE(isrgb);
}

TEST(BmpToI, GreyBuffersOfTheBitmapSize) {
  struct Case {
    const char* name;
    Bitmap bmp;
    std::vector<int> grey;
  } cases[] = {
      {"24-bit mean",
       MakeBitmap(PixelFormat::kRgb24, 2, {{10, 20, 31, 0, 0, 3}, {255, 255, 255, 1, 2, 3}}),
       {20, 1, 255, 2}},
      {"32-bit mean", MakeBitmap(PixelFormat::kArgb32, 1, {{3, 6, 9, 0}}), {6}},
      {"indexed copies", MakeBitmap(PixelFormat::kIndexed8, 3, {{0, 128, 255}}), {0, 128, 255}},
      {"premultiplied is not handled", MakeBitmap(PixelFormat::kPArgb32, 1, {{3, 6, 9, 255}}), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = -1, h = -1;
    const std::unique_ptr<int[]> i = BmpToI(c.bmp, w, h);
    ASSERT_TRUE(i);
    EXPECT_EQ(w, c.bmp.Width());
    EXPECT_EQ(h, c.bmp.Height());
    EXPECT_EQ(std::vector<int>(i.get(), i.get() + w * h), c.grey);
    const std::unique_ptr<unsigned char[]> u = BmpToUC(c.bmp, w, h);
    // `BmpToUC` is expected to give the same grey values as bytes.
    EXPECT_EQ(std::vector<int>(u.get(), u.get() + w * h), c.grey);
  }
  ScratchDir dir;
  int w = 7, h = 7;
  // A missing file gives a null buffer and leaves w as it was.
  EXPECT_FALSE(BmpToI(dir.File("missing.bmp"), w, h));
  EXPECT_EQ(w, 7);
  BmpDescription d;
  d.data = {1, 2, 6, 0};
  const std::unique_ptr<int[]> i = BmpToI(dir.Write("one.bmp", MakeBmp(d)), w, h);
  ASSERT_TRUE(i);
  EXPECT_EQ(w, 1);
  // A 1 x 1 file with bytes 1, 2, 6 gives (1 + 2 + 6) / 3 = 3.
  EXPECT_EQ(i[0], 3);
}

}  // namespace
}  // namespace strialis
