/*
 * Checks Bitmap creation, row strides, size limits, format conversion and the grey palette helper.
 * Each test builds small bitmaps directly and reads their bytes back through Row, Scan0 and
 * Colors.
 */
#include "codecs/bitmap.h"

#include <gtest/gtest.h>

namespace strialis::platform {
namespace {

// Strides round each row's bytes up to a multiple of four. For example, 33 one-bit pixels need 5
// bytes and get 8, and 3 RGB pixels need 9 bytes and get 12.
TEST(Bitmap, CreateGivesZeroPixelsAndAlignedStrides) {
  struct Row {
    PixelFormat format;
    int width;
    int stride;
  } rows[] = {
      {PixelFormat::kIndexed1, 1, 4}, {PixelFormat::kIndexed1, 33, 8},
      {PixelFormat::kIndexed8, 5, 8}, {PixelFormat::kRgb24, 3, 12},
      {PixelFormat::kRgb24, 4, 12},   {PixelFormat::kRgb24, 1, 4},
      {PixelFormat::kRgb32, 3, 12},   {PixelFormat::kPArgb32, 7, 28},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.width);
    const std::optional<Bitmap> b = Bitmap::Create(r.width, 2, r.format);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->Width(), r.width);
    EXPECT_EQ(b->Height(), 2);
    EXPECT_EQ(b->Format(), r.format);
    EXPECT_EQ(b->Stride(), r.stride);
    // Rows follow one another at exactly one stride, and every byte of both rows, padding
    // included, starts at zero.
    EXPECT_EQ(b->Row(1), b->Scan0() + r.stride);
    for (int i = 0; i < 2 * r.stride; ++i) EXPECT_EQ(b->Scan0()[i], 0);
  }
}

TEST(Bitmap, CreateRefusesEmptyAndOversizedImages) {
  EXPECT_FALSE(Bitmap::Create(0, 5, PixelFormat::kRgb24));
  EXPECT_FALSE(Bitmap::Create(5, -1, PixelFormat::kRgb24));
  // Both calls ask for about 16384 rows, so a width of 16385 or of 70000 is enough to exceed the
  // limit.
  EXPECT_FALSE(Bitmap::Create(16385, 16384, PixelFormat::kIndexed8));
  EXPECT_FALSE(Bitmap::Create(70000, 1, PixelFormat::kIndexed8));
  const Bitmap empty;
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);
}

TEST(Convert, OneBitBecomesIndexBytesWithThePalette) {
  std::optional<Bitmap> b = Bitmap::Create(10, 1, PixelFormat::kIndexed1);
  ASSERT_TRUE(b);
  // Bits are read most significant first, so these two bytes give the ten indices 1,0,1,1,0,0,0,0
  // and then 0,1.
  b->Row(0)[0] = 0b10110000;
  b->Row(0)[1] = 0b01000000;
  b->Colors()[1] = Color{9, 8, 7, 255};
  const std::optional<Bitmap> c = Convert(*b, PixelFormat::kIndexed8);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Format(), PixelFormat::kIndexed8);
  const unsigned char expected[10] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(c->Row(0)[x], expected[x]) << x;
  EXPECT_EQ(c->Colors()[1], (Color{9, 8, 7, 255}));
}

TEST(Convert, RgbBecomesOpaquePremultipliedWithSameColours) {
  std::optional<Bitmap> b = Bitmap::Create(2, 2, PixelFormat::kRgb24);
  ASSERT_TRUE(b);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) b->Row(y)[i] = static_cast<unsigned char>(10 * y + i + 1);
  // Each 3-byte pixel keeps its byte order and gains a fourth byte of 255, so the premultiplied
  // result equals the straight colour.
  const std::optional<Bitmap> c = Convert(*b, PixelFormat::kPArgb32);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Format(), PixelFormat::kPArgb32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(c->Row(y)[4 * x + k], b->Row(y)[3 * x + k]);
      EXPECT_EQ(c->Row(y)[4 * x + 3], 255);
    }
}

TEST(Convert, UnsupportedPairsAndEmptyBitmapsGiveNone) {
  const std::optional<Bitmap> b = Bitmap::Create(2, 2, PixelFormat::kIndexed8);
  // Indexed8 to Rgb24 and any conversion of an empty bitmap give none, while converting to the
  // bitmap's own format succeeds.
  EXPECT_FALSE(Convert(*b, PixelFormat::kRgb24));
  EXPECT_FALSE(Convert(Bitmap(), PixelFormat::kRgb24));
  EXPECT_TRUE(Convert(*b, PixelFormat::kIndexed8));
}

TEST(SetGreyPalette, EveryEntryIsOpaqueGreyOfItsIndex) {
  Palette p{};
  SetGreyPalette(p);
  EXPECT_EQ(p[0], (Color{0, 0, 0, 255}));
  EXPECT_EQ(p[200], (Color{200, 200, 200, 255}));
  EXPECT_EQ(p[255], (Color{255, 255, 255, 255}));
}

}  // namespace
}  // namespace strialis::platform
