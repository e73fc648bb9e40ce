/*
 * Checks the FDA reader and writer against the format's byte layout: a little-endian 32-bit type
 * code and sizes, followed by the elements in flat order. Round trips cover each element type,
 * special floating-point values and empty images. Refusal tests make sure that a bad path, a wrong
 * element type or a header promising more than the file holds fails before the target container
 * changes. Locking is checked from a second process, through a hook the writer calls while it
 * holds the file. CheckBody, GetTypeFastDAtA and the run encoders are tested directly, so their
 * verdicts and byte orders are pinned down.
 */
#include "fda/fda_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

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
using testing::SameBits;
using testing::Sample;
using testing::ScratchFolder;
using testing::WriteBytes;

TEST(SaveF2DT, WritesTheExampleFileByteForByte) {
  ScratchFolder dir;
  // Two doubles in one row is the smallest case that shows both the header order and the element
  // order.
  F2DTModel<double> m(2, 1);
  m(0) = 1.5;
  m(1) = -2.0;
  ASSERT_TRUE(SaveF2DT(m, dir / "a.fda"));
  const Bytes expected = {0xCB, 0, 0, 0, 2, 0, 0,    0,    1, 0, 0, 0,                  // 203, 2, 1
                          0,    0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};  // 1.5, -2
  EXPECT_EQ(ReadBytes(dir / "a.fda"), expected);

  F2DTModel<double> back;
  ASSERT_TRUE(LoadF2DT(dir / "a.fda", back));
  EXPECT_EQ(back.W, 2);
  EXPECT_EQ(back.H, 1);
  EXPECT_EQ(back(0), 1.5);
  EXPECT_EQ(back(1), -2.0);
}

// Fills a W x H image of T, then saves and reloads it. It checks the file size, the type code read
// back from disk, the packed row stride and the bits of every element.
template <typename T>
void CheckImageRoundTrip(const std::string& path, int W, int H, int code) {
  SCOPED_TRACE(::testing::Message() << "code " << code << ", " << W << " x " << H);
  F2DTModel<T> m(W, H);
  for (int i = 0; i < W * H; ++i) m(i) = Sample<T>(static_cast<std::size_t>(i));
  ASSERT_TRUE(SaveF2DT(m, path));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 12 header bytes plus the packed elements. The cast to 64 bits keeps W * H * sizeof(T) from
  // overflowing int; for example, 700 x 400 doubles need 12 + 2,240,000 bytes.
  EXPECT_EQ(st.st_size, 12 + static_cast<std::int64_t>(W) * H * sizeof(T));
  EXPECT_EQ(GetTypeFastDAtA(path), code);
  F2DTModel<T> back;
  ASSERT_TRUE(LoadF2DT(path, back));
  ASSERT_EQ(back.W, W);
  ASSERT_EQ(back.H, H);
  EXPECT_EQ(back.Wstride, W * static_cast<int>(sizeof(T)));
  // FAIL() returns at the first mismatch, so a broken reader reports one element rather than
  // thousands.
  for (int i = 0; i < W * H; ++i)
    if (!SameBits(back(i), m(i))) FAIL() << "element " << i << " differs";
}

TEST(SaveF2DT, RoundTripsEveryElementType) {
  ScratchFolder dir;
  // 1 x 1, a row, a column, and one that spans several bulk transfers.
  const int sizes[][2] = {{1, 1}, {7, 1}, {1, 7}, {5, 3}, {700, 400}};
  // Each type reuses one file name across all sizes, so every save after the first replaces an
  // existing file.
  for (const auto& s : sizes) {
    CheckImageRoundTrip<unsigned char>(dir / "uc.fda", s[0], s[1], 200);
    CheckImageRoundTrip<int>(dir / "i.fda", s[0], s[1], 201);
    CheckImageRoundTrip<float>(dir / "f.fda", s[0], s[1], 202);
    CheckImageRoundTrip<double>(dir / "d.fda", s[0], s[1], 203);
  }
}

