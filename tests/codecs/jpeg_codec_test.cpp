/*
 * Tests DecodeJpegRows on files made by the MakeJpeg fixture, taking libjpeg's own output from
 * ReadJpeg as the reference pixels. It covers the grey and colour layouts in baseline and
 * progressive form, CMYK conversion, a limit on progressive scans, a missing end marker and
 * damaged or oversized headers. Decode wraps the row decoder through DecodeWith into a Bitmap,
 * while the hostile-file test drives DecodeJpegRows directly with a RowSink to see whether
 * decoding got past the header.
 */
#include "codecs/jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/codecs/bitmap_helpers.h"
#include "tests/codecs/image_fixtures.h"

namespace strialis::platform {
namespace {

using strialis::testing::Bytes;
using strialis::testing::DecodeWith;
using strialis::testing::JpegDescription;
using strialis::testing::MakeJpeg;
using strialis::testing::ReadJpeg;
using strialis::testing::Tight;

std::optional<Bitmap> Decode(const Bytes& b) {
  return DecodeWith(DecodeJpegRows, b);
}

// Interleaved samples row by row; for x = 1, y = 2, c = 1 the pattern gives 9 + 10 + 80 = 99.
JpegDescription Picture(int w, int h, int components, J_COLOR_SPACE space) {
  JpegDescription d;
  d.width = w;
  d.height = h;
  d.components = components;
  d.in_space = space;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        d.pixels.push_back(static_cast<std::uint8_t>((x * 9 + y * 5 + c * 80) % 256));
  return d;
}

TEST(DecodeJpeg, MatchesLibjpegInTheDocumentedLayouts) {
  struct Case {
    const char* name;
    JpegDescription d;
    PixelFormat format;
    J_COLOR_SPACE reference;
  } cases[] = {
      {"grey", Picture(21, 13, 1, JCS_GRAYSCALE), PixelFormat::kIndexed8, JCS_GRAYSCALE},
      {"colour", Picture(21, 13, 3, JCS_RGB), PixelFormat::kRgb24, JCS_EXT_BGR},
      {"one pixel", Picture(1, 1, 3, JCS_RGB), PixelFormat::kRgb24, JCS_EXT_BGR},
  };
  JpegDescription progressive = Picture(40, 33, 3, JCS_RGB);
  progressive.progressive = true;
  // Taken by reference because each case's progressive flag is set on its description before
  // encoding.
  for (Case& c : cases) {
    for (bool prog : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (prog ? " progressive" : ""));
      c.d.progressive = prog;
      const Bytes file = MakeJpeg(c.d);
      const std::optional<Bitmap> b = Decode(file);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Format(), c.format);
      EXPECT_EQ(b->Width(), c.d.width);
      EXPECT_EQ(b->Height(), c.d.height);
      // Colour output is compared with libjpeg decoding to BGR order, grey output with plain
      // greyscale.
      EXPECT_EQ(Tight(*b), ReadJpeg(file, c.reference));
      // Grey comes back as kIndexed8 with a grey palette, so entry 99 must be opaque grey 99.
      if (c.format == PixelFormat::kIndexed8) {
        EXPECT_EQ(b->Colors()[99], (Color{99, 99, 99, 255}));
      }
    }
  }
}

TEST(DecodeJpeg, CmykBecomesRgb) {
  // Plain libjpeg writes CMYK samples as given (no Adobe inversion marker).
  JpegDescription d = Picture(16, 8, 4, JCS_CMYK);
  const Bytes file = MakeJpeg(d);
  const std::optional<Bitmap> b = Decode(file);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Format(), PixelFormat::kRgb24);
  const Bytes cmyk = ReadJpeg(file, JCS_CMYK);
  static const char kAdobe[] = "Adobe";
  // With the Adobe marker the samples read back as already inverted; without it they are flipped
  // here before conversion.
  const bool inverted = std::search(file.begin(), file.end(), kAdobe, kAdobe + 5) != file.end();
  Bytes expected;
  for (std::size_t i = 0; i < cmyk.size(); i += 4) {
    int c = cmyk[i], m = cmyk[i + 1], y = cmyk[i + 2], k = cmyk[i + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Each pixel becomes blue, green, red from y, m, c scaled by k with truncating division; after
    // inversion, stored (0, 0, 0, 0) gives 255 * 255 / 255 = 255 in every channel.
    expected.insert(expected.end(),
                    {static_cast<std::uint8_t>(y * k / 255), static_cast<std::uint8_t>(m * k / 255),
                     static_cast<std::uint8_t>(c * k / 255)});
  }
  EXPECT_EQ(Tight(*b), expected);
}

