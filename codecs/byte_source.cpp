// File- and memory-backed byte sources for the decoders.
#include "codecs/byte_source.h"

#include <cstring>

namespace strialis::platform {

ByteSource ByteSource::FromFile(File& file) {
  ByteSource s;
  s.file_ = &file;
  // The size is taken once, here: a file that later grows is read only up to it, and a size of -1
  // (unreadable) makes every later read fail.
  s.size_ = file.Size();
  return s;
}

ByteSource ByteSource::FromMemory(const unsigned char* data, std::size_t size) {
  ByteSource s;
  s.data_ = data;
  // A null pointer gives size 0, so every read returns 0 without touching the pointer.
  s.size_ = data == nullptr ? 0 : static_cast<std::int64_t>(size);
  return s;
}

std::int64_t ByteSource::ReadSomeAt(void* buf, std::size_t n, std::int64_t offset) {
  // The count goes up before any check, so failed and empty reads are counted too.
  ++reads_;
  if (size_ < 0 || offset < 0) return -1;
  if (offset >= size_ || n == 0) return 0;
  const auto left = static_cast<std::uint64_t>(size_ - offset);
  const std::size_t want = n < left ? n : static_cast<std::size_t>(left);
  if (file_ == nullptr) {
    std::memcpy(buf, data_ + offset, want);
    return static_cast<std::int64_t>(want);
  }
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  // The file's ReadAt may return fewer bytes than asked, so reading repeats until want bytes are
  // in or the file ends.
  while (done < want) {
    const std::int64_t r =
        file_->ReadAt(p + done, want - done, offset + static_cast<std::int64_t>(done));
    if (r < 0) return -1;
    if (r == 0) break;  // the file shrank since the size was taken
    done += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(done);
}

const unsigned char* ByteSource::ViewSomeAt(unsigned char* scratch, std::size_t n,
                                            std::int64_t offset, std::int64_t& got) {
  // A file source copies into scratch; a memory source returns a pointer into its own bytes with
  // no copy.
  if (file_ != nullptr) {
    got = ReadSomeAt(scratch, n, offset);
    return got > 0 ? scratch : nullptr;
  }
  ++reads_;
  got = -1;
  if (offset < 0) return nullptr;
  got = 0;
  if (offset >= size_ || n == 0) return nullptr;
  const auto left = static_cast<std::uint64_t>(size_ - offset);
  got = static_cast<std::int64_t>(n < left ? n : left);
  return data_ + offset;
}

bool ByteSource::ReadAt(void* buf, std::size_t n, std::int64_t offset) {
  // Checked before reading, unlike ReadSomeAt: with size 100, offset 90 and n 20 this fails, where
  // ReadSomeAt would return 10.
  if (offset < 0 || size_ < 0 ||
      static_cast<std::uint64_t>(offset) > static_cast<std::uint64_t>(size_) ||
      n > static_cast<std::uint64_t>(size_ - offset))
    return false;
  return ReadSomeAt(buf, n, offset) == static_cast<std::int64_t>(n);
}

}  // namespace strialis::platform
