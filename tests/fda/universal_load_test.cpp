/*
 * Tests `UniversalLoad`, which reads an FDA file of any code into the matching container and also
 * derives a grey byte plane from it. `Containers` holds one target of every kind, so each test can
 * see which members a load changed. `First` calls the shorter overload, which returns the code as
 * an int. `Second` calls the longer overload, which adds complex and colour volumes, reports the
 * code through an out-parameter and returns success as a bool. The tests cover the grey stretch
 * for each element type, colour and volume codes, refusals, and that every layout in `kFdaLayouts`
 * accepts exactly the body it announces.
 */
#include "fda/universal_load.h"

#include <gtest/gtest.h>

#include <bit>

#include <string>
#include <vector>

#include "fda/fda_codes.h"
#include "fda/fda_test_support.h"
#include "fda/fda_variants.h"
#include "scratch_folder.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::Doubles;
using testing::Ints;
using testing::operator+;
using testing::ScratchFolder;
using testing::WriteBytes;

// Packs float bit patterns little-endian, four bytes each, in the same way `Doubles` packs eight.
Bytes Floats(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) testing::AppendLE(b, std::bit_cast<std::uint32_t>(v), 4);
  return b;
}

std::vector<unsigned char> Elements(const F2DTModel<unsigned char>& m) {
  // The product is taken in `size_t` so large planes do not overflow int.
  return std::vector<unsigned char>(m.DT, m.DT + static_cast<std::size_t>(m.W) * m.H);
}
std::vector<unsigned char> Elements(const F3DTModel<unsigned char>& m) {
  return std::vector<unsigned char>(m.DT, m.DT + m.W * m.H * m.Z);
}

// Every container a load can touch, so a test can check what changed.
struct Containers {
  F2DTModel<unsigned char> uc, r, g, b;
  F2DTModel<int> i;
  F2DTModel<float> f;
  F2DTModel<double> d;
  F2DTModel<CompX> cx;
  F3DTModel<unsigned char> vuc, vr, vg, vb;
  F3DTModel<int> vi;
  F3DTModel<float> vf;
  F3DTModel<double> vd;
  F3DTModel<CompX> vcx;

  int First(const std::string& fn) {
    // This form has no complex or colour volume targets, so codes needing them cannot fill
    // anything here.
    return UniversalLoad(fn, uc, i, f, d, cx, r, g, b, vuc, vi, vf, vd);
  }
  bool Second(const std::string& fn, int& code) {
    return UniversalLoad(fn, uc, i, f, d, cx, r, g, b, vuc, vi, vf, vd, vcx, vr, vg, vb, code);
  }
};

