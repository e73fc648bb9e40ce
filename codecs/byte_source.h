// Read-only random access to encoded image bytes, from an open file or from
// memory, so that every decoder has one input path and tests can feed bytes
// without touching the disk. Reads never go past the size seen at creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/files.h"

namespace strialis::platform {

class ByteSource {
 public:
  // The file must stay open while the source is used. Its size is taken now:
  // a file that keeps growing is read only up to this size.
  static ByteSource FromFile(File& file);
  // The bytes must outlive the source.
  static ByteSource FromMemory(const unsigned char* data, std::size_t size);

  // Total bytes, -1 for a file whose size could not be read.
  std::int64_t Size() const { return size_; }
  // Reads exactly n bytes at offset; false when [offset, offset + n) is not
  // inside the source or the file reports an error.
  bool ReadAt(void* buf, std::size_t n, std::int64_t offset);
  // Reads up to n bytes at offset, stopping at the end; the count, -1 on error.
  std::int64_t ReadSomeAt(void* buf, std::size_t n, std::int64_t offset);
  // ReadSomeAt without the copy where there is nothing to read: the bytes at
  // offset themselves for a source in memory, else scratch (room for n
  // bytes, unused for a source in memory) after one read into it. The count
  // goes to got (-1 on error); null when it is not positive.
  const unsigned char* ViewSomeAt(unsigned char* scratch, std::size_t n, std::int64_t offset,
                                  std::int64_t& got);
  // True for a source in memory, whose ViewSomeAt never needs scratch.
  bool InMemory() const { return file_ == nullptr; }
  // The reads asked of this source so far (ReadAt counts as ReadSomeAt does):
  // the measure of the work a decoder does, which tests bound.
  std::int64_t Reads() const { return reads_; }

 private:
  ByteSource() = default;
  File* file_ = nullptr;
  const unsigned char* data_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t reads_ = 0;
};

}  // namespace strialis::platform
