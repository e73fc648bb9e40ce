/*
 * Tests the format-level image calls: sniffing a file's kind from its first bytes, encoding a
 * bitmap as BMP, PNG or TIFF and decoding it back, saving to disk, and staying quiet on damaged
 * input. Sample builds an 11 by 4 bitmap in a chosen pixel format, and Expected predicts the
 * colour bytes a decoder should return for it. The round-trip test compares Tight copies of each
 * decoded bitmap against that prediction for every encoding.
 */
#include "codecs/imaging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/codecs/bitmap_helpers.h"
#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/scratch_dir.h"
#include "tests/codecs/image_fixtures.h"

namespace strialis::platform {
namespace {

using strialis::testing::Bytes;
using strialis::testing::DecodeAny;
using strialis::testing::ReadAll;
using strialis::testing::ScratchDir;
using strialis::testing::Tight;

// A signature must be complete and exact: a four-byte PNG prefix, a GIF version other than 87a or
// 89a, plain text and an empty buffer all sniff as kUnknown.
TEST(SniffImageFormat, RecognisesEachSignature) {
  struct Row {
    const char* name;
    Bytes head;
    ImageFileFormat format;
  } rows[] = {
      {"BMP", {'B', 'M', 0, 0}, ImageFileFormat::kBmp},
      {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, ImageFileFormat::kPng},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, ImageFileFormat::kJpeg},
      {"GIF87a", {'G', 'I', 'F', '8', '7', 'a'}, ImageFileFormat::kGif},
      {"GIF89a", {'G', 'I', 'F', '8', '9', 'a'}, ImageFileFormat::kGif},
      {"TIFF little-endian", {'I', 'I', 42, 0}, ImageFileFormat::kTiff},
      {"TIFF big-endian", {'M', 'M', 0, 42}, ImageFileFormat::kTiff},
      {"BigTIFF", {'I', 'I', 43, 0}, ImageFileFormat::kTiff},
      {"PNG cut short", {0x89, 'P', 'N', 'G'}, ImageFileFormat::kUnknown},
      {"GIF of another version", {'G', 'I', 'F', '9', '9', 'a'}, ImageFileFormat::kUnknown},
      {"text", {'h', 'e', 'l', 'l', 'o'}, ImageFileFormat::kUnknown},
      {"nothing", {}, ImageFileFormat::kUnknown},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SniffImageFormat(r.head.data(), r.head.size()), r.format);
  }
}

Bitmap Sample(PixelFormat f, bool grey_palette, bool opaque) {
  Bitmap b = *Bitmap::Create(11, 4, f);
  // Only the bytes the pixels use are filled, rounded up to whole bytes: with 1 bit per pixel that
  // is (11 + 7) / 8 = 2.
  const int bytes = (11 * BitsPerPixel(f) + 7) / 8;
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < bytes; ++i) b.Row(y)[i] = static_cast<unsigned char>(19 * y + 23 * i + 2);
  // Opaque 32-bit samples get alpha 255 in every fourth byte, which is what lets the PNG and TIFF
  // columns below expect 24-bit output.
  if (opaque && BitsPerPixel(f) == 32)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x) b.Row(y)[4 * x + 3] = 255;
  if (grey_palette) {
    SetGreyPalette(b.Colors());
  } else {
    // A ramp that differs from the grey palette, so the "colour indexed" case carries a palette
    // that must survive the round trip.
    for (int i = 0; i < 256; ++i)
      b.Colors()[i] =
          Color{static_cast<unsigned char>(255 - i), static_cast<unsigned char>(i), 40, 255};
  }
  return b;
}

// Colour bytes of each pixel (blue, green, red[, alpha]) as a reader should
// see them: indexed pixels through the palette unless the format keeps them.
Bytes Expected(const Bitmap& b, PixelFormat decoded) {
  if (decoded == b.Format()) return Tight(b);
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const unsigned char* r = b.Row(y);
      // Bit x sits in byte x / 8, most significant bit first: x = 9 reads bit 6 of byte 1.
      if (b.Format() == PixelFormat::kIndexed1) {
        const Color c = b.Colors()[(r[x / 8] >> (7 - x % 8)) & 1];
        out.insert(out.end(), {c.blue, c.green, c.red});
      } else {
        // In the cases below only 32-bit sources reach here, so each pixel is four bytes and the
        // fourth is kept only for a kArgb32 result.
        out.insert(out.end(), {r[4 * x], r[4 * x + 1], r[4 * x + 2]});
        if (decoded == PixelFormat::kArgb32) out.push_back(r[4 * x + 3]);
      }
    }
  return out;
}