TEST(SaveF2DT, KeepsSpecialValuesBitForBit) {
  ScratchFolder dir;
  F2DTModel<double> m(4, 1);
  m(0) = -0.0;
  m(1) = std::numeric_limits<double>::quiet_NaN();
  m(2) = std::numeric_limits<double>::infinity();
  m(3) = std::numeric_limits<double>::denorm_min();
  ASSERT_TRUE(SaveF2DT(m, dir / "s.fda"));
  F2DTModel<double> back;
  ASSERT_TRUE(LoadF2DT(dir / "s.fda", back));
  // SameBits is used instead of == because NaN never equals itself and -0.0 equals 0.0, so only a
  // bit comparison proves these values survived.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(back(i), m(i))) << i;
}

TEST(SaveF2DT, ReplacesALongerFile) {
  ScratchFolder dir;
  WriteBytes(dir / "r.fda", Bytes(1000, 0xAA));
  F2DTModel<unsigned char> m(1, 1);
  m(0) = 9;
  ASSERT_TRUE(SaveF2DT(m, dir / "r.fda"));
  // A header and one byte, 13 bytes in all: the old 1000 bytes must not linger past the new end.
  EXPECT_EQ(ReadBytes(dir / "r.fda"), Ints({200, 1, 1}) + Bytes{9});
}

TEST(SaveF2DT, RefusesWhatItCannotWrite) {
  ScratchFolder dir;
  F2DTModel<double> m(2, 2);
  EXPECT_FALSE(SaveF2DT(m, dir / "no-such-folder/x.fda"));
  // The folder's own path, a FIFO and an empty name must all be refused rather than written or
  // waited on.
  EXPECT_FALSE(SaveF2DT(m, dir.path()));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(SaveF2DT(m, dir / "fifo"));
  EXPECT_FALSE(SaveF2DT(m, ""));
  // A container whose sizes no header can hold.
  F2DTModel<double> bad(1, 1);
  // The sizes are changed after construction, so only the writer's own check stands between them
  // and the file, and nothing may be created.
  bad.W = -3;
  EXPECT_FALSE(SaveF2DT(bad, dir / "bad.fda"));
  EXPECT_FALSE(platform::PathExists(dir / "bad.fda"));
}

// The child process checks, while the hook runs inside the writer, whether the
// file is locked.
bool g_locked_during_write = false;
// Runs inside SaveF2DT while it holds the file. Asking from another process shows whether the lock
// is visible outside the writer.
void RecordLock(const std::string& path) {
  g_locked_during_write = testing::LockedByAnotherProcess(path);
}

TEST(SaveF2DT, HoldsAnExclusiveLockWhileWriting) {
  ScratchFolder dir;
  F2DTModel<double> m(3, 3);
  g_locked_during_write = false;
  // The hook is cleared right after the save, whether or not the save succeeded, so later tests
  // write without it.
  fda_detail::SetLockedWriteHook(&RecordLock);
  const bool saved = SaveF2DT(m, dir / "l.fda");
  fda_detail::SetLockedWriteHook(nullptr);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(g_locked_during_write);
  // Once SaveF2DT returns, the lock must be released.
  EXPECT_FALSE(testing::LockedByAnotherProcess(dir / "l.fda"));
}

TEST(SaveF2DT, LeavesAFileLockedByAnotherWriterAloneWithoutWaiting) {
  ScratchFolder dir;
  const std::string path = dir / "busy.fda";
  const Bytes before = Ints({200, 1, 1}) + Bytes{42};
  WriteBytes(path, before);
  F2DTModel<unsigned char> m(2, 2);
  {
    // The other writer lets go only at the end of this block: a save that
    // waited for the lock would never return (and the test would time out).
    testing::FileHolder other(path, /*lock=*/true);
    ASSERT_TRUE(other.Ready());
    // The save must be refused at once, with the other writer's lock still in place and the old
    // bytes untouched.
    EXPECT_FALSE(SaveF2DT(m, path));
    EXPECT_TRUE(testing::LockedByAnotherProcess(path));
    EXPECT_EQ(ReadBytes(path), before);
  }
  // With the other writer gone, the same save now succeeds.
  EXPECT_TRUE(SaveF2DT(m, path));
}

