/*
 * Tests the encoders that turn byte planes, held either as nested-vector V2UC grids or as flat
 * F2DTModel buffers, into in-memory bitmaps and BMP, PNG or TIFF files. The checks cover byte
 * layout, byte-for-byte agreement between each file writer and encoding its in-memory bitmap,
 * round trips through the decoders, and failure handling. Pattern and Model build planes from a
 * seed so that each channel differs and a swapped channel shows up. ScratchDir gives each test its
 * own folder. Mismatched or empty planes must give a 1 x 1 placeholder bitmap in memory, and on
 * disk must give false and leave the target path as it was.
 */
#include "imagefiles/bitmap_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/bitmap_decoding.h"
#include "codecs/bmp_codec.h"
#include "system/files.h"
#include "numerics/little_endian.h"
#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/scratch_dir.h"
#include "tests/codecs/image_fixtures.h"

namespace strialis {
namespace {

using platform::PixelFormat;
using strialis::testing::ReadAll;
using strialis::testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// Values wrap modulo 256 through the cast; for example, seed 1 at (x 2, y 1) gives 1 + 14 + 13 =
// 28.
V2UC Pattern(int w, int h, int seed) {
  V2UC g = CreateV2UC(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y][x] = static_cast<unsigned char>(seed + 7 * x + 13 * y);
  return g;
}

TEST(V2UCToBmp, PlanesGoToFirstSecondThirdByte) {
  // Each plane is one row of two pixels, and the in-memory row interleaves them per pixel in the
  // order TR, TG, TB, so pixel 0 is 1, 3, 5.
  const V2UC TR = {{1, 2}}, TG = {{3, 4}}, TB = {{5, 6}};
  const Bitmap b = V2UCToBmp(TR, TG, TB);
  EXPECT_EQ(b.Format(), PixelFormat::kRgb24);
  EXPECT_EQ(Bytes(b.Row(0), b.Row(0) + 6), (Bytes{1, 3, 5, 2, 4, 6}));

  ScratchDir dir;
  const std::string path = dir.File("two.bmp");
  ASSERT_TRUE(V2UCToBmp(TR, TG, TB, path));
  const Bytes f = ReadAll(path);
  // A 54-byte header plus 2 pixels of 3 bytes, with the 6 bytes padded to the 4-byte row boundary,
  // gives 8 pixel bytes.
  ASSERT_EQ(f.size(), 54u + 8);
  // The little-endian field at offset 10 is the pixel-data offset, which must point just past the
  // header.
  EXPECT_EQ(platform::ReadLE32(f.data() + 10), 54u);
  // Blue, green, red of each pixel.
  EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{1, 3, 5, 2, 4, 6, 0, 0}));
}

TEST(V2UCToBmp, FileIsByteIdenticalToSavingTheInMemoryBitmap) {
  ScratchDir dir;
  // The widths include 1 and 3, whose 3- and 9-byte rows need padding, and a large 1000 x 400
  // case.
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {1, 9}, {4, 4}, {1000, 400}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const V2UC r = Pattern(w, h, 1), g = Pattern(w, h, 2), b = Pattern(w, h, 3);
    // The same path is reused on every pass, so each write must replace the previous size's file.
    const std::string path = dir.File("s.bmp");
    ASSERT_TRUE(V2UCToBmp(r, g, b, path));
    // The file writer must produce exactly what EncodeBmp gives for the in-memory bitmap; the
    // one-plane form is checked the same way below.
    EXPECT_EQ(ReadAll(path), platform::EncodeBmp(V2UCToBmp(r, g, b)));
    ASSERT_TRUE(V2UCToBmp(r, path));
    EXPECT_EQ(ReadAll(path), platform::EncodeBmp(V2UCToBmp(r)));
  }
}

// A width of 37 makes each row 111 bytes, padded to 112, so the decoder has to skip one byte per
// row.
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
  // The one-plane file, read through the single-plane reader, must give the written plane back.
  EXPECT_EQ(BmpToV2UC(path, 3), r);
}

