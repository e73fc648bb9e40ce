// POSIX implementation of the file services. The Windows build would replace
// this one file.
#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include <utility>

namespace strialis::platform {

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

std::string ParentFolder(const std::string& path) {
  const auto pos = path.find_last_of('/');
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

char PathSeparator() {
  return '/';
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  Close();
}

std::int64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t File::Read(void* buf, std::size_t n) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
  }
}

bool File::ReadExact(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const std::int64_t r = Read(p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

std::int64_t File::ReadAt(void* buf, std::size_t n, std::int64_t offset) {
  if (fd_ < 0 || offset < 0) return -1;
  for (;;) {
    const ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
  }
}

bool File::WriteAll(const void* buf, std::size_t n) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool File::WriteAllAt(const void* buf, std::size_t n, std::int64_t offset) {
  if (fd_ < 0 || offset < 0) return false;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += w;
  }
  return true;
}

bool File::Seek(std::int64_t offset) {
  return fd_ >= 0 && offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

namespace {

// Locks belong to the open file, not to the process (open file description
// locks): two opens of one file in this process exclude each other, and
// closing one descriptor does not silently drop a lock held through another,
// as classic process-wide record locks would. They interoperate with the
// record locks of other processes. Kernels without them get record locks.
int SetLock(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however far it grows
#if defined(F_OFD_SETLK)
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) break;
  }
  if (errno != EINVAL) return -1;
#endif
  for (;;) {
    if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

bool File::LockExclusive() {
  return fd_ >= 0 && SetLock(fd_, F_WRLCK, true) == 0;
}

bool File::TryLockExclusive() {
  return fd_ >= 0 && SetLock(fd_, F_WRLCK, false) == 0;
}

bool File::Unlock() {
  return fd_ >= 0 && SetLock(fd_, F_UNLCK, false) == 0;
}

bool File::Truncate(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

namespace {
FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

std::optional<FileId> FileIdAt(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

std::optional<FileId> File::Id() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return IdOf(st);
}

bool File::Close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

namespace {

// Opening a FIFO for reading blocks until a writer appears, so every open is
// non-blocking; the type is checked on the open descriptor (no race with a
// rename between a stat and the open) before blocking mode is restored.
int OpenChecked(const std::string& path, int flags, mode_t mode, OpenFailure* failure = nullptr) {
  OpenFailure ignored;
  OpenFailure& why = failure != nullptr ? *failure : ignored;
  why = OpenFailure::kMissing;
  if (path.empty()) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = errno == ENOENT || errno == ENOTDIR ? OpenFailure::kMissing
          : errno == EACCES || errno == EPERM ? OpenFailure::kPermissionDenied
          : errno == ENXIO || errno == EISDIR ? OpenFailure::kNotRegularFile
                                              : OpenFailure::kOther;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = OpenFailure::kNotRegularFile;
    ::close(fd);
    return -1;
  }
  why = OpenFailure::kNone;
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

const char* OpenFailureText(OpenFailure why) {
  switch (why) {
    case OpenFailure::kMissing:
      return "not found";
    case OpenFailure::kPermissionDenied:
      return "permission denied";
    case OpenFailure::kNotRegularFile:
      return "not a regular file";
    default:
      return "cannot be opened";
  }
}

File OpenForReading(const std::string& path) {
  return File(OpenChecked(path, O_RDONLY, 0));
}

File OpenForReading(const std::string& path, OpenFailure& failure) {
  return File(OpenChecked(path, O_RDONLY, 0, &failure));
}

File CreateForWriting(const std::string& path) {
  // O_TRUNC is applied after the type check: truncating is harmless for a
  // regular file and refused for anything else.
  File f(OpenChecked(path, O_WRONLY | O_CREAT, 0666));
  if (f.IsOpen() && ::ftruncate(f.NativeHandle(), 0) != 0) f.Close();
  return f;
}

File CreateNewForWriting(const std::string& path) {
  return File(OpenChecked(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
}

File OpenForReplacing(const std::string& path) {
  return File(OpenChecked(path, O_WRONLY | O_CREAT, 0666));
}

File OpenForReadingAndWriting(const std::string& path) {
  return File(OpenChecked(path, O_RDWR, 0));
}

File OpenForAppending(const std::string& path) {
  return File(OpenChecked(path, O_WRONLY | O_CREAT | O_APPEND, 0666));
}

namespace {

std::FILE* AdoptDescriptor(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return f;
}

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// True when a descriptor listed in the fd folder of one process resolves to
// the file (dev, ino). stat through the /proc link reaches the open file
// itself, whatever name it was opened by.
bool DescriptorsReach(int fd_dir, dev_t dev, ino_t ino) {
  DIR* fds = ::fdopendir(fd_dir);
  if (fds == nullptr) {
    ::close(fd_dir);
    return false;
  }
  bool found = false;
  while (const dirent* e = ::readdir(fds)) {
    if (!AllDigits(e->d_name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(fds), e->d_name, &st, 0) == 0 && st.st_dev == dev && st.st_ino == ino) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

}  // namespace

std::FILE* OpenCFileForReading(const std::string& path) {
  return AdoptDescriptor(OpenChecked(path, O_RDONLY, 0), "rb");
}

std::FILE* CreateNewCFile(const std::string& path) {
  return AdoptDescriptor(OpenChecked(path, O_WRONLY | O_CREAT | O_EXCL, 0666), "wb");
}

std::int64_t CFileSize(std::FILE* f) {
  struct stat st;
  if (f == nullptr || ::fstat(::fileno(f), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// What fuser does: every process's open descriptors, as listed under /proc.
// Processes of other users are not visible without privileges and are
// skipped, as are processes that end during the scan.
bool FileOpenElsewhere(const std::string& path) {
  struct stat target;
  if (path.empty() || ::stat(path.c_str(), &target) != 0) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(proc)) {
    if (!AllDigits(e->d_name)) continue;
    const std::string fd_path = std::string(e->d_name) + "/fd";
    const int fd_dir = ::openat(::dirfd(proc), fd_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0) continue;
    if (DescriptorsReach(fd_dir, target.st_dev, target.st_ino)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace strialis::platform