TEST(LoadF2DT, RefusesAnotherElementTypeAndLeavesTheContainerAlone) {
  ScratchFolder dir;
  WriteBytes(dir / "d.fda", Ints({203, 2, 1}) + Doubles({1.5, -2.0}));
  // A 3 x 3 float container with a marked first element shows that a refused load leaves sizes and
  // data as they were.
  F2DTModel<float> f(3, 3);
  f(0) = 7.0f;
  EXPECT_FALSE(LoadF2DT(dir / "d.fda", f));
  EXPECT_EQ(f.W, 3);
  EXPECT_EQ(f.H, 3);
  EXPECT_EQ(f(0), 7.0f);
  F2DTModel<int> i;
  EXPECT_FALSE(LoadF2DT(dir / "d.fda", i));
  F2DTModel<double> d;
  EXPECT_FALSE(LoadF2DT(dir / "missing.fda", d));
  EXPECT_FALSE(LoadF2DT(dir.path(), d));
}

TEST(LoadF2DT, ReadsAColourFileAsTheMeanOfItsPlanes) {
  ScratchFolder dir;
  // 2 x 1: pixel 0 is (10, 20, 31), pixel 1 is (255, 255, 254).
  WriteBytes(dir / "rgb.fda", Ints({210, 2, 1}) + Bytes{10, 255, 20, 255, 31, 254});
  F2DTModel<unsigned char> grey;
  ASSERT_TRUE(LoadF2DT(dir / "rgb.fda", grey));
  EXPECT_EQ(grey.W, 2);
  EXPECT_EQ(grey.H, 1);
  // Pixel 0 averages to 61 / 3 = 20.33 and pixel 1 to 764 / 3 = 254.67, so both expectations show
  // that the mean is truncated, not rounded.
  EXPECT_EQ(grey(0), 20);
  EXPECT_EQ(grey(1), 254);
  F2DTModel<int> i;
  // A colour file loads only into a byte container.
  EXPECT_FALSE(LoadF2DT(dir / "rgb.fda", i));
  // One byte missing from the blue plane.
  WriteBytes(dir / "short.fda", Ints({210, 2, 1}) + Bytes{10, 255, 20, 255, 31});
  F2DTModel<unsigned char> untouched(4, 4);
  EXPECT_FALSE(LoadF2DT(dir / "short.fda", untouched));
  EXPECT_EQ(untouched.W, 4);
}

TEST(LoadF2DT, IgnoresBytesAfterTheBodyAndAcceptsEmptyImages) {
  ScratchFolder dir;
  // Two int elements for a 1 x 2 image, followed by two extra values that must be ignored rather
  // than rejected.
  WriteBytes(dir / "t.fda", Ints({201, 1, 2, 5, 6, 99, 100}));
  F2DTModel<int> m;
  ASSERT_TRUE(LoadF2DT(dir / "t.fda", m));
  EXPECT_EQ(m.W, 1);
  EXPECT_EQ(m.H, 2);
  EXPECT_EQ(m(0), 5);
  EXPECT_EQ(m(1), 6);

  // A zero width with a positive height is a valid empty image and needs no body.
  WriteBytes(dir / "w0.fda", Ints({203, 0, 5}));
  F2DTModel<double> empty;
  ASSERT_TRUE(LoadF2DT(dir / "w0.fda", empty));
  EXPECT_EQ(empty.W, 0);
  EXPECT_EQ(empty.H, 5);

  // Writing an empty container gives the header alone.
  ASSERT_TRUE(SaveF2DT(empty, dir / "e.fda"));
  EXPECT_EQ(ReadBytes(dir / "e.fda"), Ints({203, 0, 5}));
}

