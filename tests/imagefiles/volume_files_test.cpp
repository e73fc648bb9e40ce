// Volume readers and writers against small files made here: RAW bytes laid
// out by hand, TIFF stacks and PNG slices made with libtiff and libpng, and
// the writers' output read back with libtiff and by parsing the VTK file.
#include "imagefiles/volume_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/raw_volumes.h"
#include "tests/imagefiles/tiff_test_support.h"
#include "tests/scratch_folder.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::MakeTiffPage;
using testing::ScratchFolder;
using testing::TiffPage;

// Samples as a RAW file stores them: little-endian, whatever the host.
template <typename T>
Bytes LittleEndian(const std::vector<T>& values) {
  // Emits each value's bytes lowest first. The value passes through a 32-bit integer, so T can be
  // at most four bytes wide.
  Bytes out;
  for (T v : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    for (std::size_t i = 0; i < sizeof v; ++i)
      out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

template <typename T>
std::vector<T> Ramp(std::size_t n, double start, double step) {
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<T>(start + step * static_cast<double>(i));
  return v;
}

// Every slice of a volume, in order, as samples of T; fails the test when a
// slice cannot be read.
template <typename T>
std::vector<T> ReadAll(VolumeSlices& v) {
  // A slice is Width * Height samples, and slice z is read into the buffer at slice * z, so the
  // result holds the volume in z order.
  const std::size_t slice = static_cast<std::size_t>(v.Width()) * v.Height();
  std::vector<T> out(slice * v.Depth());
  for (int z = 0; z < v.Depth(); ++z) {
    std::string error;
    // A slice that fails adds a non-fatal failure showing the reader's message, and the loop goes
    // on with the other slices.
    EXPECT_TRUE(v.ReadSlice(z, out.data() + slice * z, error)) << error;
  }
  return out;
}

std::unique_ptr<VolumeSlices> Open(const std::string& path, std::optional<RawVoxel> type,
                                   std::string& error) {
  // error is cleared first, so a message left from an earlier call cannot mask a success.
  error.clear();
  auto v = OpenVolume(path, type, error);
  // OpenVolume must pair a null result with a message, and a volume with no message.
  EXPECT_EQ(v == nullptr, !error.empty()) << error;
  return v;
}

// ---- RAW -------------------------------------------------------------------

TEST(RawVolume, RoundTripsEachTypeSliceBySlice) {
  ScratchFolder dir;
  // The name scan-4-3-2.raw gives width 4, height 3 and depth 2, which is 24 voxels.
  const std::size_t n = 4 * 3 * 2;
  struct Case {
    std::optional<RawVoxel> type;
    Bytes bytes;
    SampleType expected;
  };
  const std::vector<float> floats = Ramp<float>(n, -1.5, 0.37);
  // Words go up to 250 + 2731 * 23 = 63063, so they fit in 16 bits.
  const std::vector<std::uint16_t> words = Ramp<std::uint16_t>(n, 250, 2731);
  const std::vector<std::uint8_t> bytes = Ramp<std::uint8_t>(n, 3, 11);
  // Without a type the byte count picks it: 24 bytes mean one byte a voxel, 48 bytes two. The 96
  // bytes of floats need an explicit kF32, because four bytes a voxel are otherwise read as
  // unsigned 32-bit and refused.
  const Case cases[] = {
      {std::nullopt, bytes, SampleType::kU8},
      {std::nullopt, LittleEndian(words), SampleType::kU16},
      {RawVoxel::kF32, LittleEndian(floats), SampleType::kF32},
  };
  for (const Case& c : cases) {
    // Every case rewrites the same file.
    const std::string path = dir / "scan-4-3-2.raw";
    testing::WriteBytes(path, c.bytes);
    std::string error;
    auto v = Open(path, c.type, error);
    ASSERT_NE(v, nullptr) << error;
    EXPECT_EQ(v->Width(), 4);
    EXPECT_EQ(v->Height(), 3);
    EXPECT_EQ(v->Depth(), 2);
    ASSERT_EQ(v->Type(), c.expected);
    switch (c.expected) {
      case SampleType::kU8:
        EXPECT_EQ(ReadAll<std::uint8_t>(*v), bytes);
        break;
      case SampleType::kU16:
        EXPECT_EQ(ReadAll<std::uint16_t>(*v), words);
        break;
      case SampleType::kF32:
        EXPECT_EQ(ReadAll<float>(*v), floats);
        break;
    }
  }
}

TEST(RawVolume, TypeFollowsLengthUnlessOverridden) {
  ScratchFolder dir;
  const std::string path = dir / "Vol-2-2-3.RAW";  // extension in any case
  // 2 bytes a voxel, and 3 bytes of trailer that are ignored.
  Bytes body = Ramp<std::uint8_t>(2 * 12, 1, 1);
  // 27 bytes for 12 voxels is 2 bytes a voxel with 3 left over, so without a type the volume reads
  // as u16.
  body.insert(body.end(), {9, 9, 9});
  testing::WriteBytes(path, body);
  std::string error;
  auto inferred = Open(path, std::nullopt, error);
  ASSERT_NE(inferred, nullptr) << error;
  EXPECT_EQ(inferred->Type(), SampleType::kU16);
  // With kU8 the same file reads as three slices of 2 x 2 byte voxels.
  auto as_bytes = Open(path, RawVoxel::kU8, error);
  ASSERT_NE(as_bytes, nullptr) << error;
  EXPECT_EQ(as_bytes->Type(), SampleType::kU8);
  // The first twelve bytes, slice by slice: the override reads the same file
  // as four-voxel slices of bytes.
  EXPECT_EQ(ReadAll<std::uint8_t>(*as_bytes), Ramp<std::uint8_t>(12, 1, 1));
}

TEST(RawVolume, RefusesWithOneClearLine) {
  ScratchFolder dir;
  struct Case {
    std::string name;
    std::size_t bytes;
    std::optional<RawVoxel> type;
    std::string expected;
  };
  const std::string u32 =
      "unsigned 32-bit voxels are not supported; if the file holds float32 voxels, say "
      "--raw-type=f32";
  // Each case gives a name, a length, an optional type and text the message must contain. 96 bytes
  // for 24 voxels is four bytes a voxel. 47 bytes are one short of 24 u16 voxels. 72 and 200 bytes
  // give 3 and 8 bytes a voxel, rounded down. 99999999 cubed exceeds 2^64. Names with no word
  // before the sizes, a letter, an empty field or a plus sign are not read as sizes.
  const Case cases[] = {
      {"v-4-3-2.raw", 96, std::nullopt, u32},
      {"v-4-3-2.raw", 96, RawVoxel::kU32, u32},
      {"v-4-3-2.raw", 47, RawVoxel::kU16, "file is 47 bytes, a 4 x 3 x 2 u16 volume needs 48"},
      {"v-4-3-2.raw", 23, std::nullopt, "file is 23 bytes, a 4 x 3 x 2 u8 volume needs 24"},
      {"v-4-3-2.raw", 72, std::nullopt, "3 bytes a voxel"},
      {"v-4-3-2.raw", 200, std::nullopt, "8 bytes a voxel"},
      {"x-99999999-99999999-99999999.raw", 8, std::nullopt,
       "99999999 x 99999999 x 99999999 voxels overflow 64 bits"},
      {"x-999999999999999999999999-1-1.raw", 8, std::nullopt, "past the size limit"},
      {"x-65537-1-1.raw", 8, std::nullopt, "a 65537 x 1 slice is past the size limit"},
      {"x-16384-16385-1.raw", 8, std::nullopt, "past the size limit"},
      {"x-4096-4096-4097.raw", 8, std::nullopt, "past the volume limit"},
      {"x-1-1-2147483648.raw", 8, std::nullopt, "past the volume limit"},
      {"x-0-3-2.raw", 8, std::nullopt, "size of 0"},
      {"vol.raw", 8, std::nullopt, "cannot read the size from the name \"vol.raw\""},
      {"4-3-2.raw", 24, std::nullopt, "cannot read the size"},
      {"v-4-x-2.raw", 24, std::nullopt, "cannot read the size"},
      {"v-4--3-2.raw", 24, std::nullopt, "cannot read the size"},
      {"v-+4-3-2.raw", 24, std::nullopt, "cannot read the size"},
      {"v-4-3-2.dat", 24, std::nullopt,
       "not a volume (expected a .raw named NAME-W-H-Z.raw, a multi-page TIFF or a folder)"},
  };
  for (const Case& c : cases) {
    // Names the failing case in any failure below.
    SCOPED_TRACE(c.name + " " + std::to_string(c.bytes));
    const std::string path = dir / c.name;
    // The file is c.bytes bytes of value 7. Only its length matters here.
    testing::WriteBytes(path, Bytes(c.bytes, 7));
    std::string error;
    EXPECT_EQ(Open(path, c.type, error), nullptr);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // The message must fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Removed so the next case with the same name starts from its own length.
    std::filesystem::remove(path);
  }
  std::string error;
  EXPECT_EQ(Open(dir / "gone-2-2-2.raw", std::nullopt, error), nullptr);
  // A missing file gives exactly not found.
  EXPECT_EQ(error, "not found");
}

// The volume reader and RawType read sizes from names by one rule: a name
// one of them takes and the other refuses would make the batch tool and the
// Python module disagree about the same file.
TEST(RawVolume, TakesTheNamesRawTypeTakes) {
  ScratchFolder dir;
  // Names that vary in prefix, case, leading zeros, signs, decimal points, exponents, commas and
  // spaces. Each file is 24 bytes, so whenever the volume reader accepts a name, the voxels fit.
  const char* const names[] = {"v-4-3-2.raw",  "my-v-4-3-2.raw", "v--4-3-2.raw",  "v-04-3-2.raw",
                               "V-4-3-2.RAW",  "4-3-2.raw",      "v-4-x-2.raw",   "v-4--3-2.raw",
                               "v-+4-3-2.raw", "v-4-3-2.0.raw",  "v-4-3-2e0.raw", "v-4,0-3-2.raw",
                               "v-4-3-2 .raw", "v-4-3-0002.raw", "v-2-2-6.raw"};
  for (const char* name : names) {
    const std::string path = dir / name;
    testing::WriteBytes(path, Bytes(24, 7));
    std::string error;
    // RawType returning 1 counts as accepting the name, and the two must agree name by name.
    EXPECT_EQ(Open(path, std::nullopt, error) != nullptr, RawType(path) == 1) << name << error;
    std::filesystem::remove(path);
  }
}

TEST(RawVolume, FileThatShrinksFailsTheSliceItCannotFinish) {
  ScratchFolder dir;
  const std::string path = dir / "v-4-3-3.raw";
  // Three 4 x 3 slices of 12 bytes, 36 bytes in all.
  testing::WriteBytes(path, Ramp<std::uint8_t>(36, 0, 1));
  std::string error;
  auto v = Open(path, std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  std::vector<std::uint8_t> slice(12);
  ASSERT_TRUE(v->ReadSlice(0, slice.data(), error)) << error;
  std::filesystem::resize_file(path, 18);  // half of slice 1 left
  // Slice index 1 is reported as slice 2 of 3, counting from one.
  EXPECT_FALSE(v->ReadSlice(1, slice.data(), error));
  EXPECT_NE(error.find("ended inside slice 2 of 3"), std::string::npos) << error;
  EXPECT_NE(error.find("shrank"), std::string::npos) << error;
  // Index 3 is past the last slice, index 2, and fails as well.
  EXPECT_FALSE(v->ReadSlice(3, slice.data(), error));
}

// ---- TIFF stacks -----------------------------------------------------------

template <typename T>
TiffPage Page(std::uint32_t w, std::uint32_t h, const std::vector<T>& v, std::uint16_t spp = 1) {
  // Copies the samples as they lie in memory. Bits per sample follow sizeof(T), more than one
  // sample per pixel makes an RGB page, and float types are marked IEEE floating point.
  Bytes data(v.size() * sizeof(T));
  std::memcpy(data.data(), v.data(), data.size());
  const bool is_float = std::is_floating_point_v<T>;
  return MakeTiffPage(w, h, spp, 8 * sizeof(T), spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB,
                      std::move(data), is_float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
}

TEST(TiffStack, PagesAreSlicesAtTheirStoredDepth) {
  ScratchFolder dir;
  const std::vector<std::uint16_t> w0 = Ramp<std::uint16_t>(20, 40000, 7);
  const std::vector<std::uint16_t> w1 = Ramp<std::uint16_t>(20, 4095, -3);
  const std::vector<float> f0 = Ramp<float>(20, -2.25, 0.125);
  const std::vector<float> f1 = Ramp<float>(20, 1e6, -1e5);
  const std::string words = dir / "words.tif";
  // The upper-case .TIFF extension is read as well.
  const std::string floats = dir / "floats.TIFF";
  ASSERT_TRUE(testing::WriteTiffFile(words, {Page(5, 4, w0), Page(5, 4, w1)}));
  ASSERT_TRUE(testing::WriteTiffFile(floats, {Page(5, 4, f0), Page(5, 4, f1), Page(5, 4, f0)}));
  std::string error;
  auto v = Open(words, std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  EXPECT_EQ(v->Width(), 5);
  EXPECT_EQ(v->Height(), 4);
  EXPECT_EQ(v->Depth(), 2);
  ASSERT_EQ(v->Type(), SampleType::kU16);
  std::vector<std::uint16_t> want = w0;
  want.insert(want.end(), w1.begin(), w1.end());
  // The volume is page 0 followed by page 1, with samples kept at 16 bits.
  EXPECT_EQ(ReadAll<std::uint16_t>(*v), want);

  v = Open(floats, std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  EXPECT_EQ(v->Depth(), 3);
  ASSERT_EQ(v->Type(), SampleType::kF32);
  std::vector<float> fwant = f0;
  fwant.insert(fwant.end(), f1.begin(), f1.end());
  fwant.insert(fwant.end(), f0.begin(), f0.end());
  EXPECT_EQ(ReadAll<float>(*v), fwant);
}

TEST(TiffStack, ColourPagesBecomeGreyAsSinglePagesDo) {
  ScratchFolder dir;
  // Two 16-bit RGB pixels a page: the slice is the truncated mean.
  const std::vector<std::uint16_t> rgb = {1, 2, 4, 60000, 60001, 60003};
  const std::string path = dir / "rgb.tif";
  ASSERT_TRUE(testing::WriteTiffFile(path, {Page(2, 1, rgb, 3), Page(2, 1, rgb, 3)}));
  std::string error;
  auto v = Open(path, std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  ASSERT_EQ(v->Type(), SampleType::kU16);
  // (1 + 2 + 4) / 3 = 2 and (60000 + 60001 + 60003) / 3 = 60001, the same on both pages.
  EXPECT_EQ(ReadAll<std::uint16_t>(*v), (std::vector<std::uint16_t>{2, 60001, 2, 60001}));
}

TEST(TiffStack, NamesTheFirstPageThatDiffers) {
  ScratchFolder dir;
  const TiffPage w = Page(5, 4, Ramp<std::uint16_t>(20, 0, 1));
  const TiffPage wide = Page(6, 4, Ramp<std::uint16_t>(24, 0, 1));
  const TiffPage f = Page(5, 4, Ramp<float>(20, 0, 1));
  const TiffPage b = testing::GreyPage(5, 4, 0);
  struct Case {
    std::vector<TiffPage> pages;
    std::string expected;
  };
  // Pages count from 1, and the message compares the first page that differs in size or sample
  // type with page 1. In the first case that is page 3, ahead of the wider page 4.
  const Case cases[] = {
      {{w, w, f, wide}, "page 3 is 5x4 f32, page 1 is 5x4 u16"},
      {{w, wide, f}, "page 2 is 6x4 u16, page 1 is 5x4 u16"},
      {{b, b, b, w}, "page 4 is 5x4 u16, page 1 is 5x4 u8"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "mixed.tif";
    ASSERT_TRUE(testing::WriteTiffFile(path, c.pages));
    std::string error;
    EXPECT_EQ(Open(path, std::nullopt, error), nullptr);
    EXPECT_EQ(error, c.expected);
  }
}

TEST(TiffStack, RefusesWhatIsNoStackBeforeDecoding) {
  ScratchFolder dir;
  const std::string path = dir / "cut.tif";
  std::string error;
  testing::WriteBytes(path, Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
  EXPECT_EQ(Open(path, std::nullopt, error), nullptr);
  EXPECT_NE(error.find("not a readable TIFF"), std::string::npos) << error;
  // Pages that claim 1000 x 1000 pixels each in a file of a few hundred
  // bytes: refused from the headers, before any slice is decoded.
  Bytes pages = testing::OnePixelPages(3);
  // Walks the chain of directories from offset 8, where the first one is in this file. In each
  // directory it writes 1000 into the value fields of the first two entries, width and length,
  // then follows the link after the last entry. Only three bytes of the link are read, which is
  // enough for a file this small, and the walk stops at the link 0.
  for (std::size_t at = 8; at != 0 && at + 2 < pages.size();) {
    const std::size_t entries = pages[at] | (pages[at + 1] << 8);
    for (std::size_t e = 0; e < 2; ++e) testing::PutLE16(&pages[at + 2 + 12 * e + 8], 1000);
    const std::size_t link = at + 2 + 12 * entries;
    at = pages[link] | (pages[link + 1] << 8) | (pages[link + 2] << 16);
  }
  testing::WriteBytes(path, pages);
  EXPECT_EQ(Open(path, std::nullopt, error), nullptr);
  // The message gives the page count and the claimed size and type.
  EXPECT_NE(error.find("too small for 3 pages of 1000x1000 u8"), std::string::npos) << error;
  // The unaltered pages load, and each reads back its own level.
  testing::WriteBytes(path, testing::OnePixelPages(3));
  auto v = Open(path, std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  EXPECT_EQ(ReadAll<std::uint8_t>(*v),
            (std::vector<std::uint8_t>{testing::OnePixelPageLevel(0), testing::OnePixelPageLevel(1),
                                       testing::OnePixelPageLevel(2)}));
}

// ---- Folders ----------------------------------------------------------------

Bytes GreyPng(int w, int h, int base, int bit_depth = 8) {
  // Pixel (x, y) is base + x + w * y. At depth 16 the high byte goes first, since PNG stores
  // samples big-endian; at depth 8 only the low byte is kept.
  testing::PngDescription d;
  d.width = w;
  d.height = h;
  d.color_type = PNG_COLOR_TYPE_GRAY;
  d.bit_depth = bit_depth;
  for (int y = 0; y < h; ++y) {
    Bytes row;
    for (int x = 0; x < w; ++x) {
      const int v = base + x + w * y;
      if (bit_depth == 16) row.push_back(static_cast<std::uint8_t>(v >> 8));
      row.push_back(static_cast<std::uint8_t>(v));
    }
    d.rows.push_back(row);
  }
  return testing::MakePng(d);
}

TEST(FolderVolume, ImagesAreSlicesInByteOrderOfTheirNames) {
  ScratchFolder dir;
  testing::WriteBytes(dir / "b.png", GreyPng(3, 2, 200));
  testing::WriteBytes(dir / "a.png", GreyPng(3, 2, 100));
  testing::WriteBytes(dir / "C.PNG", GreyPng(3, 2, 10));  // 'C' sorts before 'a'
  // A text file, a .png.bak and a folder named sub.png are not taken as slices.
  testing::WriteText(dir / "notes.txt", "not a slice");
  testing::WriteText(dir / "a.png.bak", "not a slice either");
  std::filesystem::create_directory(dir / "sub.png");
  std::string error;
  auto v = Open(dir.path(), std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  EXPECT_EQ(v->Width(), 3);
  EXPECT_EQ(v->Height(), 2);
  EXPECT_EQ(v->Depth(), 3);
  ASSERT_EQ(v->Type(), SampleType::kU8);
  std::vector<std::uint8_t> want;
  // Expected slices in name order: C.PNG from 10, a.png from 100, b.png from 200, six samples
  // each.
  for (int base : {10, 100, 200})
    for (int i = 0; i < 6; ++i) want.push_back(static_cast<std::uint8_t>(base + i));
  EXPECT_EQ(ReadAll<std::uint8_t>(*v), want);
}

TEST(FolderVolume, SixteenBitImagesKeepTheirDepth) {
  ScratchFolder dir;
  testing::WriteBytes(dir / "z0.png", GreyPng(2, 2, 1000, 16));
  testing::WriteBytes(dir / "z1.png", GreyPng(2, 2, 60000, 16));
  std::string error;
  auto v = Open(dir.path(), std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  ASSERT_EQ(v->Type(), SampleType::kU16);
  // Both 16-bit slices keep values above 255, from 60000 upward.
  EXPECT_EQ(ReadAll<std::uint16_t>(*v),
            (std::vector<std::uint16_t>{1000, 1001, 1002, 1003, 60000, 60001, 60002, 60003}));
}

TEST(FolderVolume, RefusesWithTheFileThatDiffers) {
  struct Case {
    std::vector<std::pair<std::string, Bytes>> files;
    std::string expected;
  };
  // Each case lists files and the start of the message. A size or depth that differs from the
  // first slice names both files, unreadable bytes name their file, and a folder with no image
  // says so.
  const Case cases[] = {
      {{{"s1.png", GreyPng(3, 2, 0)}, {"s2.png", GreyPng(3, 2, 0)}, {"s3.png", GreyPng(4, 2, 0)}},
       "s3.png is 4x2 u8, s1.png (the first slice) is 3x2 u8"},
      {{{"s1.png", GreyPng(3, 2, 0)}, {"s2.png", GreyPng(3, 2, 0, 16)}},
       "s2.png is 3x2 u16, s1.png (the first slice) is 3x2 u8"},
      {{{"s1.png", GreyPng(3, 2, 0)}, {"s2.png", Bytes{1, 2, 3}}},
       "s2.png: not an image the toolkit reads"},
      {{{"readme.md", Bytes{'#'}}}, "the folder holds no image"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so one case's files do not reach the next.
    ScratchFolder dir;
    for (const auto& [name, bytes] : c.files) testing::WriteBytes(dir / name, bytes);
    std::string error;
    EXPECT_EQ(Open(dir.path(), std::nullopt, error), nullptr);
    // The message must begin with the expected text.
    EXPECT_EQ(error.find(c.expected), 0u) << error;
  }
}

TEST(FolderVolume, ASliceReplacedAfterOpeningFailsItsRead) {
  ScratchFolder dir;
  testing::WriteBytes(dir / "s1.png", GreyPng(3, 2, 0));
  testing::WriteBytes(dir / "s2.png", GreyPng(3, 2, 0));
  std::string error;
  auto v = Open(dir.path(), std::nullopt, error);
  ASSERT_NE(v, nullptr) << error;
  // s2.png becomes 5 x 2 after the volume was opened with 3 x 2 slices.
  testing::WriteBytes(dir / "s2.png", GreyPng(5, 2, 0));
  std::vector<std::uint8_t> slice(16);
  EXPECT_TRUE(v->ReadSlice(0, slice.data(), error)) << error;
  // Slice 1 fails when it is read, with both sizes named, while slice 0 still reads.
  EXPECT_FALSE(v->ReadSlice(1, slice.data(), error));
  EXPECT_EQ(error, "s2.png is now 5x2 u8, the volume 3x2 u8");
}

// ---- FloatStackWriter ---------------------------------------------------------

std::vector<double> SliceValues(int W, int H, int z) {
  // Slice z holds 0.1 * i - 1700 * z, so slice 3 is near -5100 and each slice differs from the
  // others.
  std::vector<double> v(static_cast<std::size_t>(W) * H);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1 * static_cast<double>(i) - z * 1.7e3;
  return v;
}

TEST(FloatStackWriter, WritesPagesImageJAndLibtiffReadBack) {
  // Runs once as a classic TIFF and once with BigTIFF forced by a threshold of 100.
  for (const bool force_bigtiff : {false, true}) {
    SCOPED_TRACE(force_bigtiff ? "BigTIFF" : "classic");
    ScratchFolder dir;
    const std::string path = dir / "map.tif";
    const int W = 5, H = 3, Z = 4;
    const double spacing[3] = {0.5, 0.25, 2.5};
    FloatStackWriter w;
    if (force_bigtiff) w.SetBigTiffAbove(100);
    ASSERT_TRUE(w.Open(path, W, H, Z, spacing));
    EXPECT_EQ(w.IsBigTiff(), force_bigtiff);
    for (int z = 0; z < Z; ++z) ASSERT_TRUE(w.WriteSlice(SliceValues(W, H, z).data()));
    ASSERT_TRUE(w.Close());

    const Bytes file = testing::ReadBytes(path);
    ASSERT_GE(file.size(), 4u);
    // The third byte of a TIFF is its version: 42 for classic, 43 for BigTIFF.
    EXPECT_EQ(file[2], force_bigtiff ? 43 : 42);
    const std::vector<testing::LibtiffPage> pages = testing::ReadWithLibtiff(path);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(Z));
    for (int z = 0; z < Z; ++z) {
      const testing::LibtiffPage& p = pages[static_cast<std::size_t>(z)];
      EXPECT_EQ(p.width, 5u);
      EXPECT_EQ(p.height, 3u);
      EXPECT_EQ(p.bps, 32);
      EXPECT_EQ(p.sample_format, SAMPLEFORMAT_IEEEFP);
      EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISBLACK);
      // The resolution is the reciprocal of the spacing: 1 / 0.5 = 2 and 1 / 0.25 = 4.
      EXPECT_FLOAT_EQ(p.xres, 2.0f);
      EXPECT_FLOAT_EQ(p.yres, 4.0f);
      std::vector<float> want;
      for (double d : SliceValues(W, H, z)) want.push_back(static_cast<float>(d));
      // Samples are stored as float, so each double is compared after the same conversion.
      EXPECT_EQ(testing::SamplesOf<float>(p.data), want);
    }
    // ImageJ's description on the first page only.
    const std::string text(file.begin(), file.end());
    // The ImageJ description carries the z spacing, 2.5, and gives the depth, 4, as both images
    // and slices.
    const std::string description =
        "ImageJ=1.11a\nimages=4\nslices=4\nhyperstack=true\nmode=grayscale\nunit=pixel\n"
        "spacing=2.5\nloop=false\n";
    EXPECT_NE(text.find(description), std::string::npos);
    // A second ImageJ= would mean the description was repeated on a later page.
    EXPECT_EQ(text.find("ImageJ=", text.find("ImageJ=") + 1), std::string::npos);

    // And the toolkit's own reader takes it back as a float volume.
    std::string error;
    // OpenVolume reads the file back as a float volume of 4 slices.
    auto v = OpenVolume(path, std::nullopt, error);
    ASSERT_NE(v, nullptr) << error;
    EXPECT_EQ(v->Type(), SampleType::kF32);
    EXPECT_EQ(v->Depth(), Z);
  }
}

TEST(FloatStackWriter, ReportsAMissingPageOrUnusableSettings) {
  ScratchFolder dir;
  const double spacing[3] = {1, 1, 1};
  FloatStackWriter w;
  // A 2 x 2 x 3 stack gets only two slices, so Close fails, and a second Close fails too.
  ASSERT_TRUE(w.Open(dir / "short.tif", 2, 2, 3, spacing));
  const std::vector<double> values(4, 1.0);
  EXPECT_TRUE(w.WriteSlice(values.data()));
  EXPECT_TRUE(w.WriteSlice(values.data()));
  EXPECT_FALSE(w.Close());
  EXPECT_FALSE(w.Close());
  FloatStackWriter extra;
  // A one-slice stack refuses a second slice and then fails Close.
  ASSERT_TRUE(extra.Open(dir / "one.tif", 2, 2, 1, spacing));
  EXPECT_TRUE(extra.WriteSlice(values.data()));
  EXPECT_FALSE(extra.WriteSlice(values.data()));
  EXPECT_FALSE(extra.Close());
  // Open fails with a zero or NaN spacing, a depth of 0, or a folder that does not exist.
  const double zero[3] = {1, 0, 1};
  const double nan[3] = {1, 1, std::nan("")};
  FloatStackWriter bad;
  EXPECT_FALSE(bad.Open(dir / "bad.tif", 2, 2, 2, zero));
  EXPECT_FALSE(bad.Open(dir / "bad.tif", 2, 2, 2, nan));
  EXPECT_FALSE(bad.Open(dir / "bad.tif", 2, 2, 0, spacing));
  EXPECT_FALSE(bad.Open(dir / "no-such-folder/bad.tif", 2, 2, 2, spacing));
}

// ---- VtiWriter -----------------------------------------------------------------

std::string Attribute(const std::string& text, std::size_t from, const std::string& name) {
  // Finds ' name="' at or after from and returns the text up to the next quote, or <missing>. The
  // value starts name.size() + 3 characters after the match, past the space, the equals sign and
  // the quote.
  const std::size_t at = text.find(" " + name + "=\"", from);
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + name.size() + 3;
  return text.substr(start, text.find('"', start) - start);
}

// Reads eight bytes as a little-endian unsigned integer, building it from the highest byte down.
std::uint64_t U64At(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Reads four little-endian bytes as the bits of a float.
float F32At(const Bytes& b, std::size_t at) {
  const std::uint32_t bits = static_cast<std::uint32_t>(b[at]) | (b[at + 1] << 8) |
                             (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST(VtiWriter, ArraysLandAtTheirOffsetsInAnyOrder) {
  ScratchFolder dir;
  const std::string path = dir / "field.vti";
  const int W = 3, H = 2, Z = 3;
  const double spacing[3] = {0.5, 1, 4};
  // A three-component array, a one-component one, and a name with < that must be escaped in the
  // XML.
  const std::vector<VtiWriter::Array> arrays = {{"vector", 3}, {"coherency", 1}, {"a<b", 1}};
  // Values for array a and slice z are 1000 * a + 100 * z + 0.5 * i over W * H * components
  // entries, so each value shows where it belongs.
  auto values = [&](int a, int z) {
    std::vector<double> v(static_cast<std::size_t>(W * H * arrays[a].components));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1000.0 * a + 100.0 * z + 0.5 * i;
    return v;
  };
  VtiWriter w;
  ASSERT_TRUE(w.Open(path, W, H, Z, spacing, arrays));
  // Backwards, arrays interleaved: each write goes to its own place.
  for (int z = Z - 1; z >= 0; --z)
    for (int a = 2; a >= 0; --a) ASSERT_TRUE(w.WriteSlice(a, z, values(a, z).data()));
  // Array 3 and slice Z are past the end and are refused.
  EXPECT_FALSE(w.WriteSlice(3, 0, values(0, 0).data()));
  EXPECT_FALSE(w.WriteSlice(0, Z, values(0, 0).data()));
  ASSERT_TRUE(w.Close());

  const Bytes file = testing::ReadBytes(path);
  const std::string text(file.begin(), file.end());
  // The raw appended data begins right after the '_' that follows this tag, and the offsets in the
  // header count from there.
  const std::size_t underscore = text.find("<AppendedData encoding=\"raw\">");
  ASSERT_NE(underscore, std::string::npos);
  const std::size_t base = text.find('_', underscore) + 1;
  const std::string header = text.substr(0, base);
  EXPECT_EQ(Attribute(header, 0, "type"), "ImageData");
  EXPECT_EQ(Attribute(header, 0, "byte_order"), "LittleEndian");
  EXPECT_EQ(Attribute(header, 0, "header_type"), "UInt64");
  // WholeExtent runs over 0..W-1, 0..H-1 and 0..Z-1.
  EXPECT_EQ(Attribute(header, 0, "WholeExtent"), "0 2 0 1 0 2");
  EXPECT_EQ(Attribute(header, 0, "Origin"), "0 0 0");
  EXPECT_EQ(Attribute(header, 0, "Spacing"), "0.5 1 4");
  // Scalars names the one-component array coherency, and Vectors names the three-component one.
  EXPECT_EQ(Attribute(header, 0, "Scalars"), "coherency");
  EXPECT_EQ(Attribute(header, 0, "Vectors"), "vector");
  std::size_t at = 0;
  std::uint64_t expected_offset = 0;
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    at = header.find("<DataArray", at + 1);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(Attribute(header, at, "type"), "Float32");
    // The name a<b is written escaped as a&lt;b.
    EXPECT_EQ(Attribute(header, at, "Name"), a == 2 ? "a&lt;b" : arrays[a].name);
    EXPECT_EQ(Attribute(header, at, "NumberOfComponents"), std::to_string(arrays[a].components));
    EXPECT_EQ(Attribute(header, at, "format"), "appended");
    const std::uint64_t offset = std::stoull(Attribute(header, at, "offset"));
    EXPECT_EQ(offset, expected_offset);
    const std::size_t count = static_cast<std::size_t>(W * H * Z * arrays[a].components);
    // Each block is an 8-byte byte count followed by its floats, slices in z order. The vector
    // block is 8 + 4 * 54 = 224 bytes and the coherency block 8 + 4 * 18 = 80, so a<b starts at
    // offset 304.
    ASSERT_LE(base + offset + 8 + 4 * count, file.size());
    EXPECT_EQ(U64At(file, base + offset), 4 * count);
    std::vector<float> got, want;
    for (std::size_t i = 0; i < count; ++i) got.push_back(F32At(file, base + offset + 8 + 4 * i));
    for (int z = 0; z < Z; ++z)
      for (double d : values(static_cast<int>(a), z)) want.push_back(static_cast<float>(d));
    EXPECT_EQ(got, want) << arrays[a].name;
    expected_offset += 8 + 4 * count;
  }
  // After the last block only the closing tags remain.
  EXPECT_EQ(text.substr(base + expected_offset), "\n  </AppendedData>\n</VTKFile>\n");
}

TEST(VtiWriter, CloseFailsWhileASliceIsMissing) {
  ScratchFolder dir;
  const double spacing[3] = {1, 1, 1};
  // Twelve values cover a 2 x 2 slice of three components, and the one-component array uses the
  // first four.
  const std::vector<double> values(2 * 2 * 3, 1.0);
  VtiWriter w;
  ASSERT_TRUE(w.Open(dir / "f.vti", 2, 2, 2, spacing, {{"vector", 3}, {"energy", 1}}));
  ASSERT_TRUE(w.WriteSlice(0, 0, values.data()));
  ASSERT_TRUE(w.WriteSlice(0, 1, values.data()));
  ASSERT_TRUE(w.WriteSlice(1, 1, values.data()));
  EXPECT_FALSE(w.Close());  // energy's slice 0 never came
  VtiWriter bad;
  // Open fails with no arrays, an unnamed array, a width of 0, or a folder that does not exist.
  EXPECT_FALSE(bad.Open(dir / "g.vti", 2, 2, 2, spacing, {}));
  EXPECT_FALSE(bad.Open(dir / "g.vti", 2, 2, 2, spacing, {{"", 1}}));
  EXPECT_FALSE(bad.Open(dir / "g.vti", 0, 2, 2, spacing, {{"s", 1}}));
  EXPECT_FALSE(bad.Open(dir / "none/g.vti", 2, 2, 2, spacing, {{"s", 1}}));
}

}  // namespace
}  // namespace strialis
