/*
 * Tests the text reader and writer on real files: the reader splits at CR LF, LF or a lone CR,
 * drops a byte order mark only at the very start and keeps NUL bytes, while the writer ends each
 * line with CR LF and writes no mark, either replacing a file or appending to it. Both throw
 * IoError instead of opening a missing path, a folder or a file another process has write-locked.
 * Lines() opens with OpenTextForReading and collects ReadLine results until it returns false.
 */
#include "system/text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/io_error.h"
#include "scratch_folder.h"
#include "second_process.h"

namespace strialis::platform {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteText;

std::vector<std::string> Lines(const std::string& path) {
  File f = OpenTextForReading(path);
  TextReader reader(f);
  std::vector<std::string> out;
  std::string line;
  while (reader.ReadLine(line)) out.push_back(line);
  return out;
}

using Strings = std::vector<std::string>;

TEST(TextReader, SplitsAtEveryUsualLineEnd) {
  ScratchFolder dir;
  const std::string big(70000, 'x');  // longer than one buffer
  // In the CR LF case the CR is byte 65536 and the LF byte 65537, so a reader must join an end
  // split between two reads.
  const struct {
    const char* name;
    std::string text;
    Strings lines;
  } rows[] = {
      {"empty file", "", {}},
      {"mark alone", "\xEF\xBB\xBF", {}},
      {"mark then a line",
       "\xEF\xBB\xBF"
       "a\r\nb",
       {"a", "b"}},
      {"mark only at the start", "a\n\xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}},
      {"no line end", "abc", {"abc"}},
      {"final end makes no empty line", "a\n", {"a"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"empty lines kept", "\n\r\n\r", {"", "", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"line longer than a buffer", big + "\r\nz", {big, "z"}},
      {"CR LF across buffers", std::string(65535, 'y') + "\r\nz", {std::string(65535, 'y'), "z"}},
      {"NUL bytes kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  // Every row reuses one path; WriteText truncates, so no earlier row's text is left behind.
  for (const auto& r : rows) {
    const std::string path = dir / "t.txt";
    WriteText(path, r.text);
    EXPECT_EQ(Lines(path), r.lines) << r.name;
  }
}

TEST(TextReader, OpeningFailsLoudly) {
  ScratchFolder dir;
  EXPECT_THROW(OpenTextForReading(dir / "missing.txt"), IoError);
  EXPECT_THROW(OpenTextForReading(dir.path()), IoError);
}

TEST(TextWriter, WritesCrLfLinesWithoutMark) {
  ScratchFolder dir;
  const std::string path = dir / "w.txt";
  // The old text is longer than what Create writes, so leftover bytes would show if Create did not
  // truncate.
  WriteText(path, "old content that is longer");
  auto w = TextWriter::Create(path);
  w.WriteLine("caf\xC3\xA9");
  w.WriteLine("");
  w.Close();
  const std::string created = "caf\xC3\xA9\r\n\r\n";
  auto bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), created);

  auto a = TextWriter::Append(path);
  a.WriteLine("more");
  a.Close();
  bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), created + "more\r\n");

  // Append on a missing path creates the file.
  auto fresh = TextWriter::Append(dir / "new.txt");
  fresh.WriteLine("1");
  fresh.Close();
  EXPECT_EQ(Lines(dir / "new.txt"), Strings{"1"});
}

TEST(TextWriter, RefusesWithoutTouchingWhatIsOnDisk) {
  ScratchFolder dir;
  EXPECT_THROW(TextWriter::Create(dir / "no/such/folder.txt"), IoError);
  EXPECT_THROW(TextWriter::Append(dir.path()), IoError);

  const std::string path = dir / "held.txt";
  WriteText(path, "keep me\n");
  // The child's write lock makes both Create and Append throw; after Release the original line
  // must still be there.
  testing::FileHolder holder(path, /*lock=*/true);
  ASSERT_TRUE(holder.Ready());
  EXPECT_THROW(TextWriter::Create(path), IoError);
  EXPECT_THROW(TextWriter::Append(path), IoError);
  holder.Release();
  EXPECT_EQ(Lines(path), Strings{"keep me"});
}

}  // namespace
}  // namespace strialis::platform