// Files whose header promises what the file does not hold. Each must be
// refused before the container is touched: no allocation sized by the header.
TEST(LoadF2DT, RefusesHostileHeadersWithoutAllocating) {
  // 65536 x 65536 is 2^32, which a 32-bit product would wrap to 0, and 65537 x 65535 is 2^32 - 1,
  // which would wrap to -1. Both must be caught as too many elements. 100000 x 20000 = 2e9 is
  // under the 2D limit but far past a header-only file.
  const struct {
    const char* name;
    Bytes file;
  } rows[] = {
      {"empty file", {}},
      {"header cut short", Ints({200, 1})},
      {"body one byte short", Ints({200, 2, 2}) + Bytes{1, 2, 3}},
      {"negative width", Ints({200, -1, 4}) + Bytes(16, 0)},
      {"negative height", Ints({200, 4, -1}) + Bytes(16, 0)},
      {"zero width, negative height", Ints({200, 0, -1})},
      {"both most negative", Ints({200, INT32_MIN, INT32_MIN})},
      {"width near 2^31", Ints({200, INT32_MAX, 1}) + Bytes(64, 0)},
      {"count overflows int32", Ints({200, 65536, 65536}) + Bytes(64, 0)},
      {"count wraps to a small number", Ints({200, 65537, 65535}) + Bytes(64, 0)},
      {"doubles beyond the file", Ints({200, 100000, 20000})},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "h.fda", row.file);
    // A 3 x 2 byte container with its last element set to 77 shows whether a refused load touched
    // anything.
    F2DTModel<unsigned char> m(3, 2);
    m(5) = 77;
    EXPECT_FALSE(LoadF2DT(dir / "h.fda", m));
    EXPECT_EQ(m.W, 3);
    EXPECT_EQ(m.H, 2);
    EXPECT_EQ(m(5), 77);
    // The same bytes must also be refused by a double container.
    F2DTModel<double> d(1, 1);
    EXPECT_FALSE(LoadF2DT(dir / "h.fda", d));
  }
}

TEST(LoadF3DT, ReadsEveryElementTypeInFlatOrder) {
  ScratchFolder dir;
  // W = 2, H = 1, Z = 2: element (x, y, z) at (z * H + y) * W + x.
  WriteBytes(dir / "v.fda", Ints({301, 2, 1, 2, 10, 11, 20, 21}));
  F3DTModel<int> v;
  ASSERT_TRUE(LoadF3DT(dir / "v.fda", v));
  EXPECT_EQ(v.W, 2);
  EXPECT_EQ(v.H, 1);
  EXPECT_EQ(v.Z, 2);
  // The values 10, 11, 20 and 21 sit at flat indices 0 to 3. So v(1, 0, 0) = 20 and v(1, 0, 1) =
  // 21 show that the first argument steps by W * H = 2 and the last by 1.
  EXPECT_EQ(v(1, 0, 0), 20);
  EXPECT_EQ(v(1, 0, 1), 21);

  WriteBytes(dir / "uc.fda", Ints({300, 1, 1, 3}) + Bytes{4, 5, 6});
  F3DTModel<unsigned char> uc;
  ASSERT_TRUE(LoadF3DT(dir / "uc.fda", uc));
  EXPECT_EQ(uc(2), 6);

  WriteBytes(dir / "f.fda", Ints({302, 1, 1, 1}) + Bytes{0, 0, 0xC0, 0x3F});
  F3DTModel<float> f;
  ASSERT_TRUE(LoadF3DT(dir / "f.fda", f));
  EXPECT_EQ(f(0), 1.5f);

  WriteBytes(dir / "d.fda", Ints({303, 1, 1, 1}) + Doubles({-0.25}));
  F3DTModel<double> d;
  ASSERT_TRUE(LoadF3DT(dir / "d.fda", d));
  EXPECT_EQ(d(0), -0.25);
  // A volume file is not an image file, and the other way round.
  F2DTModel<double> image;
  EXPECT_FALSE(LoadF2DT(dir / "d.fda", image));
  WriteBytes(dir / "i.fda", Ints({203, 1, 1}) + Doubles({1.0}));
  EXPECT_FALSE(LoadF3DT(dir / "i.fda", d));
}

