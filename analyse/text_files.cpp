// Text file publication and the CSV dialect of the batch files.
#include "analyse/text_files.h"

#include <charconv>
#include <cmath>

#include "system/files.h"
#include "system/folders.h"
#include "system/output_file.h"

namespace strialis::analyse {

// An exception from produce counts as failure. The temporary name is removed whenever produce
// fails or the rename fails, so path keeps its earlier file.
bool Publish(const std::string& path, const std::function<bool(const std::string& tmp)>& produce) {
  const std::string tmp = platform::TemporaryNameFor(path);
  bool ok = false;
  try {
    ok = produce(tmp);
  } catch (...) {
    ok = false;
  }
  if (ok && platform::RenameIntoPlace(tmp, path)) return true;
  platform::RemoveFile(tmp);
  return false;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  // The whole text goes to the writer in one call.
  return platform::WriteFileWith(path, [&](const platform::ByteWriter& write) {
    return write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  });
}

bool PublishText(const std::string& path, const std::string& text) {
  return Publish(path, [&](const std::string& tmp) { return WriteTextFile(tmp, text); });
}

// The size is checked before the string is allocated, so a negative size or one above max_bytes
// never allocates. ReadExact must fill every byte, or the result is none.
std::optional<std::string> ReadText(const std::string& path, std::size_t max_bytes) {
  platform::File f = platform::OpenForReading(path);
  if (!f.IsOpen()) return std::nullopt;
  const std::int64_t size = f.Size();
  if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!f.ReadExact(text.data(), text.size())) return std::nullopt;
  return text;
}

std::string FormatFixed(double value, int digits) {
  // Non-finite values give empty text, so no "nan" or "inf" reaches a CSV.
  if (!std::isfinite(value)) return {};
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return {};
  std::string s(buf, r.ptr);
  // A value that rounds to zero prints without its sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string CsvField(const std::string& text) {
  // Text without a comma, quote, CR or LF is returned as it is. Otherwise quotes are doubled and
  // the whole is wrapped, so a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::optional<std::vector<std::vector<std::string>>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, in_record = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes, commas and line breaks are kept as text, "" stands for one quote, and a lone
    // quote closes the quoting.
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    // A quote opens quoting anywhere in a field, so ab"c,d" reads as the single field abc,d.
    if (c == '"') {
      quoted = in_record = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      in_record = true;
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line break, and a lone CR also ends a line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // Blank lines give no record. A line holding only "" has set in_record, so it gives one
      // empty field.
      if (in_record || !field.empty()) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
      }
      field.clear();
      record.clear();
      in_record = false;
    } else {
      field += c;
      in_record = true;
    }
  }
  // A quote left open makes the whole text unreadable.
  if (quoted) return std::nullopt;
  // A last line without a line break is still taken.
  if (in_record || !field.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace strialis::analyse
