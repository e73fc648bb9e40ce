/*
 * Tests the platform file layer on real files in a per-test scratch folder: opening for reading,
 * replacing and creating, the reason and text for a failed open, locks and open descriptors seen
 * across processes, and the buffered stream over a File. A second process comes from FileHolder,
 * which keeps a file open or write-locked until released, or from an unprivileged child for the
 * permission checks. Each test first builds its files, then checks the result of the call and,
 * where it matters, what is left on disk.
 */
#include "system/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "second_process.h"
#include "system/file_stream.h"
#include "tests/system/unprivileged_child.h"

namespace strialis::platform {
namespace {

using strialis::testing::ReadBytes;
using strialis::testing::ScratchFolder;
using strialis::testing::WriteText;

// Lets a unique_ptr close the handles from the C-style openers; unique_ptr never calls its deleter
// on null, so a failed open needs no check.
struct CFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

TEST(TryLockExclusive, FailsAtOnceWhileAnotherProcessHoldsTheLock) {
  ScratchFolder dir;
  const std::string path = dir / "f";
  WriteText(path, "abc");
  {
    // The child holds a write lock on the whole file until the end of this block, when its
    // destructor lets it exit and waits for it.
    strialis::testing::FileHolder other(path, /*lock=*/true);
    ASSERT_TRUE(other.Ready());
    File f = OpenForReplacing(path);
    ASSERT_TRUE(f.IsOpen());
    // A lock call that waited instead of failing would hang here, since the child only lets go
    // after this block.
    EXPECT_FALSE(f.TryLockExclusive());
  }
  // The child has ended, so its lock is gone and the same open now gets the lock.
  File f = OpenForReplacing(path);
  EXPECT_TRUE(f.TryLockExclusive());
  EXPECT_TRUE(f.Unlock());
}

TEST(OpenForReading, SaysWhyAFileCannotBeOpened) {
  ScratchFolder dir;
  WriteText(dir / "f", "abc");
  // A FIFO exists but is no regular file, so like the folder itself it must come back as
  // kNotRegularFile.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The text is what reports show the user for a failed open.
  const struct {
    std::string path;
    OpenFailure why;
    std::string text;
  } cases[] = {
      {dir / "f", OpenFailure::kNone, ""},
      {dir / "missing", OpenFailure::kMissing, "not found"},
      {dir / "f/below-a-file", OpenFailure::kMissing, "not found"},
      {"", OpenFailure::kMissing, "not found"},
      {dir.path(), OpenFailure::kNotRegularFile, "not a regular file"},
      {dir / "fifo", OpenFailure::kNotRegularFile, "not a regular file"},
  };
  for (const auto& c : cases) {
    // Starting from kOther shows a call that leaves the reason unset, even for the file that opens
    // and must report kNone.
    OpenFailure why = OpenFailure::kOther;
    const File f = OpenForReading(c.path, why);
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_EQ(f.IsOpen(), c.why == OpenFailure::kNone) << c.path;
    if (!f.IsOpen()) {
      EXPECT_EQ(OpenFailureText(why), c.text) << c.path;
    }
  }
  // No case above yields kOther, so its text is checked on its own.
  EXPECT_STREQ(OpenFailureText(OpenFailure::kOther), "cannot be opened");
}

TEST(OpenForReading, SaysWhenPermissionIsDenied) {
  ScratchFolder dir;
  // The unprivileged user must be able to pass through the scratch folder to reach the two paths.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteText(dir / "locked", "abc");
  // Mode 0 on the file denies reading it; mode 0 on the closed folder denies reaching inside it.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
  ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
  WriteText(dir / "closed/inside", "abc");
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
  // The child counts the paths that open or give another reason, so a status of zero means both
  // were denied with the right text.
  const int status = strialis::testing::RunUnprivileged([&] {
    int wrong = 0;
    for (const std::string& path : {dir / "locked", dir / "closed/inside"}) {
      OpenFailure why = OpenFailure::kNone;
      wrong += OpenForReading(path, why).IsOpen() || why != OpenFailure::kPermissionDenied ||
               std::string(OpenFailureText(why)) != "permission denied";
    }
    return wrong;
  });
  ::chmod((dir / "closed").c_str(), 0700);
  if (status == strialis::testing::kCannotDrop)
    GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(status, 0);
}

TEST(OpenForReplacing, KeepsTheContentUntilTruncated) {
  ScratchFolder dir;
  const std::string path = dir / "f";
  WriteText(path, "abcdef");
  File f = OpenForReplacing(path);
  ASSERT_TRUE(f.IsOpen());
  // The existing six bytes survive the open; only Truncate shortens the file, and a negative
  // length is refused.
  EXPECT_EQ(f.Size(), 6);
  ASSERT_TRUE(f.Truncate(2));
  EXPECT_EQ(f.Size(), 2);
  EXPECT_FALSE(f.Truncate(-1));
  f.Close();
  EXPECT_EQ(ReadBytes(path), (std::vector<unsigned char>{'a', 'b'}));

  // A missing path is created, while a folder and a FIFO are refused.
  File created = OpenForReplacing(dir / "new");
  EXPECT_TRUE(created.IsOpen());
  EXPECT_TRUE(PathExists(dir / "new"));
  EXPECT_FALSE(OpenForReplacing(dir.path()).IsOpen());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(OpenForReplacing(dir / "fifo").IsOpen());
}

TEST(OpenCFileForReading, OpensRegularFilesOnly) {
  ScratchFolder dir;
  WriteText(dir / "f", "hello");
  CFile f(OpenCFileForReading(dir / "f"));
  ASSERT_TRUE(f);
  EXPECT_EQ(CFileSize(f.get()), 5);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f.get()), 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_FALSE(CFile(OpenCFileForReading(dir / "missing")));
  EXPECT_FALSE(CFile(OpenCFileForReading(dir.path())));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(CFile(OpenCFileForReading(dir / "fifo")));
  // A null handle gives -1 rather than a size.
  EXPECT_EQ(CFileSize(nullptr), -1);
}

TEST(CreateNewCFile, RefusesAnythingAlreadyThere) {
  ScratchFolder dir;
  WriteText(dir / "old", "keep");
  EXPECT_FALSE(CFile(CreateNewCFile(dir / "old")));
  // The refused create left the old file at its four bytes.
  EXPECT_EQ(ReadBytes(dir / "old").size(), 4u);
  EXPECT_FALSE(CFile(CreateNewCFile(dir.path())));
  CFile f(CreateNewCFile(dir / "new"));
  ASSERT_TRUE(f);
  EXPECT_EQ(std::fwrite("xy", 1, 2, f.get()), 2u);
  f.reset();
  EXPECT_EQ(ReadBytes(dir / "new").size(), 2u);
}

TEST(FileOpenElsewhere, SeesDescriptorsOfOtherProcessesWhateverTheName) {
  ScratchFolder dir;
  const std::string path = dir / "f";
  WriteText(path, "x");
  EXPECT_FALSE(FileOpenElsewhere(path));
  EXPECT_FALSE(FileOpenElsewhere(dir / "missing"));
  EXPECT_FALSE(FileOpenElsewhere(""));
  // A hard link is the same file under another name, so the holder opening alias must be seen
  // through path.
  ASSERT_EQ(::link(path.c_str(), (dir / "alias").c_str()), 0);
  {
    strialis::testing::FileHolder other(dir / "alias", /*lock=*/false);
    ASSERT_TRUE(other.Ready());
    EXPECT_TRUE(FileOpenElsewhere(path));
  }
  EXPECT_FALSE(FileOpenElsewhere(path));
  File mine = OpenForReading(path);
  // A descriptor held by this process counts as well.
  EXPECT_TRUE(FileOpenElsewhere(path));
}

TEST(FileStreamBuf, CarriesSmallAndLargeWritesAndReadsInOrder) {
  ScratchFolder dir;
  const std::string path = dir / "s";
  std::vector<char> big(300'000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  {
    File f = CreateForWriting(path);
    ASSERT_TRUE(f.IsOpen());
    // With a 1024-byte buffer, the one-byte put, the 300000-byte write and the four-byte tail take
    // the small and the oversized paths.
    FileStreamBuf buf(f, 1024);
    std::ostream os(&buf);
    os.put('A');
    os.write(big.data(), static_cast<std::streamsize>(big.size()));
    os.write("tail", 4);
    ASSERT_TRUE(os.flush());
  }
  File f = OpenForReading(path);
  // 1 + 300000 + 4 = 300005 bytes.
  ASSERT_EQ(f.Size(), static_cast<std::int64_t>(1 + big.size() + 4));
  FileStreamBuf buf(f, 1024);
  std::istream is(&buf);
  EXPECT_EQ(is.get(), 'A');
  std::vector<char> back(big.size());
  // A small read, then one larger than the buffer, then the rest.
  is.read(back.data(), 10);
  // 5000 bytes is more than the 1024-byte buffer holds.
  is.read(back.data() + 10, 5000);
  is.read(back.data() + 5010, static_cast<std::streamsize>(back.size() - 5010));
  EXPECT_EQ(back, big);
  char rest[8];
  // Only four bytes are left, so the read of eight stops at end of file with gcount 4.
  is.read(rest, sizeof rest);
  EXPECT_EQ(is.gcount(), 4);
  EXPECT_EQ(std::string(rest, 4), "tail");
}

}  // namespace
}  // namespace strialis::platform