TEST(LoadF3DT, ReadsComplexVolumesRealPartsFirst) {
  ScratchFolder dir;
  WriteBytes(dir / "c1.fda", Ints({304, 1, 1, 1}) + Doubles({1.0, 2.0}));
  F3DTModel<CompX> c;
  ASSERT_TRUE(LoadF3DT(dir / "c1.fda", c));
  EXPECT_EQ(c(0).Re, 1.0);
  EXPECT_EQ(c(0).Im, 2.0);
  // All real parts come first and then all imaginary parts, so for W = 3 element 2 pairs the third
  // value, 3, with the sixth value, -3.
  WriteBytes(dir / "c3.fda", Ints({304, 3, 1, 1}) + Doubles({1, 2, 3, -1, -2, -3}));
  ASSERT_TRUE(LoadF3DT(dir / "c3.fda", c));
  ASSERT_EQ(c.W, 3);
  EXPECT_EQ(c(2).Re, 3.0);
  EXPECT_EQ(c(2).Im, -3.0);
  // The imaginary plane one value short.
  WriteBytes(dir / "c3s.fda", Ints({304, 3, 1, 1}) + Doubles({1, 2, 3, -1, -2}));
  EXPECT_FALSE(LoadF3DT(dir / "c3s.fda", c));
  F3DTModel<double> d;
  // A complex file is refused by a real-valued volume.
  EXPECT_FALSE(LoadF3DT(dir / "c1.fda", d));
}

TEST(LoadF3DT, RefusesHostileHeadersWithoutAllocating) {
  const struct {
    const char* name;
    Bytes file;
  } rows[] = {
      {"header cut short", Ints({303, 1, 1})},
      {"negative depth", Ints({303, 1, 1, -1})},
      {"count overflows 64 bits", Ints({303, INT32_MAX, INT32_MAX, INT32_MAX}) + Bytes(64, 0)},
      {"count beyond the file", Ints({303, 1024, 1024, 1024}) + Bytes(64, 0)},
      {"one element short", Ints({303, 2, 1, 1}) + Doubles({1.0})},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "h.fda", row.file);
    // A default volume with its first element marked must keep its width of 1 and that value after
    // each refusal.
    F3DTModel<double> v;
    v(0) = 5.0;
    EXPECT_FALSE(LoadF3DT(dir / "h.fda", v));
    EXPECT_EQ(v.W, 1);
    EXPECT_EQ(v(0), 5.0);
  }
}

