#include "fda/fda_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace strialis {
namespace {

// The format's codes and the bytes one element takes in the file, all planes
// together: complex elements are two doubles, colour elements three bytes.
TEST(FdaLayoutOf, KnowsExactlyTheCodesOfTheFormat) {
  const std::map<int, int> element_bytes = {{100, 1},  {200, 1},  {201, 4}, {202, 4}, {203, 8},
                                            {204, 16}, {210, 3},  {300, 1}, {301, 4}, {302, 4},
                                            {303, 8},  {304, 16}, {310, 3}};
  for (int code = -400; code <= 400; ++code) {
    const std::optional<FdaLayout> l = FdaLayoutOf(code);
    const auto known = element_bytes.find(code);
    ASSERT_EQ(l.has_value(), known != element_bytes.end()) << code;
    if (!l) continue;
    EXPECT_EQ(l->code, code);
    EXPECT_EQ(l->planes * l->element_bytes, known->second) << code;
    // The hundreds tell the dimensions after the code.
    EXPECT_EQ(l->dims, code / 100) << code;
    EXPECT_EQ(l->HeaderBytes(), 4 * (1 + code / 100)) << code;
    EXPECT_EQ(l->MaxCount(), l->dims < 3 ? INT32_MAX : INT64_MAX) << code;
  }
  EXPECT_EQ(FdaVolumeLayout<CompX>().code, 304);
  EXPECT_EQ(FdaVolumeLayout<float>().code, 302);
  EXPECT_EQ(FdaImageLayout<int>().code, 201);
}

}  // namespace
}  // namespace strialis
