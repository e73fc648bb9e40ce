// C++ streams over platform files: a std::streambuf that reads or writes a
// File the platform opened (and possibly locked) with its own rules, so that
// stream-based readers and writers keep the safe opening and the locks.
#pragma once

#include <streambuf>
#include <vector>

#include "system/files.h"

namespace strialis::platform {

// Buffered stream buffer over an open File, for reading or for writing (not
// both on one object). Requests at least as large as the buffer go straight
// to the file. The File must outlive the buffer. Errors show as a failed
// stream; pubsync() reports whether buffered output reached the file.
class FileStreamBuf : public std::streambuf {
 public:
  explicit FileStreamBuf(File& file, std::size_t buffer_bytes = std::size_t{1} << 16);
  ~FileStreamBuf() override;
  FileStreamBuf(const FileStreamBuf&) = delete;
  FileStreamBuf& operator=(const FileStreamBuf&) = delete;

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool FlushOutput();

  File& file_;
  std::vector<char> in_;
  std::vector<char> out_;
};

}  // namespace strialis::platform