TEST(DecodeJpeg, ScanCountIsLimited) {
  // One scan per coefficient is valid JPEG: 64 scans for grey pass, 190 for
  // three components exceed the limit.
  JpegDescription grey = Picture(16, 16, 1, JCS_GRAYSCALE);
  grey.progressive = true;
  grey.one_scan_per_coefficient = true;
  const Bytes grey_file = MakeJpeg(grey);
  const std::optional<Bitmap> g = Decode(grey_file);
  ASSERT_TRUE(g);
  EXPECT_EQ(Tight(*g), ReadJpeg(grey_file, JCS_GRAYSCALE));

  JpegDescription colour = Picture(16, 16, 3, JCS_RGB);
  colour.progressive = true;
  colour.one_scan_per_coefficient = true;
  const Bytes colour_file = MakeJpeg(colour);
  // libjpeg accepts the file, so the refusal below comes from the decoder's own scan limit.
  EXPECT_EQ(ReadJpeg(colour_file, JCS_RGB).size(), 16u * 16 * 3);  // libjpeg itself reads it
  EXPECT_FALSE(Decode(colour_file));
}

TEST(DecodeJpeg, MissingEndMarkerIsTolerated) {
  const Bytes file = MakeJpeg(Picture(24, 24, 3, JCS_RGB));
  // The encoder ends the file with the end-of-image marker; dropping those two bytes must still
  // give libjpeg's pixels for the whole file.
  ASSERT_EQ(file[file.size() - 1], 0xD9);
  const Bytes cut(file.begin(), file.end() - 2);
  const std::optional<Bitmap> b = Decode(cut);
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), ReadJpeg(file, JCS_EXT_BGR));
}

// Offset of the SOF0 or SOF2 marker's height field.
std::size_t SofSizeAt(const Bytes& f) {
  for (std::size_t i = 2; i + 9 < f.size(); ++i)
    if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC2)) return i + 5;
  return 0;
}

TEST(DecodeJpeg, DamagedOrHostileFilesFailCleanly) {
  JpegDescription d = Picture(64, 64, 3, JCS_RGB);
  const Bytes good = MakeJpeg(d);
  ASSERT_TRUE(Decode(good));
  Bytes huge = good;
  const std::size_t at = SofSizeAt(huge);
  ASSERT_NE(at, 0u);
  huge[at] = 0x40;  // 16384 x 16384 in a file of a few kilobytes
  huge[at + 1] = 0x00;
  huge[at + 2] = 0x40;
  huge[at + 3] = 0x00;
  struct Case {
    const char* name;
    Bytes bytes;
    // True where the sink's begin must never run, so the decoder must reject the file before
    // reporting image info; a half file may get past the header and fail later.
    bool refused_at_header;
  } cases[] = {
      {"empty", {}, true},
      {"markers only", {0xFF, 0xD8, 0xFF, 0xD9}, true},
      {"header without image data", Bytes(good.begin(), good.begin() + SofSizeAt(good) + 20), true},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), false},
      {"ceiling-sized header in a small file", huge, true},
      {"garbage after the start marker", {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool begun = false;
    RowSink sink;
    // Returning true lets decoding go on, so only the decoder's own checks stop it.
    sink.begin = [&](const ImageInfo&) { return begun = true; };
    sink.row = [](int, const unsigned char*) {};
    ByteSource s = ByteSource::FromMemory(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(DecodeJpegRows(s, sink));
    if (c.refused_at_header) {
      EXPECT_FALSE(begun);
    }
  }
}

}  // namespace
}  // namespace strialis::platform
