// The plug-in as the host sees it: a process started without options, whose
// exit code and console lines are all it says.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "containers/grids.h"
#include "imagefiles/bitmap_encoding.h"

namespace strialis {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_status;
  std::string out;
};

// Starts the executable through a link in dir, so that dir is the folder the
// plug-in takes as its own.
Outcome Start(const fs::path& dir) {
  const fs::path link = dir / "strialis";
  if (!fs::exists(link)) fs::create_symlink(STRIALIS_EXECUTABLE, link);
  std::string cmd(1, '\'');
  cmd.append(link.string()).append("' 2>&1");
  FILE* p = ::popen(cmd.c_str(), "r");
  Outcome o{-1, {}};
  if (p == nullptr) return o;
  std::array<char, 256> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    o.out.append(buf.data(), n);
  const int status = ::pclose(p);
  o.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("strialis-exe-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Executable, ExitCodesAsTheShellSeesThem) {
  EXPECT_EQ(Start(dir_).exit_status, 255);
  std::ofstream(dir_ / "StrialisPAR.xml") << "plain text, not XML";
  const Outcome malformed = Start(dir_);
  EXPECT_EQ(malformed.exit_status, 254);
  EXPECT_EQ(malformed.out, "");
}

TEST_F(Executable, CompleteRunPrintsItsLinesAndWritesItsFiles) {
  V2UC im = CreateV2UC(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) im[y][x] = static_cast<unsigned char>((x * 7 + y * 3) % 50 * 5);
  ASSERT_TRUE(V2UCToBmp(im, (dir_ / "in.bmp").string()));
  std::ofstream(dir_ / "StrialisPAR.xml")
      << "<?xml version=\"1.0\"?><Parameters><IN Value=\"" << (dir_ / "in.bmp").string()
      << "\"/><OUT Value=\"" << (dir_ / "o.fda").string() << "\"/><OUTPREV Value=\""
      << (dir_ / "p.bmp").string() << "\"/><Taille Value=\"16\"/><Export Value=\""
      << (dir_ / "c.fda").string() << "\"/></Parameters>";
  const Outcome o = Start(dir_);
  EXPECT_EQ(o.exit_status, 0);
  EXPECT_EQ(o.out,
            "Loading image.\nLocal orientation computation.\nPreview computation.\n"
            "Confidence index exported.\nOperation completed.\n");
  EXPECT_EQ(fs::file_size(dir_ / "o.fda"), 12u + 8u * 64 * 48);
  EXPECT_EQ(fs::file_size(dir_ / "c.fda"), 12u + 8u * 64 * 48);
  EXPECT_TRUE(fs::exists(dir_ / "p.bmp"));
}

TEST_F(Executable, HostThatStopsReadingDoesNotCostTheOutputs) {
  ASSERT_TRUE(V2UCToBmp(CreateV2UC(32, 32), (dir_ / "in.bmp").string()));
  std::ofstream(dir_ / "StrialisPAR.xml")
      << "<P><IN Value=\"" << (dir_ / "in.bmp").string() << "\"/><OUT Value=\""
      << (dir_ / "o.fda").string() << "\"/></P>";
  const fs::path link = dir_ / "strialis";
  fs::create_symlink(STRIALIS_EXECUTABLE, link);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody will ever read the console
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execl(link.c_str(), link.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(dir_ / "o.fda"));
}

}  // namespace
}  // namespace strialis