TEST(CheckBody, TellsWhyABodyIsRefused) {
  using fda_detail::BodyCheck;
  using fda_detail::CheckBody;
  const struct {
    const char* name;
    std::initializer_list<std::int32_t> dims;
    std::int64_t max_count;
    int planes;
    std::size_t elem;
    std::int64_t available;
    BodyCheck expected;
    std::int64_t count;
  } rows[] = {
      {"fits exactly", {2, 3}, INT32_MAX, 1, 8, 48, BodyCheck::kOk, 6},
      {"one byte short", {2, 3}, INT32_MAX, 1, 8, 47, BodyCheck::kBeyondFile, 0},
      {"three planes", {2, 3}, INT32_MAX, 3, 1, 17, BodyCheck::kBeyondFile, 0},
      {"zero dimension", {0, INT32_MAX}, INT32_MAX, 1, 8, 0, BodyCheck::kOk, 0},
      {"negative", {2, -3}, INT32_MAX, 1, 1, 100, BodyCheck::kNegativeSize, 0},
      {"2D count past int32",
       {46341, 46341},
       INT32_MAX,
       1,
       1,
       INT64_MAX,
       BodyCheck::kTooManyElements,
       0},
      {"2D count at int32 max",
       {INT32_MAX, 1},
       INT32_MAX,
       1,
       1,
       INT64_MAX,
       BodyCheck::kOk,
       INT32_MAX},
      {"3D count past int64",
       {INT32_MAX, INT32_MAX, INT32_MAX},
       INT64_MAX,
       2,
       8,
       INT64_MAX,
       BodyCheck::kTooManyElements,
       0},
      {"file shorter than its header", {1}, INT32_MAX, 1, 1, -4, BodyCheck::kBeyondFile, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // count starts at -1, so a call that never writes it is caught. In the rows above, 2 x 3
    // doubles need 48 bytes, so 47 is short, and three 1-byte planes of 2 x 3 need 18, so 17 is
    // short. 46341 squared is 2,147,488,281, just past INT32_MAX = 2,147,483,647, while INT32_MAX
    // x 1 sits exactly at the limit.
    std::int64_t count = -1;
    EXPECT_EQ(CheckBody(row.dims, row.max_count, row.planes, row.elem, row.available, count),
              row.expected);
    EXPECT_EQ(count, row.count);
  }
}

TEST(GetTypeFastDAtA, ReadsTheFirstFourBytesAsFound) {
  ScratchFolder dir;
  // Any case that cannot supply four bytes (a missing file, a folder, an empty or three-byte file,
  // or a FIFO) must yield 0.
  EXPECT_EQ(GetTypeFastDAtA(dir / "missing"), 0);
  EXPECT_EQ(GetTypeFastDAtA(dir.path()), 0);
  WriteBytes(dir / "empty", {});
  EXPECT_EQ(GetTypeFastDAtA(dir / "empty"), 0);
  WriteBytes(dir / "three", {0xCB, 0, 0});
  EXPECT_EQ(GetTypeFastDAtA(dir / "three"), 0);
  WriteBytes(dir / "neg", Ints({-7}));
  // A negative code comes back as read, with no check against the known codes.
  EXPECT_EQ(GetTypeFastDAtA(dir / "neg"), -7);
  // A bitmap: "BM" and the low bytes of its size.
  WriteBytes(dir / "b.bmp", {'B', 'M', 0x36, 0x00, 0x01, 0x00});
  EXPECT_EQ(GetTypeFastDAtA(dir / "b.bmp"), 0x00364D42);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The FIFO has no writer, so an open that waited for one would hang here.
  EXPECT_EQ(GetTypeFastDAtA(dir / "fifo"), 0);
  F2DTModel<double> m;
  EXPECT_FALSE(LoadF2DT(dir / "fifo", m));
}

// The bulk paths move raw memory on little-endian hosts; the element encoders
// define the format. They must agree on every type.
template <typename T>
void CheckEncodersMatchMemory() {
  T values[5];
  // Five widely spaced samples go through the encoder and back, and their bits must survive.
  for (std::size_t i = 0; i < 5; ++i) values[i] = Sample<T>(i * 1000 + 1);
  unsigned char encoded[sizeof values];
  fda_detail::EncodeRun(values, 5, encoded);
  T decoded[5];
  fda_detail::DecodeRun(encoded, 5, decoded);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(SameBits(decoded[i], values[i]));
  // Only where host order and file order agree is the encoding compared with raw memory; elsewhere
  // the round trip alone is checked.
  if constexpr (fda_detail::kHostIsFileOrder) {
    EXPECT_EQ(std::memcmp(encoded, values, sizeof values), 0);
  }
}

TEST(EncodeRun, AgreesWithTheBulkPath) {
  CheckEncodersMatchMemory<unsigned char>();
  CheckEncodersMatchMemory<int>();
  CheckEncodersMatchMemory<float>();
  CheckEncodersMatchMemory<double>();
  unsigned char b[4];
  // -2 in two's complement, least significant byte first.
  fda_detail::EncodeLE(-2, b);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace strialis
