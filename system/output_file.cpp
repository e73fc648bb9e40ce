// File and memory byte writers for the encoders.
#include "system/output_file.h"

#include "system/files.h"

namespace strialis::platform {

bool WriteFileWith(const std::string& path, const std::function<bool(const ByteWriter&)>& produce) {
  File file = CreateForWriting(path);
  if (!file.IsOpen()) return false;
  const ByteWriter write = [&file](const unsigned char* data, std::size_t n) {
    return file.WriteAll(data, n);
  };
  bool ok = false;
  // An exception from produce counts as failure, so the file is still closed and removed.
  try {
    ok = produce(write);
  } catch (...) {
    ok = false;
  }
  // Close is called first so it runs even after a failure, and an error it reports also fails the
  // whole write.
  ok = file.Close() && ok;
  if (!ok) RemoveFile(path);
  return ok;
}

ByteWriter MemoryWriter(std::vector<unsigned char>& out) {
  return [&out](const unsigned char* data, std::size_t n) {
    // Appending to memory is never refused.
    out.insert(out.end(), data, data + n);
    return true;
  };
}

}  // namespace strialis::platform
