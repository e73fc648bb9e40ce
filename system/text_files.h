// Text files read and written line by line: a reader that takes any usual line
// end and skips a UTF-8 byte-order mark, and a writer of UTF-8 lines ending in
// CR LF. Both work on platform Files, so the safe opening and locks apply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"

namespace strialis::platform {

// Reads the lines of an open file from its start. Only the bytes present when
// the reader was made are read, so a file that grows meanwhile cannot make it
// run on, and no line is ever longer than the file.
class TextReader {
 public:
  // The file must stay open while the reader is used. Throws IoError when its
  // size cannot be read.
  explicit TextReader(File& file);

  // The next line without its end (CR LF, LF or CR); false once the text is
  // exhausted. A final line without an end counts; a line end at the very end
  // of the text starts no empty line. Throws IoError when the file cannot be read.
  bool ReadLine(std::string& line);

 private:
  bool Fill();

  File& file_;
  std::int64_t remaining_ = 0;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool first_ = true;
};

// Opens an existing file for reading as text; throws IoError when it cannot.
File OpenTextForReading(const std::string& path);

// Writes UTF-8 lines ending in CR LF, without a byte-order mark. Holds a lock
// on the file while it is open, so that nobody else's locked reading sees a
// half-written file and a file someone holds is never replaced.
class TextWriter {
 public:
  // Creates the file or replaces its content. Throws IoError when it cannot be
  // opened, or when another open file holds its lock (the content is then kept).
  static TextWriter Create(const std::string& path);
  // Opens the file for writing at its end, creating it when missing; the same
  // errors as Create.
  static TextWriter Append(const std::string& path);

  TextWriter(TextWriter&&) noexcept = default;
  TextWriter& operator=(TextWriter&&) = delete;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  // Flushes what is left without reporting errors: call Close to see them.
  ~TextWriter();

  // Writes text and a line end. Throws IoError when the file cannot be written.
  void WriteLine(std::string_view text);
  // Writes what is buffered and closes the file; throws IoError when that fails.
  void Close();

 private:
  TextWriter(File file, std::string path);
  void Flush();

  File file_;
  std::string path_;
  std::string buffer_;
};

}  // namespace strialis::platform
