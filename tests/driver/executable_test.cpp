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
#include "scratch_folder.h"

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
  // The link is created only once, so several calls of Start in one test reuse it.
  if (!fs::exists(link)) fs::create_symlink(STRIALIS_EXECUTABLE, link);
  // The path is single-quoted for the shell that popen runs, and 2>&1 puts stderr into out as
  // well.
  std::string cmd(1, '\'');
  cmd.append(link.string()).append("' 2>&1");
  FILE* p = ::popen(cmd.c_str(), "r");
  Outcome o{-1, {}};
  if (p == nullptr) return o;
  std::array<char, 256> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    o.out.append(buf.data(), n);
  const int status = ::pclose(p);
  // An end by signal is reported as -1.
  o.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Executable : public ::testing::Test {
 protected:
  fs::path Dir() const { return dir_.path(); }
  testing::ScratchFolder dir_;
};

TEST_F(Executable, ExitCodesAsTheShellSeesThem) {
  // Without StrialisPAR.xml the run ends with 255.
  EXPECT_EQ(Start(Dir()).exit_status, 255);
  std::ofstream(Dir() / "StrialisPAR.xml") << "plain text, not XML";
  const Outcome malformed = Start(Dir());
  // A parameter file that is not XML gives 254 and prints nothing.
  EXPECT_EQ(malformed.exit_status, 254);
  EXPECT_EQ(malformed.out, "");
}

TEST_F(Executable, CompleteRunPrintsItsLinesAndWritesItsFiles) {
  V2UC im = CreateV2UC(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) im[y][x] = static_cast<unsigned char>((x * 7 + y * 3) % 50 * 5);
  ASSERT_TRUE(V2UCToBmp(im, (Dir() / "in.bmp").string()));
  std::ofstream(Dir() / "StrialisPAR.xml")
      << "<?xml version=\"1.0\"?><Parameters><IN Value=\"" << (Dir() / "in.bmp").string()
      << "\"/><OUT Value=\"" << (Dir() / "o.fda").string() << "\"/><OUTPREV Value=\""
      << (Dir() / "p.bmp").string() << "\"/><Taille Value=\"16\"/><Export Value=\""
      << (Dir() / "c.fda").string() << "\"/></Parameters>";
  const Outcome o = Start(Dir());
  EXPECT_EQ(o.exit_status, 0);
  EXPECT_EQ(o.out,
            "Loading image.\nLocal orientation computation.\nPreview computation.\n"
            "Confidence index exported.\nOperation completed.\n");
  // Each .fda output is a 12-byte header plus 8 bytes per pixel: 12 + 8*64*48.
  EXPECT_EQ(fs::file_size(Dir() / "o.fda"), 12u + 8u * 64 * 48);
  EXPECT_EQ(fs::file_size(Dir() / "c.fda"), 12u + 8u * 64 * 48);
  EXPECT_TRUE(fs::exists(Dir() / "p.bmp"));
}

TEST_F(Executable, HostThatStopsReadingDoesNotCostTheOutputs) {
  ASSERT_TRUE(V2UCToBmp(CreateV2UC(32, 32), (Dir() / "in.bmp").string()));
  std::ofstream(Dir() / "StrialisPAR.xml")
      << "<P><IN Value=\"" << (Dir() / "in.bmp").string() << "\"/><OUT Value=\""
      << (Dir() / "o.fda").string() << "\"/></P>";
  const fs::path link = Dir() / "strialis";
  // The link is made here directly, because Start is not used in this test.
  fs::create_symlink(STRIALIS_EXECUTABLE, link);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody will ever read the console
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child writes to a pipe that has no reader and execs the link with no arguments. _exit(127)
  // runs only when exec fails.
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execl(link.c_str(), link.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A run killed by SIGPIPE or any other signal fails here and shows the signal number.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(Dir() / "o.fda"));
}

}  // namespace
}  // namespace strialis
