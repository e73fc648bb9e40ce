/*
 * Tests the GIF row decoder, DecodeGifRows, on files built with giflib through MakeGif, decoded by
 * DecodeWith and compared as tight index rows by Tight. Only the first frame is returned, as
 * kIndexed8 with its palette, placed on the logical screen over the background index. A frame that
 * reaches past the screen enlarges the result. Empty, truncated, imageless and oversized-screen
 * files must yield no bitmap.
 */
#include "codecs/gif_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/codecs/bitmap_helpers.h"
#include "tests/codecs/image_fixtures.h"

namespace strialis::platform {
namespace {

using strialis::testing::Bytes;
using strialis::testing::DecodeWith;
using strialis::testing::GifDescription;
using strialis::testing::GifFrame;
using strialis::testing::MakeGif;
using strialis::testing::Tight;

std::optional<Bitmap> Decode(const Bytes& b) {
  return DecodeWith(DecodeGifRows, b);
}

// Gives four distinct colours, so any index from 4 up lies outside the file's palette.
std::vector<GifColorType> Palette4() {
  return {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
}

// Fills the frame with indices cycling 1, 2, 3, so 0 never comes from the frame itself and marks
// the background wherever it appears.
GifFrame Frame(int left, int top, int w, int h, bool interlaced = false) {
  GifFrame f;
  f.left = left;
  f.top = top;
  f.width = w;
  f.height = h;
  f.interlaced = interlaced;
  for (int i = 0; i < w * h; ++i) f.pixels.push_back(static_cast<std::uint8_t>(1 + i % 3));
  return f;
}

// A height of 11 reaches all four interlace passes. Index 4 lies past the four-entry palette and
// must read as opaque black.
TEST(DecodeGif, FirstFrameAsIndicesWithItsPalette) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    GifDescription d;
    d.width = 5;
    d.height = 11;
    d.palette = Palette4();
    d.frames = {Frame(0, 0, 5, 11, interlaced)};
    const std::optional<Bitmap> b = Decode(MakeGif(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Format(), PixelFormat::kIndexed8);
    EXPECT_EQ(Tight(*b), d.frames[0].pixels);
    EXPECT_EQ(b->Colors()[1], (Color{40, 50, 60, 255}));
    EXPECT_EQ(b->Colors()[4], (Color{0, 0, 0, 255}));
  }
}

// The 2 x 2 frame at (1, 1) holds 1, 2, 3, 1, and every other cell takes background index 3. The
// decoded palette must be the frame's local one, with transparent index 2 at alpha 0.
TEST(DecodeGif, FrameSitsOnTheScreenOverTheBackground) {
  GifDescription d;
  d.width = 4;
  d.height = 3;
  d.background = 3;
  d.palette = Palette4();
  GifFrame f = Frame(1, 1, 2, 2);
  f.local_palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  f.transparent = 2;
  GifFrame second = Frame(0, 0, 4, 3);  // never read
  // A local palette here too: giflib's writer loses the previous frame's copy
  // when a frame has none.
  second.local_palette = f.local_palette;
  d.frames = {f, second};
  const std::optional<Bitmap> b = Decode(MakeGif(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(Tight(*b), (Bytes{3, 3, 3, 3, 3, 1, 2, 3, 3, 3, 1, 3}));
  EXPECT_EQ(b->Colors()[1], (Color{2, 2, 2, 255}));
  EXPECT_EQ(b->Colors()[2].alpha, 0);
}

// Bytes 6 and 8 are the low bytes of the screen width and height in the logical screen descriptor.
// The frame covers x = 1 to 3, so the result must be 4 wide. Column 0, outside the frame, holds
// background index 0.
TEST(DecodeGif, FramePastTheScreenWidensIt) {
  GifDescription d;
  d.width = 4;
  d.height = 2;
  d.palette = Palette4();
  d.frames = {Frame(1, 0, 3, 2)};
  Bytes file = MakeGif(d);
  file[6] = 2;  // the logical screen shrunk to 2 x 1 under the frame
  file[8] = 1;
  const std::optional<Bitmap> b = Decode(file);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Height(), 2);
  EXPECT_EQ(Tight(*b), (Bytes{0, 1, 2, 3, 0, 1, 2, 3}));
}

TEST(DecodeGif, DamagedOrHostileFilesFailCleanly) {
  GifDescription d;
  d.width = 64;
  d.height = 64;
  d.palette = Palette4();
  d.frames = {Frame(0, 0, 64, 64)};
  const Bytes good = MakeGif(d);
  ASSERT_TRUE(Decode(good));
  GifDescription none;
  none.width = 4;
  none.height = 4;
  none.palette = Palette4();
  Bytes huge = good;
  huge[6] = 0x00;  // screen 16384 x 16384
  huge[7] = 0x40;
  huge[8] = 0x00;
  huge[9] = 0x40;
  // Pairs a name for SCOPED_TRACE with the bytes fed to the decoder.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"signature only", {'G', 'I', 'F', '8', '9', 'a'}},
      {"no image before the trailer", MakeGif(none)},
      {"cut in the image data", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"ceiling-sized screen in a small file", huge},
  };
  // Every case must return no bitmap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(c.bytes));
  }
}

}  // namespace
}  // namespace strialis::platform