// 1-bit always widens to kRgb24 and opaque 32-bit sources lose alpha in PNG and TIFF; BMP returns
// the opaque kPArgb32 source as kArgb32, whose bytes match because every alpha is 255.
TEST(EncodeImage, EveryFormatAndLayoutRoundTrips) {
  using F = PixelFormat;
  struct Case {
    const char* name;
    F format;
    bool grey_palette;
    bool opaque;
    F bmp, png, tiff;  // decoded layouts per encoding
  } cases[] = {
      {"grey indexed", F::kIndexed8, true, false, F::kIndexed8, F::kIndexed8, F::kIndexed8},
      {"colour indexed", F::kIndexed8, false, false, F::kIndexed8, F::kIndexed8, F::kIndexed8},
      {"1-bit", F::kIndexed1, false, false, F::kRgb24, F::kRgb24, F::kRgb24},
      {"24-bit", F::kRgb24, false, false, F::kRgb24, F::kRgb24, F::kRgb24},
      {"32-bit RGB", F::kRgb32, false, true, F::kRgb32, F::kRgb24, F::kRgb24},
      {"ARGB", F::kArgb32, false, false, F::kArgb32, F::kArgb32, F::kArgb32},
      {"opaque ARGB", F::kArgb32, false, true, F::kArgb32, F::kRgb24, F::kRgb24},
      {"opaque premultiplied", F::kPArgb32, false, true, F::kArgb32, F::kRgb24, F::kRgb24},
  };
  for (const Case& c : cases) {
    const Bitmap b = Sample(c.format, c.grey_palette, c.opaque);
    const std::pair<ImageFileFormat, F> encodings[] = {{ImageFileFormat::kBmp, c.bmp},
                                                       {ImageFileFormat::kPng, c.png},
                                                       {ImageFileFormat::kTiff, c.tiff}};
    for (const auto& [encoding, decoded] : encodings) {
      SCOPED_TRACE(::testing::Message() << c.name << " as " << static_cast<int>(encoding));
      const Bytes file = EncodeImage(b, encoding);
      ASSERT_FALSE(file.empty());
      const std::optional<Bitmap> back = DecodeAny(file);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->Format(), decoded);
      EXPECT_EQ(Tight(*back), Expected(b, decoded));
      // Index values alone say nothing about colour, so indexed results must also bring back the
      // palette unchanged.
      if (decoded == F::kIndexed8) {
        EXPECT_EQ(back->Colors(), b.Colors());
      }
    }
  }
}

TEST(SaveImage, WritesTheEncodingAndRefusesWhatItCannotWrite) {
  ScratchDir dir;
  const Bitmap b = Sample(PixelFormat::kRgb24, false, true);
  const std::string path = dir.File("x.img");
  for (ImageFileFormat f : {ImageFileFormat::kBmp, ImageFileFormat::kPng, ImageFileFormat::kTiff}) {
    SCOPED_TRACE(static_cast<int>(f));
    ASSERT_TRUE(SaveImage(b, path, f));
    EXPECT_EQ(ReadAll(path), EncodeImage(b, f));
    const std::optional<Bitmap> back = DecodeImageFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(Tight(*back), Tight(b));
  }
  // An existing file that each of the following refusals must leave byte for byte as it was.
  const std::string keep = dir.Write("keep.png", {1, 2, 3});
  EXPECT_FALSE(SaveImage(Bitmap(), keep, ImageFileFormat::kPng));
  EXPECT_FALSE(SaveImage(b, keep, ImageFileFormat::kJpeg));
  EXPECT_FALSE(SaveImage(b, keep, ImageFileFormat::kGif));
  EXPECT_EQ(ReadAll(keep), (Bytes{1, 2, 3}));
  EXPECT_FALSE(SaveImage(b, dir.File("missing/x.png"), ImageFileFormat::kPng));
  EXPECT_TRUE(EncodeImage(Bitmap(), ImageFileFormat::kTiff).empty());
}

TEST(DecodeImage, DamagedFilesOfEveryFormatFailSilently) {
  const Bitmap b = Sample(PixelFormat::kRgb24, false, true);
  strialis::testing::JpegDescription jd;
  jd.pixels.assign(8 * 8 * 3, 100);
  strialis::testing::GifDescription gd;
  gd.width = gd.height = 8;
  gd.palette = {{0, 0, 0}, {255, 255, 255}};
  strialis::testing::GifFrame frame;
  frame.width = frame.height = 8;
  frame.pixels.assign(64, 1);
  gd.frames = {frame};
  const Bytes files[] = {EncodeImage(b, ImageFileFormat::kBmp),
                         EncodeImage(b, ImageFileFormat::kPng),
                         EncodeImage(b, ImageFileFormat::kTiff), strialis::testing::MakeJpeg(jd),
                         strialis::testing::MakeGif(gd)};
  for (const Bytes& f : files) {
    ASSERT_TRUE(DecodeAny(f));
    // Each file is cut to a third and to two thirds; the flipped copy keeps its first keep bytes
    // and XORs every seventh byte after them, so the damage starts past the cut point.
    for (std::size_t keep : {f.size() / 3, f.size() * 2 / 3}) {
      // The first byte tells which format failed.
      SCOPED_TRACE(::testing::Message() << static_cast<int>(f[0]) << " cut to " << keep);
      Bytes cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(keep));
      Bytes flipped = f;
      for (std::size_t i = keep; i < f.size(); i += 7) flipped[i] ^= 0xA5;
      ::testing::internal::CaptureStderr();
      ::testing::internal::CaptureStdout();
      // Both decodes run while stdout and stderr are captured, so any message a codec prints fails
      // the two checks below; a truncated file must always be refused.
      EXPECT_FALSE(DecodeAny(cut));
      DecodeAny(flipped);  // may or may not decode; must not crash or talk
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
  }
}

}  // namespace
}  // namespace strialis::platform
