// File-system services of the platform seam: existence tests, deletion, safe
// opening of input files (regular files only, never blocking on a FIFO or a
// device), output files with an exclusive advisory lock, and exact reads/writes.
// Callers see no OS types; every OS difference stays in files.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace strialis::platform {

// True when something (file, folder, ...) exists at path.
bool PathExists(const std::string& path);
// True when path names a regular file (after following links).
bool IsRegularFile(const std::string& path);
// Removes the file at path. False when it cannot be removed (missing, a folder,
// no permission); errno-free on purpose: callers only report success.
bool RemoveFile(const std::string& path);
// Folder part of a path (everything before the last separator), "" when none.
std::string ParentFolder(const std::string& path);
// The native folder separator.
char PathSeparator();
// Absolute path of the running executable, "" when the system cannot tell.
std::string ExecutablePath();

// Identity of a file, whatever names lead to it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
// The identity of the file at path; nullopt when nothing can be found there.
std::optional<FileId> FileIdAt(const std::string& path);

// Why a file could not be opened for reading.
enum class OpenFailure {
  kNone,
  kMissing,           // nothing at path, or a part of it is no folder
  kPermissionDenied,  // the process may not read it (or search a folder on the way)
  kNotRegularFile,    // a folder, FIFO, device or socket
  kOther,
};

// Why a file did not open, in the words every report of this toolkit uses:
// "not found", "permission denied", "not a regular file", and "cannot be
// opened" for any other failure (kNone included, which no failed open gives).
const char* OpenFailureText(OpenFailure why);

// An open file, closed on destruction. Move-only.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return fd_ >= 0; }
  // Size in bytes at the time of the call, -1 on error.
  std::int64_t Size() const;
  // Reads up to n bytes at the current position; returns the count read (0 at
  // the end), -1 on error. Retries interrupted reads.
  std::int64_t Read(void* buf, std::size_t n);
  // Reads exactly n bytes; false on a short read or an error.
  bool ReadExact(void* buf, std::size_t n);
  // Reads up to n bytes at offset without moving the position; count or -1.
  std::int64_t ReadAt(void* buf, std::size_t n, std::int64_t offset);
  // Writes all n bytes; false on any error.
  bool WriteAll(const void* buf, std::size_t n);
  // Writes all n bytes at offset without moving the position; false on any
  // error. Several threads may write disjoint ranges at once.
  bool WriteAllAt(const void* buf, std::size_t n, std::int64_t offset);
  // Moves the position to offset from the start; false on error.
  bool Seek(std::int64_t offset);
  // Takes (waiting for it) or releases an exclusive advisory lock on the whole
  // file. Readers that do not lock are not held back.
  bool LockExclusive();
  bool Unlock();
  // Takes the same lock without waiting: false at once when another process
  // holds a lock on the file.
  bool TryLockExclusive();
  // Cuts or extends the file to size bytes; false on error.
  bool Truncate(std::int64_t size);
  // The identity of the open file; nullopt when closed.
  std::optional<FileId> Id() const;
  // Closes now; false when the close reported an error (lost delayed write).
  bool Close();

  // Native descriptor for code inside the platform layer only.
  int NativeHandle() const { return fd_; }

 private:
  friend File OpenForReading(const std::string& path);
  friend File OpenForReading(const std::string& path, OpenFailure& failure);
  friend File CreateForWriting(const std::string& path);
  friend File CreateNewForWriting(const std::string& path);
  friend File OpenForReplacing(const std::string& path);
  friend File OpenForReadingAndWriting(const std::string& path);
  friend File OpenForAppending(const std::string& path);
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens an existing regular file for reading, sharing it with other readers and
// writers. Folders, FIFOs, devices and sockets are refused without blocking.
// Returns a closed File on failure.
File OpenForReading(const std::string& path);
// OpenForReading that says why it failed (kNone when the file is open).
File OpenForReading(const std::string& path, OpenFailure& failure);
// Creates the file, replacing (truncating) any file of that name. Refuses to
// write through a FIFO or device. Returns a closed File on failure.
File CreateForWriting(const std::string& path);
// Creates a new file; fails when anything already exists at path.
File CreateNewForWriting(const std::string& path);
// Opens a regular file for writing, creating it when missing but keeping its
// content: a writer that must lock before it replaces the content truncates
// once it holds the lock. Refuses FIFOs and devices.
File OpenForReplacing(const std::string& path);
// Opens an existing regular file for reading and writing without changing it,
// for readers that must hold a write lock while they read. A file this process
// may not write fails to open.
File OpenForReadingAndWriting(const std::string& path);
// Opens a regular file for writing at its end, creating it when missing.
File OpenForAppending(const std::string& path);

// C standard streams opened with the same rules as OpenForReading and
// CreateNewForWriting (regular files only, never blocking on a FIFO). Null on
// failure; the caller closes them with fclose.
std::FILE* OpenCFileForReading(const std::string& path);
std::FILE* CreateNewCFile(const std::string& path);
// Size in bytes of the file behind a C stream, -1 on error.
std::int64_t CFileSize(std::FILE* f);

// True when some process (this one included) has the file at path open, as
// far as this process can see: on Linux, the open descriptors listed under
// /proc of every process it may inspect. False when path does not exist.
bool FileOpenElsewhere(const std::string& path);

}  // namespace strialis::platform
