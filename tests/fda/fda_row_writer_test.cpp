/*
 * Checks F2DTRowWriter, which builds an FDA image file piece by piece, against SaveF2DT: the same
 * image written whole and written through the writer must give identical bytes. A writer is opened
 * with the sizes and then fed either in sequence with Append or by row position with WriteRows,
 * possibly from several threads. Close reports whether exactly W * H elements arrived, and any
 * failed write or wrong count makes Close fail. The file stays locked from Open to Close.
 */
#include "fda/fda_row_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "containers/models.h"
#include "fda/fda_format.h"
#include "fda/fda_test_support.h"
#include "scratch_folder.h"
#include "second_process.h"

namespace strialis {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchFolder;

TEST(F2DTRowWriter, WritesTheBytesOfSaveF2DTWhateverTheChunking) {
  std::mt19937 rng(3);
  // Random chunk lengths from 1 to 200000, drawn from a fixed seed, cut the 300000 elements of the
  // largest image at unpredictable points. Empty images skip the loop and must still match the
  // header-only file.
  for (auto [W, H] : {std::pair{1, 1}, {7, 3}, {1000, 300}, {0, 5}, {3, 0}}) {
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
    ScratchFolder dir;
    F2DTModel<double> m;
    Resize(m, W, H);
    for (int i = 0; i < W * H; ++i) m(i) = testing::Sample<double>(i) * (i % 3 ? 1 : -1);
    ASSERT_TRUE(SaveF2DT(m, dir / "whole.fda"));
    F2DTRowWriter<double> w;
    ASSERT_TRUE(w.Open(dir / "rows.fda", W, H));
    for (std::size_t done = 0, n = static_cast<std::size_t>(W) * H; done < n;) {
      const std::size_t k = std::min<std::size_t>(n - done, 1 + rng() % 200000);
      ASSERT_TRUE(w.Append(m.DT + done, k));
      done += k;
    }
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(ReadBytes(dir / "rows.fda"), ReadBytes(dir / "whole.fda"));
  }
}

TEST(F2DTRowWriter, RowsFromSeveralThreadsInAnyOrderGiveTheSameBytes) {
  ScratchFolder dir;
  const int W = 301, H = 97;
  F2DTModel<double> m;
  Resize(m, W, H);
  for (int i = 0; i < W * H; ++i) m(i) = testing::Sample<double>(i);
  ASSERT_TRUE(SaveF2DT(m, dir / "whole.fda"));
  F2DTRowWriter<double> w;
  ASSERT_TRUE(w.Open(dir / "rows.fda", W, H));
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      // Thread t writes rows in pairs 6k + 2t, 6k + 2t + 1, from the bottom up.
      for (int y = (H / 6) * 6 + 2 * t; y >= 0; y -= 6) {
        // With H = 97, thread 0 starts at row 96 with a single row. Threads 1 and 2 start at 98
        // and 100, get a negative count and skip on to 92 and 94. Together the threads cover rows
        // 0 to 96 exactly once.
        const int count = std::min(2, H - y);
        if (count > 0) {
          EXPECT_TRUE(w.WriteRows(y, count, m.DT + y * W));
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadBytes(dir / "rows.fda"), ReadBytes(dir / "whole.fda"));

  // A row outside the image, or one row too many, fails the file.
  ASSERT_TRUE(w.Open(dir / "bad.fda", W, 2));
  // Rows 1 and 2 of a 2-row image: row 2 lies outside, and after that even a valid row is refused.
  EXPECT_FALSE(w.WriteRows(1, 2, m.DT));
  EXPECT_FALSE(w.WriteRows(0, 1, m.DT));
  EXPECT_FALSE(w.Close());
  ASSERT_TRUE(w.Open(dir / "short.fda", W, 2));
  EXPECT_TRUE(w.WriteRows(1, 1, m.DT));
  EXPECT_FALSE(w.Close());
}

TEST(F2DTRowWriter, HoldsItsLockFromOpenToCloseAndExcludesASecondWriter) {
  ScratchFolder dir;
  F2DTRowWriter<double> first;
  ASSERT_TRUE(first.Open(dir / "m.fda", 2, 1));
  EXPECT_TRUE(testing::LockedByAnotherProcess(dir / "m.fda"));
  // Even in this process, a second writer of the same file stays out.
  F2DTRowWriter<double> second;
  EXPECT_FALSE(second.Open(dir / "m.fda", 1, 1));
  const double v[2] = {1.5, -2.0};
  ASSERT_TRUE(first.Append(v, 2));
  EXPECT_TRUE(first.Close());
  EXPECT_FALSE(testing::LockedByAnotherProcess(dir / "m.fda"));
  // 12 header bytes and two 8-byte doubles.
  EXPECT_EQ(ReadBytes(dir / "m.fda").size(), 28u);
}

TEST(F2DTRowWriter, CountMismatchIsAFailure) {
  ScratchFolder dir;
  const double v[3] = {1, 2, 3};
  F2DTRowWriter<double> w;
  ASSERT_TRUE(w.Open(dir / "short.fda", 3, 1));
  ASSERT_TRUE(w.Append(v, 2));
  EXPECT_FALSE(w.Close());
  ASSERT_TRUE(w.Open(dir / "long.fda", 1, 1));
  EXPECT_FALSE(w.Append(v, 2));
  EXPECT_FALSE(w.Close());
  EXPECT_FALSE(w.Open(dir / "neg.fda", -1, 1));
  EXPECT_FALSE(w.Open(dir.path(), 1, 1));  // a folder
}

}  // namespace
}  // namespace strialis
