/*
 * Tests the FDA readers and writers by building file images byte by byte, writing them into a
 * scratch folder and checking the bytes written, the values loaded and what is refused. Every
 * image starts with little-endian int32 values: a format code, then one size per dimension, then
 * the body planes. A refused load either leaves the caller's containers as they were or, for the
 * byte vector reader, returns a single zero element. The numbered `_1` and `_2` variants are
 * checked against each other and against the unnumbered name. One test installs a write hook
 * through `fda_detail` and removes it again, recording in a global flag whether another process
 * saw the file locked.
 */
#include "fda/fda_variants.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "fda/fda_format.h"
#include "fda/fda_io.h"
#include "fda/fda_test_support.h"
#include "system/files.h"
#include "scratch_folder.h"
#include "second_process.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::Doubles;
using testing::Ints;
using testing::operator+;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
using UC2 = F2DTModel<unsigned char>;
using UC3 = F3DTModel<unsigned char>;

// Copies exactly W bytes from the buffer, so a refused load shows up as the single zero element
// the tests expect.
Bytes Contents(const FDTModel<unsigned char>& m) {
  return Bytes(m.DT, m.DT + m.W);
}

TEST(SaveFUC, WritesANewFileOnly) {
  ScratchFolder dir;
  FDTModel<unsigned char> v(3);
  v(0) = 7;
  v(1) = 8;
  v(2) = 9;
  // The first save creates the file: int32 code 100, int32 width 3, then the three element bytes.
  ASSERT_TRUE(SaveFUC(v, dir / "v.fda"));
  const Bytes expected = Ints({100, 3}) + Bytes{7, 8, 9};
  EXPECT_EQ(ReadBytes(dir / "v.fda"), expected);
  v(0) = 1;
  // Saving to a path that already exists is refused, and the file keeps 7, 8, 9 even though v(0)
  // has since been changed to 1.
  EXPECT_FALSE(SaveFUC(v, dir / "v.fda"));
  EXPECT_EQ(ReadBytes(dir / "v.fda"), expected);
  EXPECT_EQ(Contents(LoadFUC(dir / "v.fda")), (Bytes{7, 8, 9}));
}

TEST(LoadFUC, ReadsWidthFromTheHeaderWhateverTheCode) {
  ScratchFolder dir;
  // A 2D header read as 1D: W = 2, and the "body" is the first bytes of H.
  WriteBytes(dir / "img.fda", Ints({200, 2, 1}) + Bytes{5});
  EXPECT_EQ(Contents(LoadFUC(dir / "img.fda")), (Bytes{1, 0}));
  // A width of zero is accepted and gives W = 0, not the one-element failure result.
  WriteBytes(dir / "zero.fda", Ints({100, 0}));
  EXPECT_EQ(LoadFUC(dir / "zero.fda").W, 0);
}

TEST(LoadFUC, GivesOneZeroElementOnAnyFailure) {
  const struct {
    const char* name;
    Bytes file;
  } rows[] = {
      {"header cut short", Ints({100})},
      {"negative width", Ints({100, -1})},
      {"body one byte short", Ints({100, 3}) + Bytes{1, 2}},
      {"width near 2^31", Ints({100, INT32_MAX})},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "b.fda", row.file);
    // Every malformed row, including INT32_MAX width with no body, ends in the same one-byte zero
    // vector.
    EXPECT_EQ(Contents(LoadFUC(dir / "b.fda")), Bytes{0});
  }
  // A missing file and a directory path are refused the same way as malformed contents.
  EXPECT_EQ(Contents(LoadFUC(dir / "missing.fda")), Bytes{0});
  EXPECT_EQ(Contents(LoadFUC(dir.path())), Bytes{0});
}

// Gives the three planes W x H elements each and distinct patterns. The casts wrap modulo 256, so
// the large sizes repeat values.
void FillPlanes(UC2& r, UC2& g, UC2& b, int W, int H) {
  for (UC2* m : {&r, &g, &b}) Resize(*m, W, H);
  for (int i = 0; i < W * H; ++i) {
    r(i) = static_cast<unsigned char>(i);
    g(i) = static_cast<unsigned char>(i * 7);
    b(i) = static_cast<unsigned char>(255 - i);
  }
}