// The extension does not pick the format: a .png name still gets the BMP magic bytes.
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
  // Each case binds references to the planes, so no plane is copied per case.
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
  // A 3-byte file that every failed write must leave untouched.
  const std::string existing = dir.Write("old.bmp", Bytes{1, 2, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = V2UCToBmp(c.r, c.g, c.b);
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_EQ(b.Format(), PixelFormat::kRgb24);
    const std::string path = dir.File("new.bmp");
    // A refused write must not create the new path, and must not truncate an existing one.
    EXPECT_FALSE(V2UCToBmp(c.r, c.g, c.b, path));
    EXPECT_FALSE(platform::PathExists(path));
    EXPECT_FALSE(V2UCToBmp(c.r, c.g, c.b, existing));
    EXPECT_EQ(ReadAll(existing), (Bytes{1, 2, 3}));
  }
  // The one-plane writer refuses the ragged grid as well.
  EXPECT_FALSE(V2UCToBmp(ragged, dir.File("grey.bmp")));
  EXPECT_EQ(V2UCToBmp(empty).Width(), 1);
}

TEST(V2UCToBmp, UnwritablePathsGiveFalse) {
  ScratchDir dir;
  const V2UC g = Pattern(2, 2, 0);
  EXPECT_FALSE(V2UCToBmp(g, dir.File("missing-folder/a.bmp")));
  // A name with no file part under the folder, and an empty path, both give false.
  EXPECT_FALSE(V2UCToBmp(g, dir.File("")));
  EXPECT_FALSE(V2UCToBmp(g, ""));
}

TEST(V2UCToBmp, ReplacesAnExistingFile) {
  ScratchDir dir;
  const std::string path = dir.Write("x.bmp", Bytes(5000, 0xAB));
  ASSERT_TRUE(V2UCToBmp(Pattern(2, 1, 0), path));
  // The 5000-byte file shrinks to 62 bytes, so it is replaced rather than overwritten in place.
  EXPECT_EQ(ReadAll(path).size(), 54u + 8);
}

// A 1 x 1 24-bit bitmap whose bytes are all 100.
Bitmap MakeTestBitmap() {
  // Creation is assumed to succeed for a 1 x 1 bitmap and is dereferenced directly.
  Bitmap b = *Bitmap::Create(1, 1, PixelFormat::kRgb24);
  b.Row(0)[0] = b.Row(0)[1] = b.Row(0)[2] = 100;
  return b;
}

using UCModel = F2DTModel<unsigned char>;

// DT is row-major, with i = y * w + x, and each value is seed + 11 i modulo 256.
UCModel Model(int w, int h, int seed) {
  UCModel m(w, h);
  for (int i = 0; i < w * h; ++i) m.DT[i] = static_cast<unsigned char>(seed + 11 * i);
  return m;
}

Bytes Flat(const UCModel& m) {
  // The cast widens W before the multiply, so the element count is computed in size_t.
  return Bytes(m.DT, m.DT + static_cast<std::size_t>(m.W) * m.H);
}

