#include "codecs/byte_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/codecs/scratch_dir.h"

namespace strialis::platform {
namespace {

using strialis::testing::ScratchDir;

// ViewSomeAt answers as ReadSomeAt does, from memory and from a file alike:
// the same counts for ranges inside, across the end of, past and before the
// data; the same bytes; and for memory the bytes where they lie, no copy.
TEST(ByteSource, ViewSomeAtGivesWhatReadSomeAtReads) {
  std::vector<std::uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ScratchDir dir;
  const std::string path = dir.Write("b.bin", bytes);
  File file = OpenForReading(path);
  ASSERT_TRUE(file.IsOpen());
  const struct {
    std::size_t n;
    std::int64_t offset;
  } cases[] = {{10, 0},   {1000, 0}, {100, 950}, {2000, 0}, {5, 999},
               {5, 1000}, {5, 5000}, {5, -1},    {0, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " at " + std::to_string(c.offset));
    ByteSource memory = ByteSource::FromMemory(bytes.data(), bytes.size());
    ByteSource from_file = ByteSource::FromFile(file);
    std::vector<unsigned char> want(c.n + 1), scratch(c.n + 1), unused(c.n + 1);
    const std::int64_t count = memory.ReadSomeAt(want.data(), c.n, c.offset);
    for (ByteSource* source : {&memory, &from_file}) {
      std::int64_t got = -2;
      const unsigned char* view = source->ViewSomeAt(
          source->InMemory() ? unused.data() : scratch.data(), c.n, c.offset, got);
      EXPECT_EQ(got, count);
      if (got <= 0) {
        EXPECT_EQ(view, nullptr);
        continue;
      }
      ASSERT_NE(view, nullptr);
      if (source->InMemory()) {
        EXPECT_EQ(view, bytes.data() + c.offset);
      }
      EXPECT_EQ(std::vector<unsigned char>(view, view + got),
                std::vector<unsigned char>(want.begin(), want.begin() + count));
    }
    EXPECT_EQ(memory.Reads(), 2);
  }
}

}  // namespace
}  // namespace strialis::platform