TEST(SaveRGBF2UC, WritesTheExampleAndReadsItBack) {
  ScratchFolder dir;
  UC2 r(1, 1), g(1, 1), b(1, 1);
  r(0) = 10;
  g(0) = 20;
  b(0) = 31;
  ASSERT_TRUE(SaveRGBF2UC(r, g, b, dir / "c.fda"));
  // The file is planar: code 210, W 1, H 1, then the whole red plane, the green plane and the blue
  // plane.
  EXPECT_EQ(ReadBytes(dir / "c.fda"), Ints({210, 1, 1}) + Bytes({10, 20, 31}));
  UC2 R, G, B, I;
  ASSERT_TRUE(LoadRGBF2UC(dir / "c.fda", R, G, B, I));
  // The grey plane is the integer mean: (10 + 20 + 31) / 3 = 61 / 3 = 20.
  EXPECT_EQ(I(0), 20);
  EXPECT_EQ(R(0), 10);
  EXPECT_EQ(G(0), 20);
  EXPECT_EQ(B(0), 31);
}

TEST(SaveRGBF2UC, BothVersionsWriteTheSameBytes) {
  ScratchFolder dir;
  // Large enough that each plane takes several bulk transfers.
  const int sizes[][2] = {{1, 1}, {3, 2}, {1500, 800}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s[0]);
    UC2 r, g, b;
    FillPlanes(r, g, b, s[0], s[1]);
    // Names are keyed by width so each size gets its own pair of files.
    const std::string one = dir / ("one" + std::to_string(s[0]));
    const std::string two = dir / ("two" + std::to_string(s[0]));
    ASSERT_TRUE(SaveRGBF2UC_1(r, g, b, one));
    ASSERT_TRUE(SaveRGBF2UC_2(r, g, b, two));
    EXPECT_EQ(ReadBytes(one), ReadBytes(two));
    UC2 R1, G1, B1, I1, R2, G2, B2, I2;
    ASSERT_TRUE(LoadRGBF2UC_1(one, R1, G1, B1, I1));
    // Both loaders read the file written by the first saver, so their grey planes can be compared
    // directly.
    ASSERT_TRUE(LoadRGBF2UC_2(one, R2, G2, B2, I2));
    const auto n = static_cast<std::size_t>(s[0]) * s[1];
    EXPECT_EQ(Bytes(I1.DT, I1.DT + n), Bytes(I2.DT, I2.DT + n));
    EXPECT_EQ(Bytes(B1.DT, B1.DT + n), Bytes(b.DT, b.DT + n));
    // Index (H - 1) * W is the first pixel of the last row, which equals n - W. Grey there is the
    // integer mean of the three source planes.
    EXPECT_EQ(I2((s[1] - 1) * s[0]), (r(n - s[0]) + g(n - s[0]) + b(n - s[0])) / 3);
  }
}

