/*
 * Checks DecodedSizeAllowed against a table of width, height, bytes per pixel, file size and
 * minimum, each row traced by its name. The rows expect a ceiling of 16384 by 16384 pixels, a
 * longest side of 65536, rejection of zero or negative inputs, of int64 overflow and of a zero or
 * large bytes per pixel, and a file of at least width times height times the minimum; a NaN
 * minimum checks only the ceiling.
 */
#include "codecs/image_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace strialis::platform {
namespace {

TEST(DecodedSizeAllowed, AcceptsWhatTheCeilingAndTheFileAllow) {
  constexpr std::int64_t kBig = std::numeric_limits<std::int64_t>::max();
  // The file rule traced on two rows: 1000 * 1000 * 0.001 = 1000 bytes passes, while 999 fails.
  struct Row {
    const char* name;
    std::int64_t w, h;
    int bpp;
    std::int64_t file;
    double min;
    bool allowed;
  } rows[] = {
      {"one pixel", 1, 1, 3, 3, 3.0, true},
      {"zero width", 0, 10, 3, 1000, 0.0, false},
      {"negative height", 10, -1, 3, 1000, 0.0, false},
      {"ceiling exactly", 16384, 16384, 3, kBig, 3.0, true},
      {"one pixel over the ceiling", 16384, 16385, 3, kBig, 0.0, false},
      {"longest side", 65536, 4096, 1, kBig, 0.0, true},
      {"side over the limit", 65537, 1, 1, kBig, 0.0, false},
      {"product overflowing int64", std::int64_t{1} << 40, std::int64_t{1} << 40, 4, kBig, 0.0,
       false},
      {"gigapixels in a tiny file", 40000, 40000, 3, 100, 3.0, false},
      {"file one byte short", 10, 10, 3, 299, 3.0, false},
      {"file just big enough", 10, 10, 3, 300, 3.0, true},
      {"compressed: ceiling only", 16384, 16384, 1, 2, 0.0, true},
      {"compression ratio bound", 1000, 1000, 3, 1000, 0.001, true},
      {"beyond the compression ratio", 1000, 1000, 3, 999, 0.001, false},
      {"negative file size", 1, 1, 1, -1, 0.0, false},
      {"bytes per pixel zero", 1, 1, 0, 10, 0.0, false},
      {"bytes per pixel huge", 1, 1, 100, 1000, 0.0, false},
      {"NaN minimum means ceiling only", 4, 4, 1, 0, std::numeric_limits<double>::quiet_NaN(),
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DecodedSizeAllowed(r.w, r.h, r.bpp, r.file, r.min), r.allowed);
  }
}

}  // namespace
}  // namespace strialis::platform
