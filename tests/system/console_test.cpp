#include "system/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace strialis::platform {
namespace {

// Standard output redirected into a pipe for the life of the object.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // What has reached the pipe so far, without waiting for more.
  std::string Available() {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(WriteConsoleLine, EachLineReachesAPipeAsSoonAsItIsWritten) {
  CapturedStdout out;
  WriteConsoleLine("Loading image.");
  EXPECT_EQ(out.Available(), "Loading image.\n");
  WriteConsoleLine("");
  WriteConsoleLine(std::string("a\0b", 3));
  EXPECT_EQ(out.Available(), std::string("\na\0b\n", 5));
}

}  // namespace
}  // namespace strialis::platform