TEST(SaveRGBF2UC, OnlyTheSecondVersionReplacesAFile) {
  ScratchFolder dir;
  UC2 r, g, b;
  FillPlanes(r, g, b, 2, 2);
  WriteBytes(dir / "old.fda", Bytes{1, 2, 3});
  // The first version refuses an existing path and leaves its bytes alone.
  EXPECT_FALSE(SaveRGBF2UC_1(r, g, b, dir / "old.fda"));
  EXPECT_EQ(ReadBytes(dir / "old.fda"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(SaveRGBF2UC_2(r, g, b, dir / "old.fda"));
  // 24 bytes: a 12-byte header of three int32 values plus three planes of 2 x 2 bytes.
  EXPECT_EQ(ReadBytes(dir / "old.fda").size(), 12u + 12u);
}

TEST(SaveRGBF2UC, RefusesPlanesOfDifferentSizes) {
  ScratchFolder dir;
  UC2 r, g, b;
  FillPlanes(r, g, b, 3, 2);
  UC2 narrow(2, 2), short_one(3, 1);
  // The planes differ in width or in height. No call creates a file, which the checks below
  // confirm.
  EXPECT_FALSE(SaveRGBF2UC(r, g, narrow, dir / "a.fda"));
  EXPECT_FALSE(SaveRGBF2UC_1(r, short_one, b, dir / "b.fda"));
  EXPECT_FALSE(SaveRGBF2UC_2(narrow, g, b, dir / "c.fda"));
  EXPECT_FALSE(platform::PathExists(dir / "a.fda"));
  EXPECT_FALSE(platform::PathExists(dir / "b.fda"));
  EXPECT_FALSE(platform::PathExists(dir / "c.fda"));
}

// Set by the hook during a save; reset before use because a global keeps its value between tests.
bool g_locked_during_write = false;
void RecordLock(const std::string& path) {
  // Runs while the second version writes and stores what `LockedByAnotherProcess` reports for the
  // path at that moment.
  g_locked_during_write = testing::LockedByAnotherProcess(path);
}

TEST(SaveRGBF2UC, SecondVersionHoldsALockWhileWriting) {
  ScratchFolder dir;
  UC2 r, g, b;
  FillPlanes(r, g, b, 2, 2);
  g_locked_during_write = false;
  fda_detail::SetLockedWriteHook(&RecordLock);
  const bool saved = SaveRGBF2UC_2(r, g, b, dir / "l.fda");
  // The hook is removed before the ASSERT, so a failed save cannot leave it installed for later
  // tests.
  fda_detail::SetLockedWriteHook(nullptr);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(g_locked_during_write);
}

TEST(LoadRGBF2UC, BothVersionsRefuseWhatTheyCannotReadWhole) {
  const struct {
    const char* name;
    Bytes file;
  } rows[] = {
      {"grey image", Ints({200, 1, 1}) + Bytes{1}},
      {"blue plane one byte short", Ints({210, 2, 1}) + Bytes{1, 2, 3, 4, 5}},
      {"negative width", Ints({210, -2, 1}) + Bytes(6, 0)},
      {"count past int32", Ints({210, 65536, 32768}) + Bytes(6, 0)},
      {"header only", Ints({210, 1000, 1000})},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "h.fda", row.file);
    // r is preset to 5 x 5 so that a loader touching it before refusing would be seen in the width
    // check.
    UC2 r(5, 5), g, b, i;
    EXPECT_FALSE(LoadRGBF2UC_1(dir / "h.fda", r, g, b, i));
    EXPECT_FALSE(LoadRGBF2UC_2(dir / "h.fda", r, g, b, i));
    EXPECT_FALSE(LoadRGBF2UC(dir / "h.fda", r, g, b, i));
    EXPECT_EQ(r.W, 5);
  }
  UC2 r, g, b, i;
  EXPECT_FALSE(LoadRGBF2UC_1(dir / "missing.fda", r, g, b, i));
  EXPECT_FALSE(LoadRGBF2UC_2(dir / "missing.fda", r, g, b, i));
}

// An FDA complex image is planar, so this is the real plane {1, 3} followed by the imaginary plane
// {2, -4}.
TEST(LoadF2CX, PairsTheRealAndImaginaryPlanes) {
  ScratchFolder dir;
  WriteBytes(dir / "c.fda", Ints({204, 2, 1}) + Doubles({1.0, 3.0, 2.0, -4.0}));
  F2DTModel<CompX> one, two;
  ASSERT_TRUE(LoadF2CX_1(dir / "c.fda", one));
  ASSERT_TRUE(LoadF2CX(dir / "c.fda", two));
  for (const auto* m : {&one, &two}) {
    EXPECT_EQ(m->W, 2);
    EXPECT_EQ(m->H, 1);
    EXPECT_EQ((*m)(0).Re, 1.0);
    EXPECT_EQ((*m)(0).Im, 2.0);
    EXPECT_EQ((*m)(1).Re, 3.0);
    EXPECT_EQ((*m)(1).Im, -4.0);
  }
  // Code 203 holds plain doubles, so the complex loaders refuse it even though its body is whole.
  const struct {
    const char* name;
    Bytes file;
  } refused[] = {
      {"doubles", Ints({203, 2, 1}) + Doubles({1.0, 3.0})},
      {"imaginary plane short", Ints({204, 2, 1}) + Doubles({1.0, 3.0, 2.0})},
      {"header cut short", Ints({204, 2})},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "r.fda", row.file);
    F2DTModel<CompX> m;
    EXPECT_FALSE(LoadF2CX_1(dir / "r.fda", m));
    EXPECT_FALSE(LoadF2CX_2(dir / "r.fda", m));
    EXPECT_FALSE(LoadF2CX(dir / "r.fda", m));
    // The width of 1 that the test expects of a default model survives each refusal.
    EXPECT_EQ(m.W, 1);
  }
  F2DTModel<CompX> m;
  EXPECT_FALSE(LoadF2CX_1(dir / "missing.fda", m));
  // A directory path is refused like a missing file.
  EXPECT_FALSE(LoadF2CX_1(dir.path(), m));
}