// Each 4-byte pixel holds the TR, TG and TB values followed by alpha 255; with full alpha,
// premultiplying leaves the values unchanged.
TEST(F2UCToBmp, ThreePlanesGiveOpaquePremultipliedPixels) {
  const UCModel r = Model(3, 2, 1), g = Model(3, 2, 2), b = Model(3, 2, 3);
  const Bitmap bmp = F2UCToBmp(r, g, b);
  EXPECT_EQ(bmp.Format(), PixelFormat::kPArgb32);
  EXPECT_EQ(bmp.Width(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const unsigned char* p = bmp.Row(y) + 4 * x;
      EXPECT_EQ((Bytes{p[0], p[1], p[2], p[3]}),
                (Bytes{r.DT[3 * y + x], g.DT[3 * y + x], b.DT[3 * y + x], 255}));
    }
  // A plane that differs in width or in height gives the 1 x 1 kRgb24 placeholder.
  const UCModel wide = Model(4, 2, 0), tall = Model(3, 3, 0);
  for (const auto* other : {&wide, &tall}) {
    const Bitmap placeholder = F2UCToBmp(r, *other, b);
    EXPECT_EQ(placeholder.Width(), 1);
    EXPECT_EQ(placeholder.Height(), 1);
    EXPECT_EQ(placeholder.Format(), PixelFormat::kRgb24);
  }
  UCModel bad = Model(3, 2, 0);
  // A zero width on the planes also gives the placeholder.
  bad.W = 0;
  EXPECT_EQ(F2UCToBmp(bad, bad, bad).Width(), 1);
}

TEST(F2UCToBmp, OnePlaneGivesIndexedGrey) {
  const UCModel m = Model(3, 2, 150);
  const Bitmap bmp = F2UCToBmp(m);
  EXPECT_EQ(bmp.Format(), PixelFormat::kIndexed8);
  // Palette entry i is the grey (i, i, i, 255), so row bytes can be copied from the plane
  // unchanged.
  EXPECT_EQ(bmp.Colors()[200], (platform::Color{200, 200, 200, 255}));
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(Bytes(bmp.Row(y), bmp.Row(y) + 3), Bytes(m.DT + 3 * y, m.DT + 3 * y + 3));
  UCModel empty = Model(3, 2, 0);
  // Unlike the three-plane placeholder, the one-plane placeholder keeps the kIndexed8 format.
  empty.H = -1;
  const Bitmap placeholder = F2UCToBmp(empty);
  EXPECT_EQ(placeholder.Width(), 1);
  EXPECT_EQ(placeholder.Format(), PixelFormat::kIndexed8);
}

TEST(F2UCFiles, WrittenFilesRoundTripAndOpenWithTheLibraries) {
  ScratchDir dir;
  const UCModel r = Model(13, 7, 1), g = Model(13, 7, 90), b = Model(13, 7, 200);
  // Outside readers see TR as blue and TB as red.
  Bytes bgra;
  // Pixels are built in the order TR, TG, TB, 255, which is BGRA as outside readers see it (see
  // the comment above).
  for (int i = 0; i < 13 * 7; ++i) bgra.insert(bgra.end(), {r.DT[i], g.DT[i], b.DT[i], 255});

  const std::string png = dir.File("o.png");
  ASSERT_TRUE(F2UCToPng(r, g, b, png));
  int w = 0, h = 0;
  Bytes seen;
  ASSERT_TRUE(strialis::testing::ReadPngBgra(ReadAll(png), w, h, seen));
  EXPECT_EQ(seen, bgra);

  const std::string tif = dir.File("o.tif");
  ASSERT_TRUE(F2UCToTif(r, g, b, tif));
  std::uint32_t tw = 0, th = 0;
  Bytes rgba;
  ASSERT_TRUE(strialis::testing::ReadTiffRgba(tif, tw, th, rgba));
  // Swapping bytes 0 and 2 of each pixel turns the TIFF reader's RGBA into BGRA for the
  // comparison.
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  EXPECT_EQ(rgba, bgra);

  const std::string bmp = dir.File("o.bmp");
  ASSERT_TRUE(F2UCToBmp(r, g, b, bmp));
  for (const std::string& path : {png, tif, bmp}) {
    SCOPED_TRACE(path);
    UCModel IM, IR, IG, IB;
    bool isrgb = false;
    // Whatever the format, the generic reader must report colour and return the three planes
    // unchanged.
    ASSERT_TRUE(BitmapToF2UC(path, IM, IR, IG, IB, isrgb));
    EXPECT_TRUE(isrgb);
    EXPECT_EQ(Flat(IR), Flat(r));
    EXPECT_EQ(Flat(IG), Flat(g));
    EXPECT_EQ(Flat(IB), Flat(b));
  }

  const std::string grey = dir.File("grey.bmp");
  ASSERT_TRUE(F2UCToBmp(r, grey));
  const std::optional<Bitmap> back = GetBitmap(grey);
  ASSERT_TRUE(back);
  // A one-plane BMP is stored as indexed 8-bit, and BmpToF2UC reads it back as that single plane.
  EXPECT_EQ(back->Format(), PixelFormat::kIndexed8);
  UCModel IM;
  EXPECT_TRUE(BmpToF2UC(grey, IM));
  EXPECT_EQ(Flat(IM), Flat(r));
}

TEST(F2UCFiles, MismatchedPlanesWriteNothing) {
  ScratchDir dir;
  const UCModel r = Model(3, 2, 0), other = Model(2, 3, 0);
  UCModel empty = Model(3, 2, 0);
  empty.W = 0;
  const std::string keep = dir.Write("keep", Bytes{9});
  using Writer = bool (*)(const UCModel&, const UCModel&, const UCModel&, const std::string&);
  for (Writer write : {static_cast<Writer>(F2UCToBmp), static_cast<Writer>(F2UCToPng),
                       static_cast<Writer>(F2UCToTif)}) {
    // Nothing named x may appear, and the existing keep file must still hold its single byte
    // afterwards.
    EXPECT_FALSE(write(r, other, r, dir.File("x")));
    EXPECT_FALSE(write(empty, empty, empty, keep));
  }
  EXPECT_FALSE(F2UCToBmp(empty, keep));
  EXPECT_FALSE(platform::PathExists(dir.File("x")));
  EXPECT_EQ(ReadAll(keep), Bytes{9});
}

TEST(F2UCToBmpWithCompose, BlendsBytesWithThePlanes) {
  const UCModel p = Model(1, 1, 200);  // every plane 200
  struct Case {
    unsigned char compose;
    unsigned char expected;
  } cases[] = {{0, 100}, {255, 200}, {128, 150}, {1, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.compose));
    Bitmap bmp = MakeTestBitmap();
    const Bitmap out = F2UCToBmpWithCompose(bmp, p, p, p, c.compose);
    EXPECT_EQ(out.Format(), PixelFormat::kPArgb32);
    // The blend is written back into the bitmap passed in, and the returned copy is kPArgb32 with
    // the same value and alpha 255.
    EXPECT_EQ((Bytes{bmp.Row(0)[0], bmp.Row(0)[1], bmp.Row(0)[2]}),
              (Bytes{c.expected, c.expected, c.expected}));
    EXPECT_EQ((Bytes{out.Row(0)[0], out.Row(0)[3]}), (Bytes{c.expected, 255}));
  }
}

