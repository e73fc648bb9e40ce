#include "imagefiles/bitmap_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/bitmap_decoding.h"
#include "platform/bmp_codec.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "tests/platform/bmp_fixture.h"

namespace strialis {
namespace {

using platform::PixelFormat;
using strialis::testing::ReadAll;
using strialis::testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

V2UC Pattern(int w, int h, int seed) {
  V2UC g = CreateV2UC(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y][x] = static_cast<unsigned char>(seed + 7 * x + 13 * y);
  return g;
}

TEST(V2UCToBmp, PlanesGoToFirstSecondThirdByte) {
  const V2UC TR = {{1, 2}}, TG = {{3, 4}}, TB = {{5, 6}};
  const Bitmap b = V2UCToBmp(TR, TG, TB);
  EXPECT_EQ(b.Format(), PixelFormat::kRgb24);
  EXPECT_EQ(Bytes(b.Row(0), b.Row(0) + 6), (Bytes{1, 3, 5, 2, 4, 6}));

  ScratchDir dir;
  const std::string path = dir.File("two.bmp");
  ASSERT_TRUE(V2UCToBmp(TR, TG, TB, path));
  const Bytes f = ReadAll(path);
  ASSERT_EQ(f.size(), 54u + 8);
  EXPECT_EQ(platform::ReadLE32(f.data() + 10), 54u);
  // Blue, green, red of each pixel.
  EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{1, 3, 5, 2, 4, 6, 0, 0}));
}

TEST(V2UCToBmp, FileIsByteIdenticalToSavingTheInMemoryBitmap) {
  ScratchDir dir;
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {1, 9}, {4, 4}, {1000, 400}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const V2UC r = Pattern(w, h, 1), g = Pattern(w, h, 2), b = Pattern(w, h, 3);
    const std::string path = dir.File("s.bmp");
    ASSERT_TRUE(V2UCToBmp(r, g, b, path));
    EXPECT_EQ(ReadAll(path), platform::EncodeBmp(V2UCToBmp(r, g, b)));
    ASSERT_TRUE(V2UCToBmp(r, path));
    EXPECT_EQ(ReadAll(path), platform::EncodeBmp(V2UCToBmp(r)));
  }
}

TEST(V2UCToBmp, FileRoundTripsThroughTheDecoder) {
  ScratchDir dir;
  const V2UC r = Pattern(37, 11, 5), g = Pattern(37, 11, 90), b = Pattern(37, 11, 200);
  const std::string path = dir.File("rt.bmp");
  ASSERT_TRUE(V2UCToBmp(r, g, b, path));
  V2UC IM, IR, IG, IB;
  ASSERT_TRUE(BmpToV2UC(path, IM, IR, IG, IB));
  EXPECT_EQ(IR, r);
  EXPECT_EQ(IG, g);
  EXPECT_EQ(IB, b);

  ASSERT_TRUE(V2UCToBmp(r, path));
  EXPECT_EQ(BmpToV2UC(path, 3), r);
}

TEST(V2UCToBmp, PngExtensionStillWritesBmp) {
  ScratchDir dir;
  const std::string path = dir.File("preview.png");
  ASSERT_TRUE(V2UCToBmp(Pattern(2, 2, 0), path));
  const Bytes f = ReadAll(path);
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
}

TEST(V2UCToBmp, MismatchedOrEmptyPlanesGivePlaceholderOrFalseAndNoFile) {
  const V2UC ok = Pattern(3, 2, 0);
  V2UC short_rows = ok;
  short_rows.pop_back();
  V2UC narrow = ok;
  narrow[0].pop_back();
  V2UC ragged = ok;
  ragged[1].pop_back();  // first rows agree, a later one is shorter
  const V2UC empty;
  const V2UC no_columns = CreateV2UC(0, 2);
  const struct {
    const char* name;
    const V2UC &r, &g, &b;
  } cases[] = {
      {"TG one row shorter", ok, short_rows, ok},
      {"TB narrower", ok, ok, narrow},
      {"TR narrower", narrow, ok, ok},
      {"ragged later row", ok, ok, ragged},
      {"ragged TR", ragged, ragged, ragged},
      {"no rows", empty, empty, empty},
      {"no columns", no_columns, no_columns, no_columns},
  };
  ScratchDir dir;
  const std::string existing = dir.Write("old.bmp", Bytes{1, 2, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = V2UCToBmp(c.r, c.g, c.b);
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_EQ(b.Format(), PixelFormat::kRgb24);
    const std::string path = dir.File("new.bmp");
    EXPECT_FALSE(V2UCToBmp(c.r, c.g, c.b, path));
    EXPECT_FALSE(platform::PathExists(path));
    EXPECT_FALSE(V2UCToBmp(c.r, c.g, c.b, existing));
    EXPECT_EQ(ReadAll(existing), (Bytes{1, 2, 3}));
  }
  EXPECT_FALSE(V2UCToBmp(ragged, dir.File("grey.bmp")));
  EXPECT_EQ(V2UCToBmp(empty).Width(), 1);
}

TEST(V2UCToBmp, UnwritablePathsGiveFalse) {
  ScratchDir dir;
  const V2UC g = Pattern(2, 2, 0);
  EXPECT_FALSE(V2UCToBmp(g, dir.File("missing-folder/a.bmp")));
  EXPECT_FALSE(V2UCToBmp(g, dir.File("")));
  EXPECT_FALSE(V2UCToBmp(g, ""));
}

TEST(V2UCToBmp, ReplacesAnExistingFile) {
  ScratchDir dir;
  const std::string path = dir.Write("x.bmp", Bytes(5000, 0xAB));
  ASSERT_TRUE(V2UCToBmp(Pattern(2, 1, 0), path));
  EXPECT_EQ(ReadAll(path).size(), 54u + 8);
}

}  // namespace
}  // namespace strialis
