// Writing a 2D FDA file row by row, for producers that never hold the whole
// image at once. The bytes are those SaveF2DT writes for the same values, and
// the file is locked from its opening to its closing, as SaveF2DT locks it.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "system/files.h"

namespace strialis {

template <typename T>
class F2DTRowWriter {
 public:
  // Creates fn (or empties the file of that name) under an exclusive lock and
  // writes the header of a W x H image. False when the file cannot be created,
  // is locked by another writer, or the size has no FDA form.
  bool Open(const std::string& fn, int W, int H);
  bool IsOpen() const { return file_.IsOpen(); }
  // Appends n elements in flat order. False once anything has failed.
  bool Append(const T* values, std::size_t n);
  // Writes rows y .. y + count - 1 (W elements each, in flat order) at their
  // place in the file, unbuffered. Several threads may write distinct rows at
  // once; not to be mixed with Append. False once anything has failed.
  bool WriteRows(int y, int count, const T* values);
  // True when exactly W x H elements reached the file and it closed cleanly.
  // The writer is closed afterwards in every case.
  bool Close();
  // Closes without completing: what was written stays, as after a failed write.
  void Abandon();
  // The identity of the file being written; nullopt when not open.
  std::optional<platform::FileId> FileId() const { return file_.Id(); }

 private:
  bool Flush();

  platform::File file_;
  std::vector<unsigned char> buffer_;
  std::size_t expected_ = 0;
  std::size_t row_elements_ = 0;
  std::atomic<std::size_t> appended_ = 0;
  std::atomic<bool> ok_ = false;
};

extern template class F2DTRowWriter<double>;

}  // namespace strialis