TEST(F2UCToBmpWithCompose, MismatchLeavesTheBitmapAlone) {
  const UCModel two = Model(2, 1, 0), one = Model(1, 1, 0);
  Bitmap bmp = MakeTestBitmap();
  // With mismatched planes, a 1 x 1 kRgb24 placeholder is returned and the input keeps its value
  // of 100.
  const Bitmap out = F2UCToBmpWithCompose(bmp, two, two, two, 128);
  EXPECT_EQ(out.Width(), 1);
  EXPECT_EQ(out.Format(), PixelFormat::kRgb24);
  EXPECT_EQ(bmp.Row(0)[0], 100);
  Bitmap argb = *Bitmap::Create(1, 1, PixelFormat::kArgb32);
  // A kArgb32 input is refused in the same way and left at zero.
  EXPECT_EQ(F2UCToBmpWithCompose(argb, one, one, one, 128).Format(), PixelFormat::kRgb24);
  EXPECT_EQ(argb.Row(0)[0], 0);
}

TEST(V2UCToUC, RowsOneAfterTheOtherAndBack) {
  const V2UC g = {{1, 2, 3}, {4, 5, 6}};
  // Rows are laid end to end into one owned buffer.
  const std::unique_ptr<unsigned char[]> flat = V2UCToUC(g);
  ASSERT_TRUE(flat);
  EXPECT_EQ(Bytes(flat.get(), flat.get() + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(UCToV2UC(flat.get(), 3, 2), g);
  // Any W x H with the same product reads back the same bytes; for example, 6 x 1 gives a single
  // row.
  EXPECT_EQ(UCToV2UC(flat.get(), 6, 1), (V2UC{{1, 2, 3, 4, 5, 6}}));

  // An empty grid, rows with no columns, or ragged rows give a null buffer instead of a partial
  // copy.
  EXPECT_FALSE(V2UCToUC(V2UC()));
  EXPECT_FALSE(V2UCToUC(V2UC{{}}));
  EXPECT_FALSE(V2UCToUC(V2UC{{1, 2}, {3}}));  // a short row is never read past
  // A zero or negative side, or a null buffer, gives an empty grid.
  EXPECT_TRUE(UCToV2UC(flat.get(), 0, 2).empty());
  EXPECT_TRUE(UCToV2UC(flat.get(), 3, 0).empty());
  EXPECT_TRUE(UCToV2UC(flat.get(), -3, 2).empty());
  EXPECT_TRUE(UCToV2UC(nullptr, 3, 2).empty());
}

TEST(GetBmpGrayScalePalette, SetsGreyAndReturnsTheSamePalette) {
  platform::Palette pal{};
  pal[7] = platform::Color{1, 2, 3, 0};
  // Every entry i is overwritten with (i, i, i, 255), replacing the earlier value at index 7, and
  // the same palette object is returned.
  platform::Palette& out = GetBmpGrayScalePalette(pal);
  EXPECT_EQ(&out, &pal);
  EXPECT_EQ(pal[7], (platform::Color{7, 7, 7, 255}));
  EXPECT_EQ(pal[255], (platform::Color{255, 255, 255, 255}));
}

}  // namespace
}  // namespace strialis
