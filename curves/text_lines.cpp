// Line splitting and number attempts of the text readers.
#include "curves/text_lines.h"

#include <string>

#include "numerics/numbers.h"

namespace strialis {

// Copies the view into a std::string because TryGetDoubleFromStr takes one; nullopt comes back
// when that function reads nothing.
std::optional<double> ReadNumber(std::string_view text) {
  return TryGetDoubleFromStr(std::string(text));
}

std::optional<double> ReadFrenchOrEnglish(std::string_view text) {
  // Both convention sets are built once, on the first call, and shared by every later call.
  static const platform::NumberConventions french = platform::FrenchConventions();
  static const platform::NumberConventions english = platform::EnglishConventions();
  const std::string s(text);
  // French is tried first; English is tried only when the French reading fails.
  if (auto v = platform::ParseDouble(s, french, platform::kAnyStyle)) return v;
  return platform::ParseDouble(s, english, platform::kAnyStyle);
}

PointLine ReadPointLine(std::string_view line) {
  const std::size_t p = line.rfind(' ');
  // "3 4" splits at p = 1 into "3" and "4"; " 4" (p == 0) and "3 " (nothing after p) give both
  // values absent.
  if (p == std::string_view::npos || p == 0 || p + 1 == line.size()) return {};
  return PointLine{ReadNumber(line.substr(0, p)), ReadNumber(line.substr(p + 1))};
}

std::size_t LineFields::Count() const {
  std::size_t n = 0;
  // The visitor always returns true, so every field is counted; without drop_empty, "a;;b" split
  // at ";" counts 3.
  ForEach([&n](std::string_view) {
    ++n;
    return true;
  });
  return n;
}

std::optional<std::string_view> LineFields::At(std::int64_t index) const {
  std::optional<std::string_view> found;
  if (index < 0) return found;
  std::int64_t i = 0;
  ForEach([&](std::string_view field) {
    // Fields before index are skipped; the field at index is kept and false ends the scan, so an
    // index past the last field leaves found empty.
    if (i++ < index) return true;
    found = field;
    return false;
  });
  return found;
}

}  // namespace strialis
