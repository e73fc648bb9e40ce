#include "imagefiles/bitmap_decoding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/bmp_fixture.h"

namespace strialis {
namespace {

using platform::PixelFormat;
using strialis::testing::BmpDescription;
using strialis::testing::MakeBmp;
using strialis::testing::PackRows;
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
  EXPECT_TRUE(BmpToV2UC(b, p.IM, p.IR, p.IG, p.IB));
  return p;
}

TEST(BmpToV2UC, SplitsBytesInMemoryOrderAndAveragesForGrey) {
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
  const V2UC expected = {{0, 7, 255}, {128, 1, 2}};
  EXPECT_EQ(p.IM, expected);
  EXPECT_EQ(p.IR, expected);
  EXPECT_EQ(p.IG, expected);
  EXPECT_EQ(p.IB, expected);
}

TEST(BmpToV2UC, UnhandledFormatsKeepOldPlanesAndAverageThem) {
  const Bitmap pargb = MakeBitmap(PixelFormat::kPArgb32, 2, {{9, 9, 9, 255, 9, 9, 9, 255}});
  Planes fresh = Split(pargb);
  EXPECT_EQ(fresh.IM, (V2UC{{0, 0}}));
  EXPECT_EQ(fresh.IR, (V2UC{{0, 0}}));

  // Old planes are resized (overlap kept, rest zero) and left as they were.
  Planes old;
  old.IR = {{3, 6, 9}};
  old.IG = {{3, 6, 9}};
  old.IB = {{6, 6, 9}};
  old.IM = {{100, 100, 100}};
  ASSERT_TRUE(BmpToV2UC(pargb, old.IM, old.IR, old.IG, old.IB));
  EXPECT_EQ(old.IR, (V2UC{{3, 6}}));
  EXPECT_EQ(old.IB, (V2UC{{6, 6}}));
  EXPECT_EQ(old.IM, (V2UC{{4, 6}}));

  const Bitmap one_bit = MakeBitmap(PixelFormat::kIndexed1, 8, {{0xFF}});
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
      const std::uint32_t b = 40 * x + y, g = 7 * x + 50 * y, r = 255 - 30 * x - y;
      rgb24[2 - y].insert(rgb24[2 - y].end(), {b, g, r});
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
      const std::uint8_t* p = &d.data[static_cast<std::size_t>(h - 1 - y) * stride + 3 * x];
      ASSERT_EQ(grey[y][x], (p[0] + p[1] + p[2]) / 3) << x << "," << y;
    }
}

TEST(BmpToV2UC, FilesThatCannotBeDecodedGiveNothing) {
  ScratchDir dir;
  BmpDescription d;
  d.width = 4;
  d.height = 4;
  d.data = Bytes(20, 1);  // 48 bytes needed
  const std::string fifo = dir.File("fifo");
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
    EXPECT_FALSE(GetBitmap(c.path));
    EXPECT_TRUE(BmpToV2UC(c.path, 3).empty());
    Planes p;
    p.IM = {{7}};
    EXPECT_FALSE(BmpToV2UC(c.path, p.IM, p.IR, p.IG, p.IB));
    EXPECT_EQ(p.IM, (V2UC{{7}}));  // untouched
    EXPECT_TRUE(p.IR.empty());
  }
}

}  // namespace
}  // namespace strialis