TEST(SaveF3CX, WritesRealPartsThenImaginaryParts) {
  ScratchFolder dir;
  F3DTModel<CompX> v;
  v(0) = CompX(1.0, 2.0);
  ASSERT_TRUE(SaveF3CX(v, dir / "v.fda"));
  // A default volume is 1 x 1 x 1, so the header is 304, 1, 1, 1 and the body is one real part and
  // one imaginary part.
  EXPECT_EQ(ReadBytes(dir / "v.fda"), Ints({304, 1, 1, 1}) + Doubles({1.0, 2.0}));

  Resize(v, 2, 1, 2);
  // Element i is i - (i + 0.5)i, so the real plane reads 0..3 and the imaginary plane -0.5..-3.5.
  for (int i = 0; i < 4; ++i) v(i) = CompX(i, -i - 0.5);
  ASSERT_TRUE(SaveF3CX(v, dir / "v4.fda"));
  EXPECT_EQ(ReadBytes(dir / "v4.fda"),
            Ints({304, 2, 1, 2}) + Doubles({0, 1, 2, 3, -0.5, -1.5, -2.5, -3.5}));
  F3DTModel<CompX> back;
  ASSERT_TRUE(LoadF3DT(dir / "v4.fda", back));
  ASSERT_EQ(back.Z, 2);
  // Element (x 1, y 0, z 1) is linear index 1 + 0*2 + 1*2 = 3, so it is 3 - 3.5i.
  EXPECT_EQ(back(1, 0, 1).Re, 3.0);
  EXPECT_EQ(back(1, 0, 1).Im, -3.5);
}

TEST(SaveF3CX, RefusesSizesNoHeaderCanHold) {
  ScratchFolder dir;
  F3DTModel<CompX> v;
  // 2^31 is one past what an int32 size field can hold.
  v.W = std::int64_t{1} << 31;  // the buffer is not touched: the header check comes first
  EXPECT_FALSE(SaveF3CX(v, dir / "v.fda"));
  v.W = -1;
  EXPECT_FALSE(SaveF3CX(v, dir / "v.fda"));
  EXPECT_FALSE(platform::PathExists(dir / "v.fda"));
}

