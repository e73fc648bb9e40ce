#include "system/folders.h"

#include <gtest/gtest.h>

#include <string>

namespace strialis::platform {
namespace {

TEST(LowerExtension, TakesWhatFollowsTheLastDotOfTheNameInAsciiLowerCase) {
  const struct {
    std::string name;
    std::string extension;
  } cases[] = {
      {"scan.TIF", "tif"},
      {"a.b.JpEg", "jpeg"},
      {".tif", "tif"},  // a leading dot still starts an extension
      {"noext", ""},
      {"dot.", ""},
      {"", ""},
      {"folder.d/name", ""},  // a dot in a folder is no extension of the file
      {"folder.d/name.PNG", "png"},
      {"x.\xC3\x89TIF", "\xC3\x89tif"},  // bytes past ASCII are left alone
      {"x.[Z]", "[z]"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerExtension(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace strialis::platform