TEST(UniversalLoad, TwoDimensionalCodesEndInGreyPlaneAndCopies) {
  struct Row {
    const char* name;
    Bytes file;
    std::vector<unsigned char> grey;
  };
  // Non-byte values are stretched to 0..255. For ints -10, 0, 10 the midpoint gives 127.5, which
  // is truncated to 127. For complex data only the real parts 1 and 3 are stretched; the imaginary
  // ±100 are ignored.
  const Row rows[] = {
      {"bytes 200", Ints({200, 3, 1}) + Bytes{4, 5, 6}, {4, 5, 6}},
      {"ints 201", Ints({201, 3, 1, -10, 0, 10}), {0, 127, 255}},
      // The float stretch scales in single precision: 7 lands on 254.
      {"floats 202", Ints({202, 2, 1}) + Floats({0.0f, 7.0f}), {0, 254}},
      {"doubles 203", Ints({203, 2, 1}) + Doubles({0.0, 7.0}), {0, 255}},
      {"complex 204 real parts", Ints({204, 2, 1}) + Doubles({1.0, 3.0, 100.0, -100.0}), {0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder dir;
    WriteBytes(dir / "f.fda", row.file);
    Containers c;
    int code = 0;
    ASSERT_TRUE(c.Second(dir / "f.fda", code));
    // The code sits in the low two bytes of the first int, e.g. 200 is 0xC8, 0x00.
    EXPECT_EQ(code, row.file[0] | row.file[1] << 8);
    EXPECT_EQ(Elements(c.uc), row.grey);
    // For single-plane codes the red, green and blue planes receive copies of the grey plane.
    EXPECT_EQ(Elements(c.r), row.grey);
    EXPECT_EQ(Elements(c.g), row.grey);
    EXPECT_EQ(Elements(c.b), row.grey);
    Containers first;
    EXPECT_EQ(first.First(dir / "f.fda"), code);
    EXPECT_EQ(Elements(first.uc), row.grey);
  }
}

TEST(UniversalLoad, ColourAndVolumeCodes) {
  ScratchFolder dir;
  WriteBytes(dir / "rgb.fda", Ints({210, 1, 1}) + Bytes{10, 20, 31});
  Containers c;
  int code = 0;
  ASSERT_TRUE(c.Second(dir / "rgb.fda", code));
  EXPECT_EQ(code, 210);
  // For an RGB file, grey is the mean (10 + 20 + 31) / 3 = 20, and the blue plane keeps 31.
  EXPECT_EQ(Elements(c.uc), (std::vector<unsigned char>{20}));
  EXPECT_EQ(Elements(c.b), (std::vector<unsigned char>{31}));

  WriteBytes(dir / "v.fda", Ints({303, 1, 1, 2}) + Doubles({-1.0, 1.0}));
  ASSERT_TRUE(c.Second(dir / "v.fda", code));
  // The double volume -1, 1 is stretched into the grey volume as 0, 255.
  EXPECT_EQ(Elements(c.vuc), (std::vector<unsigned char>{0, 255}));

  WriteBytes(dir / "cx.fda", Ints({304, 2, 1, 1}) + Doubles({5.0, 9.0, 0.0, 0.0}));
  ASSERT_TRUE(c.Second(dir / "cx.fda", code));
  EXPECT_EQ(Elements(c.vuc), (std::vector<unsigned char>{0, 255}));
  // The real parts 5, 9 are stretched to 0, 255, and the double volume receives the real parts
  // unscaled.
  EXPECT_EQ(c.vd.DT[1], 9.0);

  WriteBytes(dir / "rgbv.fda", Ints({310, 1, 1, 1}) + Bytes{3, 6, 9});
  ASSERT_TRUE(c.Second(dir / "rgbv.fda", code));
  // The colour volume gives grey (3 + 6 + 9) / 3 = 6 and keeps red at 3.
  EXPECT_EQ(Elements(c.vuc), (std::vector<unsigned char>{6}));
  EXPECT_EQ(Elements(c.vr), (std::vector<unsigned char>{3}));
}

TEST(UniversalLoad, FirstFormReturnsTheCodeAndLeavesUnhandledCodesAlone) {
  ScratchFolder dir;
  Containers c;
  EXPECT_EQ(c.First(dir / "missing.fda"), 0);
  WriteBytes(dir / "bytes.fda", Ints({100, 2}) + Bytes{1, 2});
  EXPECT_EQ(c.First(dir / "bytes.fda"), 100);
  WriteBytes(dir / "cx.fda", Ints({304, 1, 1, 1}) + Doubles({5.0, 9.0}));
  EXPECT_EQ(c.First(dir / "cx.fda"), 304);
  EXPECT_EQ(c.vcx.DT[0].Re, 0.0);  // the first form has no complex volume
  // Neither the byte vector code nor the complex volume changed the grey plane from its default 1
  // x 1 zero.
  EXPECT_EQ(c.uc.W, 1);
  EXPECT_EQ(c.uc.DT[0], 0);
}

TEST(UniversalLoad, SecondFormStopsAtAFailedLoadOrAnUnknownCode) {
  ScratchFolder dir;
  Containers c;
  // Preset to -1 so the check proves a missing file writes 0.
  int code = -1;
  EXPECT_FALSE(c.Second(dir / "missing.fda", code));
  EXPECT_EQ(code, 0);
  WriteBytes(dir / "short.fda", Ints({201, 3, 1, 1, 2}));  // one int short
  EXPECT_FALSE(c.Second(dir / "short.fda", code));
  // The code is reported even when the body is too short to load.
  EXPECT_EQ(code, 201);
  WriteBytes(dir / "bytes.fda", Ints({100, 2}) + Bytes{1, 2});
  EXPECT_FALSE(c.Second(dir / "bytes.fda", code));
  // Code 100 is recognised but not loaded by this form, so it returns false.
  EXPECT_EQ(code, 100);
  // 2^90 announced elements must be refused before any allocation is attempted.
  WriteBytes(dir / "hostile.fda", Ints({303, 1 << 30, 1 << 30, 1 << 30}));
  EXPECT_FALSE(c.Second(dir / "hostile.fda", code));
}

// Every reader sizes a body by the code's layout: exactly the announced
// length is read, one byte less is refused. A reader that sized a body by a
// rule of its own would refuse the exact body or take the short one.
TEST(UniversalLoad, TakesExactlyTheBodyTheCodesLayoutAnnounces) {
  ScratchFolder dir;
  for (const FdaLayout& l : kFdaLayouts) {
    SCOPED_TRACE(l.code);
    // The header is one int32 for the code plus one per dimension, which is what `HeaderBytes`
    // must match.
    const Bytes header = l.dims == 1   ? Ints({l.code, 3})
                         : l.dims == 2 ? Ints({l.code, 3, 2})
                                       : Ints({l.code, 3, 2, 2});
    // Sizes 3, 3 x 2 and 3 x 2 x 2 give 3, 6 and 12 elements per plane.
    const std::size_t count = l.dims == 1 ? 3 : l.dims == 2 ? 6 : 12;
    // For example, a two-plane 2D layout of 8-byte elements needs 6 * 2 * 8 = 96 body bytes.
    const Bytes body(count * static_cast<std::size_t>(l.planes * l.element_bytes), 1);
    ASSERT_EQ(static_cast<std::int64_t>(header.size()), l.HeaderBytes());
    for (const bool whole : {true, false}) {
      Bytes file = header + body;
      if (!whole) file.pop_back();
      const std::string path = dir / "f.fda";
      WriteBytes(path, file);
      // One-dimensional codes go through `LoadFUC`, since the second form of `UniversalLoad`
      // returns false for code 100.
      if (l.dims == 1) {
        // A refused vector reads as one element.
        EXPECT_EQ(LoadFUC(path).W, whole ? 3 : 1);
        continue;
      }
      Containers c;
      int code = 0;
      EXPECT_EQ(c.Second(path, code), whole) << (whole ? "whole body" : "one byte short");
      // Whether the load succeeds or not, the reported code is the one in the header.
      EXPECT_EQ(code, l.code);
    }
  }
}

}  // namespace
}  // namespace strialis
