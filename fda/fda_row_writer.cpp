// The row writer buffers about a mebibyte of encoded elements between writes,
// so rows of any width cost a bounded number of system calls.
#include "fda/fda_row_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fda/fda_codes.h"
#include "fda/fda_io.h"
#include "numerics/little_endian.h"

namespace strialis {
template <typename T>
bool F2DTRowWriter<T>::Open(const std::string& fn, int W, int H) {
  Abandon();
  std::int64_t count = 0;
  if (!fda_detail::BodyFits(FdaImageLayout<T>(), {W, H}, INT64_MAX, count)) return false;
  platform::File file = platform::OpenForReplacing(fn);
  // Lock first, empty second, as SaveF2DT does: a file that another writer
  // holds keeps its bytes.
  if (!file.IsOpen() || !file.TryLockExclusive() || !file.Truncate(0)) return false;
  file_ = std::move(file);
  expected_ = static_cast<std::size_t>(count);
  row_elements_ = static_cast<std::size_t>(W);
  appended_ = 0;
  ok_ = true;
  buffer_.clear();
  buffer_.reserve(fda_detail::kChunkBytes + sizeof(T));
  buffer_.resize(12);
  platform::WriteLE32(buffer_.data(), static_cast<std::uint32_t>(FdaImageLayout<T>().code));
  platform::WriteLE32(buffer_.data() + 4, static_cast<std::uint32_t>(W));
  platform::WriteLE32(buffer_.data() + 8, static_cast<std::uint32_t>(H));
  return true;
}

template <typename T>
bool F2DTRowWriter<T>::Append(const T* values, std::size_t n) {
  if (!ok_) return false;
  if (n > expected_ - appended_) {
    ok_ = false;  // more than the header announced: the file would lie
    return false;
  }
  appended_ += n;
  while (n > 0) {
    const std::size_t room = (fda_detail::kChunkBytes - buffer_.size()) / sizeof(T);
    const std::size_t k = std::min(n, std::max<std::size_t>(room, 1));
    const std::size_t at = buffer_.size();
    buffer_.resize(at + k * sizeof(T));
    if constexpr (fda_detail::kHostIsFileOrder)
      std::memcpy(buffer_.data() + at, values, k * sizeof(T));
    else
      fda_detail::EncodeRun(values, k, buffer_.data() + at);
    values += k;
    n -= k;
    if (buffer_.size() >= fda_detail::kChunkBytes && !Flush()) return false;
  }
  return true;
}

template <typename T>
bool F2DTRowWriter<T>::WriteRows(int y, int count, const T* values) {
  if (!ok_) return false;
  const std::size_t rows = row_elements_ ? expected_ / row_elements_ : 0;
  if (y < 0 || count < 0 || static_cast<std::size_t>(y) + static_cast<std::size_t>(count) > rows) {
    ok_ = false;
    return false;
  }
  const std::size_t n = row_elements_ * static_cast<std::size_t>(count);
  if (appended_.fetch_add(n) + n > expected_) {
    ok_ = false;  // more than the header announced: the file would lie
    return false;
  }
  const std::int64_t at =
      12 + static_cast<std::int64_t>(y) * static_cast<std::int64_t>(row_elements_ * sizeof(T));
  bool ok;
  if constexpr (fda_detail::kHostIsFileOrder) {
    ok = file_.WriteAllAt(values, n * sizeof(T), at);
  } else {
    thread_local std::vector<unsigned char> encoded;
    encoded.resize(n * sizeof(T));
    fda_detail::EncodeRun(values, n, encoded.data());
    ok = file_.WriteAllAt(encoded.data(), encoded.size(), at);
  }
  if (!ok) ok_ = false;
  return ok;
}

template <typename T>
bool F2DTRowWriter<T>::Flush() {
  if (ok_ && !buffer_.empty()) ok_ = file_.WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok_;
}

template <typename T>
bool F2DTRowWriter<T>::Close() {
  if (!file_.IsOpen()) return false;
  bool ok = Flush() && appended_ == expected_;
  file_.Unlock();
  // A failed close can mean a lost delayed write: the file is not whole.
  ok = file_.Close() && ok;
  ok_ = false;
  return ok;
}

template <typename T>
void F2DTRowWriter<T>::Abandon() {
  if (file_.IsOpen()) {
    Flush();
    file_.Unlock();
    file_.Close();
  }
  ok_ = false;
  buffer_.clear();
}

template class F2DTRowWriter<double>;

}  // namespace strialis
