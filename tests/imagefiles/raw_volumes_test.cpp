/*
 * Tests the raw volume writers and readers, the parsing of W-H-Z sizes from file names, and image
 * stacks kept as numbered BMP files, folders of BMP and TIFF files, or multi-page TIFF files. When
 * asked to, a writer names its file from the given path with -W-H-Z.raw added. RawType divides the
 * file length by W x H x Z, taken from the name or given explicitly, to get bytes per voxel, and
 * gives 0 when the sizes are unusable. The typed readers return an empty volume when that width is
 * not theirs. ScratchFolder gives each test its own folder, and its operator / joins names onto
 * it.
 */
#include "imagefiles/raw_volumes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "imagefiles/tiff_files.h"
#include "scratch_folder.h"

namespace strialis {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
using Bytes = std::vector<unsigned char>;

// A 4 x 3 x 2 volume whose voxel (x, y, z) is 100 z + 10 y + x.
V3UC Volume432() {
  // The voxels are indexed as v[z][y][x].
  V3UC v = CreateV3UC(4, 3, 2);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) v[z][y][x] = static_cast<unsigned char>(100 * z + 10 * y + x);
  return v;
}

TEST(RawVolumes, BytesRoundTripThroughANameThatCarriesTheSize) {
  ScratchFolder dir;
  // true puts the size in the name, and the plain vol.raw is never created.
  ASSERT_TRUE(V3UCToRaw(Volume432(), dir / "vol.raw", true));
  const std::string named = dir / "vol-4-3-2.raw";
  ASSERT_EQ(ReadBytes(named).size(), 24u);
  EXPECT_FALSE(std::filesystem::exists(dir / "vol.raw"));
  // The last byte is voxel (3, 2, 1) = 123, so x varies fastest and z slowest.
  EXPECT_EQ(ReadBytes(named)[23], 123);
  // 24 bytes for 24 voxels is one byte per voxel, which the 32-bit reader then refuses.
  EXPECT_EQ(RawType(named), 1);
  EXPECT_EQ(RawToV3UC(named), Volume432());
  EXPECT_EQ(RawToV3UC(named, 4, 3, 2), Volume432());
  EXPECT_TRUE(RawToV3UI(named).empty());

  // false writes to exactly the path given, with the same bytes.
  ASSERT_TRUE(V3UCToRaw(Volume432(), dir / "plain.bin", false));
  EXPECT_EQ(ReadBytes(dir / "plain.bin"), ReadBytes(named));
}

TEST(RawVolumes, WideVoxelsAreLittleEndian) {
  ScratchFolder dir;
  // Two slices of one row of two voxels give the name w-2-1-2.
  const V3UI wide = {{{1, 0x01020304u}}, {{0xFFFFFFFFu, 7}}};
  ASSERT_TRUE(V3UIToRaw(wide, dir / "w", true));
  const std::string named = dir / "w-2-1-2.raw";
  const Bytes bytes = ReadBytes(named);
  ASSERT_EQ(bytes.size(), 16u);
  // The second voxel, 0x01020304, is stored as 04 03 02 01.
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(RawType(named), 4);
  EXPECT_EQ(RawToV3UI(named), wide);
  EXPECT_TRUE(RawToV3UC(named).empty());

  ASSERT_TRUE(V3DToRaw(V3D{{{1.0, -2.5}}}, dir / "d.raw", true));
  const Bytes d = ReadBytes(dir / "d-2-1-1.raw");
  ASSERT_EQ(d.size(), 16u);
  // These bytes are 1.0 as a little-endian IEEE double, and 16 bytes over 2 voxels is 8 bytes per
  // voxel.
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(RawType(dir / "d-2-1-1.raw"), 8);
  EXPECT_TRUE(RawToV3UC(dir / "d-2-1-1.raw").empty());
  EXPECT_TRUE(RawToV3UI(dir / "d-2-1-1.raw").empty());
}

