// Line reading and writing over platform Files, with buffers of their own so
// that a line costs no system call and a huge line costs no more than its bytes.
#include "system/text_files.h"

#include <algorithm>
#include <utility>

#include "system/io_error.h"

namespace strialis::platform {

namespace {
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

TextReader::TextReader(File& file) : file_(file), buffer_(kBufferBytes) {
  remaining_ = file_.Size();
  if (remaining_ < 0) throw IoError("cannot read the size of a text file");
}

bool TextReader::Fill() {
  if (remaining_ <= 0) return false;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(buffer_.size())));
  const std::int64_t got = file_.Read(buffer_.data(), want);
  if (got < 0) throw IoError("cannot read a text file");
  // A file cut short meanwhile simply ends here.
  if (got == 0) {
    remaining_ = 0;
    return false;
  }
  remaining_ -= got;
  pos_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  if (first_) {
    first_ = false;
    // The mark can only be seen whole once the buffer holds its three bytes;
    // a file shorter than that holds no mark.
    if (pos_ == end_) Fill();
    if (end_ - pos_ >= kByteOrderMark.size() &&
        std::string_view(buffer_.data() + pos_, kByteOrderMark.size()) == kByteOrderMark)
      pos_ += kByteOrderMark.size();
  }
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) return any;
    any = true;
    const char* begin = buffer_.data() + pos_;
    const char* stop = buffer_.data() + end_;
    const char* hit = std::find_if(begin, stop, [](char c) { return c == '\n' || c == '\r'; });
    line.append(begin, hit);
    pos_ = static_cast<std::size_t>(hit - buffer_.data());
    if (hit == stop) continue;
    ++pos_;
    if (*hit == '\r') {
      // CR LF may straddle two buffers.
      if (pos_ == end_) Fill();
      if (pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
    }
    return true;
  }
}

File OpenTextForReading(const std::string& path) {
  File f = OpenForReading(path);
  if (!f.IsOpen()) throw IoError("cannot open " + path);
  return f;
}

TextWriter::TextWriter(File file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

namespace {

// The lock is taken before anything is changed, so a refused writer leaves the
// file as it was.
File OpenLocked(File f, const std::string& path) {
  if (!f.IsOpen()) throw IoError("cannot open " + path + " for writing");
  if (!f.TryLockExclusive()) throw IoError(path + " is in use");
  return f;
}

}  // namespace

TextWriter TextWriter::Create(const std::string& path) {
  File f = OpenLocked(OpenForReplacing(path), path);
  if (!f.Truncate(0)) throw IoError("cannot replace " + path);
  return TextWriter(std::move(f), path);
}

TextWriter TextWriter::Append(const std::string& path) {
  return TextWriter(OpenLocked(OpenForAppending(path), path), path);
}

TextWriter::~TextWriter() {
  if (file_.IsOpen() && !buffer_.empty()) file_.WriteAll(buffer_.data(), buffer_.size());
}

void TextWriter::Flush() {
  if (!file_.IsOpen()) throw IoError("write to a closed file: " + path_);
  const bool ok = file_.WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!ok) throw IoError("cannot write " + path_);
}

void TextWriter::WriteLine(std::string_view text) {
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferBytes) Flush();
}

void TextWriter::Close() {
  if (!file_.IsOpen()) return;
  Flush();
  if (!file_.Close()) throw IoError("cannot close " + path_);
}

}  // namespace strialis::platform
