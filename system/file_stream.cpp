// Stream buffer over a platform File: one get buffer, one put buffer, and a
// bypass for large transfers so that megabyte blocks cost one system call.
#include "system/file_stream.h"

#include <algorithm>
#include <cstring>

namespace strialis::platform {

// Both buffers get the same size, at least one byte; the get area starts empty so the first read
// goes through underflow, and the put area spans the whole output buffer.
FileStreamBuf::FileStreamBuf(File& file, std::size_t buffer_bytes)
    : file_(file), in_(std::max<std::size_t>(buffer_bytes, 1)), out_(in_.size()) {
  setg(in_.data(), in_.data(), in_.data());
  setp(out_.data(), out_.data() + out_.size());
}

FileStreamBuf::~FileStreamBuf() {
  // Like std::filebuf: a last flush whose failure nobody can see. Writers that
  // care call pubsync() (or flush the stream) and check it first.
  FlushOutput();
}

// The put area is reset even when the write fails, so bytes that failed to reach the file are
// dropped rather than retried.
bool FileStreamBuf::FlushOutput() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  if (n == 0) return true;
  const bool ok = file_.WriteAll(pbase(), n);
  setp(out_.data(), out_.data() + out_.size());
  return ok;
}

FileStreamBuf::int_type FileStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::int64_t n = file_.Read(in_.data(), in_.size());
  // A zero or negative Read (end of file or error) leaves an empty get area, so later reads also
  // call underflow.
  if (n <= 0) {
    setg(in_.data(), in_.data(), in_.data());
    return traits_type::eof();
  }
  setg(in_.data(), in_.data(), in_.data() + n);
  return traits_type::to_int_type(*gptr());
}

std::streamsize FileStreamBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  const std::streamsize buffered = std::min<std::streamsize>(n, egptr() - gptr());
  if (buffered > 0) {
    std::memcpy(s, gptr(), static_cast<std::size_t>(buffered));
    gbump(static_cast<int>(buffered));
    done = buffered;
  }
  // With the default 65536-byte buffer and 100 bytes buffered, a 200000-byte request copies those
  // 100, then asks the file for 199900 straight into s; a shorter Read loops for the rest, and a
  // tail below the buffer size refills the buffer.
  while (done < n) {
    const std::streamsize rest = n - done;
    if (rest >= static_cast<std::streamsize>(in_.size())) {
      const std::int64_t r = file_.Read(s + done, static_cast<std::size_t>(rest));
      if (r <= 0) break;
      done += r;
    } else {
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      const std::streamsize take = std::min<std::streamsize>(rest, egptr() - gptr());
      std::memcpy(s + done, gptr(), static_cast<std::size_t>(take));
      gbump(static_cast<int>(take));
      done += take;
    }
  }
  return done;
}

FileStreamBuf::int_type FileStreamBuf::overflow(int_type ch) {
  if (!FlushOutput()) return traits_type::eof();
  // An eof argument means flush only, which succeeded here.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize FileStreamBuf::xsputn(const char* s, std::streamsize n) {
  const std::streamsize room = epptr() - pptr();
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Any failure reports 0 written, even if part of the earlier buffered output reached the file.
  if (!FlushOutput()) return 0;
  if (n >= static_cast<std::streamsize>(out_.size()))
    return file_.WriteAll(s, static_cast<std::size_t>(n)) ? n : 0;
  // After the flush the buffer is empty and n is below its size, so this copy fits.
  std::memcpy(pptr(), s, static_cast<std::size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

int FileStreamBuf::sync() {
  return FlushOutput() ? 0 : -1;
}

}  // namespace strialis::platform