TEST(RawType, SizeAndNameRules) {
  ScratchFolder dir;
  struct Case {
    std::string name;
    std::size_t bytes;
    int type;
  } cases[] = {
      {"vol-4-3-2.raw", 24, 1},
      {"vol-4-3-2.raw", 48, 2},
      {"vol-4-3-2.raw", 96, 4},
      {"vol-4-3-2.raw", 30, 1},
      {"my-scan-4-3-2.raw", 24, 1},
      {"4-3-2.raw", 24, 0},
      {"vol-4-x-2.raw", 24, 0},
      {"vol-4-0-2.raw", 24, 0},
      {"vol-4-3-2.raw", 10, 0},
      {"v-99999-99999-99999.raw", 8, 0},
      {"v-2147483647-2147483647-2147483647.raw", 8, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    WriteBytes(path, Bytes(c.bytes, 1));
    EXPECT_EQ(RawType(path), c.type) << c.name << " " << c.bytes;
    std::filesystem::remove(path);
  }
  EXPECT_EQ(RawType(dir / "missing-1-1-1.raw"), 0);
  WriteBytes(dir / "x.raw", Bytes(24, 1));
  // Explicit sizes replace those from the name; a negative size, or 65536 cubed against 24 bytes,
  // gives 0.
  EXPECT_EQ(RawType(dir / "x.raw", 4, 3, 2), 1);
  EXPECT_EQ(RawType(dir / "x.raw", 4, -3, 2), 0);
  EXPECT_EQ(RawType(dir / "x.raw", 65536, 65536, 65536), 0);
}

TEST(RawSizeFromName, DigitFieldsAtTheEndOfTheFileNameOnly) {
  // A field past the int32 range reads as this ceiling rather than as the largest int.
  constexpr std::int64_t kPast = kRawNameFieldCeiling;
  struct Size {
    std::int64_t W, H, Z;
  };
  const struct {
    std::string path;
    std::optional<Size> size;
  } cases[] = {
      {"scan-256-128-64.raw", Size{256, 128, 64}},
      {"my-scan-4-3-2.RAW", Size{4, 3, 2}},
      {"v--4-3-2.raw", Size{4, 3, 2}},  // the volume's own name may hold dashes
      {"v-007-3-2.raw", Size{7, 3, 2}},
      {"v-4-3-2", Size{4, 3, 2}},  // no extension
      {"v1.5-4-3-2.bin", Size{4, 3, 2}},
      {"d-9-9-9.x/v-4-3-2.raw", Size{4, 3, 2}},
      {"d-9-9-9.x/vol.raw", std::nullopt},  // a folder's fields are not the file's
      {"v-0-3-2.raw", Size{0, 3, 2}},       // the readers judge the sizes
      {"4-3-2.raw", std::nullopt},
      {"v-4--3-2.raw", std::nullopt},
      {"v-4-3-2-.raw", std::nullopt},
      {"v-+4-3-2.raw", std::nullopt},
      {"v-1,024-3-2.raw", std::nullopt},  // no locale's digit groups in a name
      {"v-4 -3-2.raw", std::nullopt},
      {"v-4-3-1e1.raw", std::nullopt},
      {"v-2147483647-1-1.raw", Size{2147483647, 1, 1}},
      {"v-2147483648-1-1.raw", Size{kPast, 1, 1}},
      {"v-1-99999999999999999999999999999999-1.raw", Size{1, kPast, 1}},
  };
  for (const auto& c : cases) {
    const std::optional<RawNameSize> got = RawSizeFromName(c.path);
    ASSERT_EQ(got.has_value(), c.size.has_value()) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->W, c.size->W) << c.path;
    EXPECT_EQ(got->H, c.size->H) << c.path;
    EXPECT_EQ(got->Z, c.size->Z) << c.path;
  }
}

// A field past int32 is refused, not read as the largest int: a 2 GiB file
// named for a 2147483648-voxel row must not pass for a 2147483647-voxel one.
TEST(RawType, AFieldPastInt32IsRefusedNotClamped) {
  ScratchFolder dir;
  const std::string past = dir / "x-2147483648-1-1.raw";
  const std::string largest = dir / "x-2147483647-1-1.raw";
  WriteBytes(past, Bytes{});
  std::error_code sparse;
  // The error_code form lets a file system that cannot grow the file to 2^31 bytes skip the test
  // instead of throwing.
  std::filesystem::resize_file(past, std::uintmax_t{1} << 31, sparse);
  if (sparse) GTEST_SKIP() << "cannot make a 2 GiB sparse file here";
  EXPECT_EQ(RawType(past), 0);
  std::filesystem::rename(past, largest);
  // The same 2^31 bytes hold 2147483647 one-byte voxels, with one byte to spare.
  EXPECT_EQ(RawType(largest), 1);
}

TEST(RawVolumes, ExtraBytesAreIgnoredAndHugeNamesRefused) {
  ScratchFolder dir;
  Bytes bytes(30);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  WriteBytes(dir / "vol-4-3-2.raw", bytes);
  const V3UC v = RawToV3UC(dir / "vol-4-3-2.raw");
  ASSERT_EQ(GetZ(v), 2);
  // Only the first 24 of the 30 bytes are used: v[1][2][3] is byte 12 + 8 + 3 = 23.
  EXPECT_EQ(v[1][2][3], 23);
  // One byte per voxel claimed by the length, but past the pixel ceiling.
  WriteBytes(dir / "big-1-1-1.raw", Bytes(1, 0));
  // Explicit sizes override the 1-1-1 name, and 65536 x 65536 pixels per slice is over the limit.
  EXPECT_TRUE(RawToV3UC(dir / "big-1-1-1.raw", 65536, 65536, 1).empty());
}

