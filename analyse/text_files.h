// Small text files of a batch (summaries, histograms, plots): written whole
// under a temporary name and renamed into place, read back with a size bound,
// and the CSV rules they follow (RFC 4180 quoting, numbers with a decimal
// point whatever the locale).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace strialis::analyse {

// Produces path through produce(temporary name) and renames the result into
// place when produce returns true; otherwise removes the temporary file and
// leaves any earlier file at path as it was.
bool Publish(const std::string& path, const std::function<bool(const std::string& tmp)>& produce);
// Writes text to path directly (the caller publishes it); false, no file left,
// on any error.
bool WriteTextFile(const std::string& path, const std::string& text);
// Publish of a whole text.
bool PublishText(const std::string& path, const std::string& text);
// The whole file at path when it is a regular file of at most max_bytes.
std::optional<std::string> ReadText(const std::string& path, std::size_t max_bytes);

// value with digits decimals, a decimal point in every locale; "nan"/"inf"
// are never produced: non-finite values give the empty text.
std::string FormatFixed(double value, int digits);
// A CSV field, quoted when it holds a comma, quote, or line break.
std::string CsvField(const std::string& text);
// The records of a CSV text; none when a quote is left open.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(const std::string& text);

}  // namespace strialis::analyse
