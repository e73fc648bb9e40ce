// Pieces shared by the curve and instrument readers: point lines split at
// their last space, fields of a separated line (found by scanning, so a line
// of a million separators costs no memory), and the number attempts they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace strialis {

// The two values of a point line; each is absent when unreadable.
struct PointLine {
  std::optional<double> x;
  std::optional<double> y;
};

// Splits line at its last space and reads both parts with the three attempts
// (current locale, French, English). Nothing is read when there is no space,
// when it is the first character or when nothing follows it.
PointLine ReadPointLine(std::string_view line);

// The three attempts (current locale, French, English); nullopt when none reads.
std::optional<double> ReadNumber(std::string_view text);
// The French and English attempts alone, for files written by instruments
// rather than by this machine.
std::optional<double> ReadFrenchOrEnglish(std::string_view text);

// The fields of a line between separator characters. Empty fields count unless
// drop_empty; the line and the separators must outlive the object.
class LineFields {
 public:
  LineFields(std::string_view line, std::string_view separators, bool drop_empty = false)
      : line_(line), separators_(separators), drop_empty_(drop_empty) {}

  std::size_t Count() const;
  // Field index (from 0); nullopt when the line has no such field.
  std::optional<std::string_view> At(std::int64_t index) const;
  // Calls visit(field) for every field in order until it returns false.
  template <typename Visit>
  void ForEach(Visit visit) const {
    std::size_t start = 0;
    for (;;) {
      const std::size_t stop = line_.find_first_of(separators_, start);
      const std::string_view field = line_.substr(
          start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
      if ((!drop_empty_ || !field.empty()) && !visit(field)) return;
      if (stop == std::string_view::npos) return;
      start = stop + 1;
    }
  }

 private:
  std::string_view line_;
  std::string_view separators_;
  bool drop_empty_;
};

}  // namespace strialis