TEST(SaveRGBF3UC, RoundTripsAndRefusesMismatchedVolumes) {
  ScratchFolder dir;
  UC3 r, g, b;
  for (UC3* m : {&r, &g, &b}) Resize(*m, 2, 1, 2);
  for (int i = 0; i < 4; ++i) {
    r(i) = static_cast<unsigned char>(10 * i);
    g(i) = static_cast<unsigned char>(10 * i + 1);
    b(i) = static_cast<unsigned char>(10 * i + 5);
  }
  ASSERT_TRUE(SaveRGBF3UC(r, g, b, dir / "v.fda"));
  EXPECT_EQ(ReadBytes(dir / "v.fda"),
            Ints({310, 2, 1, 2}) + Bytes({0, 10, 20, 30, 1, 11, 21, 31, 5, 15, 25, 35}));
  UC3 R, G, B, I;
  ASSERT_TRUE(LoadRGBF3UC(dir / "v.fda", R, G, B, I));
  EXPECT_EQ(I.Z, 2);
  EXPECT_EQ(I(3), 32);  // (30 + 31 + 35) / 3
  EXPECT_EQ(G(2), 21);

  UC3 deeper;
  Resize(deeper, 2, 1, 3);
  // The depths differ (2 against 3), and the test expects no file to be created.
  EXPECT_FALSE(SaveRGBF3UC(r, g, deeper, dir / "m.fda"));
  EXPECT_FALSE(platform::PathExists(dir / "m.fda"));

  // A 2 x 1 x 2 colour volume needs 12 body bytes; only 11 are given.
  WriteBytes(dir / "short.fda", Ints({310, 2, 1, 2}) + Bytes(11, 0));
  EXPECT_FALSE(LoadRGBF3UC(dir / "short.fda", R, G, B, I));
  // INT32_MAX * INT32_MAX * 2 elements cannot be counted in 64 bits.
  WriteBytes(dir / "huge.fda", Ints({310, INT32_MAX, INT32_MAX, 2}) + Bytes(12, 0));
  EXPECT_FALSE(LoadRGBF3UC(dir / "huge.fda", R, G, B, I));
  // Code 300 is a single-plane volume, which the colour volume reader refuses.
  WriteBytes(dir / "grey.fda", Ints({300, 1, 1, 1}) + Bytes{1});
  EXPECT_FALSE(LoadRGBF3UC(dir / "grey.fda", R, G, B, I));
  EXPECT_EQ(I.Z, 2);
}

TEST(FileIsAccessible, IsFalseWhileAnotherProcessHasTheFileOpen) {
  ScratchFolder dir;
  const std::string path = dir / "f.fda";
  WriteBytes(path, Ints({200, 0, 0}));
  EXPECT_TRUE(FileIsAccessible(path));
  {
    // `FileHolder` keeps the file open in another process without locking it; the file counts as
    // busy until `Release` closes it.
    testing::FileHolder other(path, /*lock=*/false);
    ASSERT_TRUE(other.Ready());
    EXPECT_FALSE(FileIsAccessible(path));
    other.Release();
    EXPECT_TRUE(FileIsAccessible(path));
  }
  {
    // This process's own open handles count too.
    std::ifstream mine(path);
    EXPECT_FALSE(FileIsAccessible(path));
  }
  EXPECT_TRUE(FileIsAccessible(path));
  EXPECT_FALSE(FileIsAccessible(dir / "missing.fda"));
  EXPECT_FALSE(FileIsAccessible(dir.path()));
  // A named pipe exists at a path but is not a regular file, and the test expects it to be
  // reported as not accessible.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(FileIsAccessible(dir / "fifo"));
}

}  // namespace
}  // namespace strialis

namespace strialis {
namespace {

// An empty image (H = 0) whose rows would be too wide to address: every
// reader says false, throws nothing and leaves its containers as they were.
TEST(FdaReaders, EmptyImageOfUnaddressableRowsIsRefusedQuietly) {
  testing::ScratchFolder dir;
  // Each row would hold 2^28 doubles, or 2^31 bytes, even though the image has no rows at all.
  testing::WriteBytes(dir / "cx.fda", testing::Ints({204, 1 << 28, 0}));
  testing::WriteBytes(dir / "d.fda", testing::Ints({203, 1 << 28, 0}));
  F2DTModel<CompX> cx;
  EXPECT_FALSE(LoadF2CX_1(dir / "cx.fda", cx));
  EXPECT_FALSE(LoadF2CX(dir / "cx.fda", cx));
  // The refusals leave the width at the default 1.
  EXPECT_EQ(cx.W, 1);
  F2DTModel<double> d;
  EXPECT_FALSE(LoadF2DT<double>(dir / "d.fda", d));
  EXPECT_EQ(d.W, 1);
}

}  // namespace
}  // namespace strialis
