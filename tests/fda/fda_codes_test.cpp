#include "fda/fda_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fda/fda_test_support.h"
#include "fda/fda_variants.h"
#include "fda/universal_load.h"
#include "scratch_folder.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::Ints;
using testing::operator+;
using testing::ScratchFolder;
using testing::WriteBytes;

TEST(FdaLayoutOf, KnowsExactlyTheCodesOfTheFormat) {
  const std::set<int> codes = {100, 200, 201, 202, 203, 204, 210, 300, 301, 302, 303, 304, 310};
  for (int code = -400; code <= 400; ++code) {
    const std::optional<FdaLayout> l = FdaLayoutOf(code);
    ASSERT_EQ(l.has_value(), codes.count(code) == 1) << code;
    if (l) {
      EXPECT_EQ(l->code, code);
      // The hundreds tell the dimensions after the code.
      EXPECT_EQ(l->dims, code / 100) << code;
      EXPECT_EQ(l->HeaderBytes(), 4 * (1 + code / 100)) << code;
    }
  }
}

// The readers take their body sizes from the table: a body of exactly the
// announced length is read, one byte less is refused. A wrong plane count or
// element width in the table shows up as a refusal of the exact body or as
// the short one being taken.
TEST(FdaLayoutOf, ReadersTakeExactlyTheBodyTheLayoutAnnounces) {
  ScratchFolder dir;
  for (const FdaLayout& l : kFdaLayouts) {
    SCOPED_TRACE(l.code);
    const Bytes header = l.dims == 1   ? Ints({l.code, 3})
                         : l.dims == 2 ? Ints({l.code, 3, 2})
                                       : Ints({l.code, 3, 2, 2});
    const std::size_t count = l.dims == 1 ? 3 : l.dims == 2 ? 6 : 12;
    const Bytes body(count * static_cast<std::size_t>(l.planes * l.element_bytes), 1);
    ASSERT_EQ(static_cast<std::int64_t>(header.size()), l.HeaderBytes());
    for (const bool whole : {true, false}) {
      Bytes file = header + body;
      if (!whole) file.pop_back();
      const std::string path = dir / "f.fda";
      WriteBytes(path, file);
      if (l.dims == 1) {
        // A refused vector reads as one element.
        EXPECT_EQ(LoadFUC(path).W, whole ? 3 : 1);
        continue;
      }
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
      int code = 0;
      EXPECT_EQ(
          UniversalLoad(path, uc, i, f, d, cx, r, g, b, vuc, vi, vf, vd, vcx, vr, vg, vb, code),
          whole)
          << (whole ? "whole body" : "one byte short");
      EXPECT_EQ(code, l.code);
    }
  }
}

}  // namespace
}  // namespace strialis