TEST(RawToF3UC, ResizesFirstAndZeroFillsAShortFile) {
  ScratchFolder dir;
  WriteBytes(dir / "short.raw", Bytes{9, 8, 7});
  F3DTModel<unsigned char> I;
  ASSERT_TRUE(RawToF3UC(dir / "short.raw", 2, 2, 2, I));
  EXPECT_EQ(std::vector<std::int64_t>({I.W, I.H, I.Z}), std::vector<std::int64_t>({2, 2, 2}));
  EXPECT_EQ(Bytes(I.DT, I.DT + 8), (Bytes{9, 8, 7, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(RawToF3UC(dir / "missing.raw", 3, 1, 1, I));
  // The resize happens before the file is opened, so a missing file still leaves W at 3.
  EXPECT_EQ(I.W, 3);
  EXPECT_FALSE(RawToF3UC(dir / "short.raw", 65536, 65536, 65536, I));
}

TEST(RawWriters, RefuseEmptyOrRaggedVolumesAndReportWriteErrors) {
  ScratchFolder dir;
  EXPECT_FALSE(V3UCToRaw(V3UC(), dir / "e.raw", false));
  // Ragged rows, like an empty slice in the next line, are refused before any file is created,
  // which is why the folder stays empty.
  EXPECT_FALSE(V3UCToRaw(V3UC{{{1, 2}, {3}}}, dir / "r.raw", false));
  EXPECT_FALSE(V3UIToRaw(V3UI{{{1}}, {}}, dir / "p.raw", false));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A write that fails on a missing folder throws instead of returning false.
  EXPECT_THROW(V3UCToRaw(Volume432(), dir / "missing/x.raw", false), ImageWriteError);
}

TEST(ImageStacks, VolumesRoundTripThroughNumberedBmpFiles) {
  ScratchFolder dir;
  V3UC v = Volume432();
  // A third slice, copied from slice 0, is added.
  v.push_back(v[0]);
  // Only the folder of the given path is used; the files are the prefix plus a four-digit index.
  ASSERT_TRUE(V3UCToBmpList(v, dir / "anything.txt", "slice"));
  for (const char* name : {"slice0000.bmp", "slice0001.bmp", "slice0002.bmp"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_EQ(BmpListToV3UC(dir.path() + "/"), v);
  // Naming any file in the folder reads the whole folder.
  EXPECT_EQ(BmpListToV3UC(dir / "slice0001.bmp"), v);  // a file names its folder
}

TEST(ImageStacks, TakesBmpAndTifFilesInNameOrderOnly) {
  ScratchFolder dir;
  const V2UC a = {{1, 2}}, b = {{3, 4}}, c = {{5, 6}};
  ASSERT_TRUE(V2UCToBmp(b, dir / "b.bmp"));
  ASSERT_TRUE(V2UCToBmp(c, dir / "c.BMP"));  // case counts: skipped
  // Written as BMP, but skipped because of its .png name.
  ASSERT_TRUE(V2UCToBmp(c, dir / "d.png"));
  F2DTModel<unsigned char> t(2, 1);
  t.DT[0] = 1;
  t.DT[1] = 2;
  ASSERT_TRUE(F2UCToTif(t, dir / "a.tif"));
  testing::WriteText(dir / "notes.txt", "x");
  // Only a.tif and b.bmp are read, in name order, giving two one-row slices.
  EXPECT_EQ(BmpListToV3UC(dir.path() + "/"), (V3UC{a, b}));

  ASSERT_TRUE(V2UCToBmp(V2UC{{1, 2, 3}}, dir / "e.TIF"));  // another size
  // One file of another size, or an unreadable .bmp, makes the whole result empty.
  EXPECT_TRUE(BmpListToV3UC(dir.path() + "/").empty());
  std::filesystem::remove(dir / "e.TIF");
  testing::WriteText(dir / "f.bmp", "not an image");
  EXPECT_TRUE(BmpListToV3UC(dir.path() + "/").empty());

  ScratchFolder empty;
  EXPECT_TRUE(BmpListToV3UC(empty.path() + "/").empty());
  // An empty folder and a missing folder both give an empty volume.
  EXPECT_TRUE(BmpListToV3UC(empty / "missing/").empty());
}

TEST(ImageStacks, ThroughMultiPageTiffToo) {
  ScratchFolder dir;
  const V3UC v = Volume432();
  ASSERT_TRUE(V3UCToTiffMP(v, dir / "v.tif"));
  EXPECT_EQ(TiffMPToV3UC(dir / "v.tif"), v);
  // A volume read from the multi-page TIFF can be written straight to raw and read back unchanged.
  ASSERT_TRUE(V3UCToRaw(TiffMPToV3UC(dir / "v.tif"), dir / "v", true));
  EXPECT_EQ(RawToV3UC(dir / "v-4-3-2.raw"), v);
}

}  // namespace
}  // namespace strialis
