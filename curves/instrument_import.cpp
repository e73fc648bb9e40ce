// Instrument readers. Each one scans its file once, line by line, for its
// header markers and then takes numbers from fixed fields; a shared
// InstrumentFile gives them the line source and the marker search.
#include "curves/instrument_import.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "curves/text_lines.h"
#include "system/console.h"
#include "system/files.h"
#include "numerics/general_format.h"
#include "system/io_error.h"
#include "numerics/numbers.h"
#include "system/text_files.h"

namespace strialis {

namespace {

// An instrument file open for reading as text. Throws platform::IoError when
// the file cannot be opened or read; closed with the object.
class InstrumentFile {
 public:
  // The file is opened here and handed to the reader, so a file that cannot be opened throws
  // before any output is touched.
  explicit InstrumentFile(const std::string& fn)
      : file_(platform::OpenTextForReading(fn)), reader_(file_) {}

  // Moves the position on by one line; every Find and Next call shares this one position, so the
  // file is read strictly forwards.
  bool Next(std::string& line) { return reader_.ReadLine(line); }

  // From the current line on, the first line that contains marker; false when
  // the file ends first.
  bool Find(std::string_view marker, std::string& line) {
    // The search begins after the last line already read, so successive Find calls only match
    // markers that appear in that order in the file; the matching line is consumed.
    while (Next(line))
      if (line.find(marker) != std::string::npos) return true;
    return false;
  }

 private:
  // file_ must stay declared before reader_: members are built in declaration order, and reader_
  // is built from file_.
  platform::File file_;
  platform::TextReader reader_;
};

// Appends the number in field index of fields to out when it is there and readable.
void AppendField(const LineFields& fields, std::int64_t index, VD& out) {
  // A missing or unreadable field is skipped without a placeholder, so two output lists filled
  // from the same lines can end up with different lengths.
  if (const auto field = fields.At(index))
    if (const auto v = ReadNumber(*field)) out.push_back(*v);
}

// Moves the reader past StartTag when it is set; false when the file lacks it.
bool SkipToStartTag(InstrumentFile& f, const std::string& StartTag) {
  std::string line;
  // An empty StartTag means the data begins at the first line; otherwise the line holding the tag
  // is consumed and reading resumes after it.
  return StartTag.empty() || f.Find(StartTag, line);
}

}  // namespace

void SauvegardeARW(const std::string& fn, const VD& tabMinute, const VD& tabIntensity) {
  // The file is created or emptied even when the lengths differ and no line is written.
  auto sw = platform::TextWriter::Create(fn);
  const std::string& sep = platform::CurrentConventions().decimal_separator;
  // Each pair becomes one line, x and y joined by ';', with the locale's decimal separator.
  if (tabMinute.size() == tabIntensity.size())
    for (std::size_t i = 0; i < tabMinute.size(); ++i)
      sw.WriteLine(platform::FormatGeneral(tabMinute[i], sep) + ";" +
                   platform::FormatGeneral(tabIntensity[i], sep));
  sw.Close();
}

std::string LectureARW(const std::string& fn, VD& _tabMinute, VD& _tabIntensity) {
  // A missing file clears both outputs and yields no name, rather than throwing.
  if (!platform::PathExists(fn)) {
    _tabMinute.clear();
    _tabIntensity.clear();
    return std::string();
  }
  InstrumentFile f(fn);
  VD xs, ys;
  std::string name;
  std::string line;
  // A file whose first line contains SampleName has a header: the name sits two lines further on,
  // and the data starts on the line after that.
  bool have = f.Next(line);
  if (have && line.find("SampleName") != std::string::npos) {
    // A header line, a line of no interest, then the quoted name before the
    // first ';'.
    have = f.Next(line) && f.Next(line);
    if (have) {
      const std::size_t p = line.find(';');
      // For a line starting "\"abc\";", p is 5 and substr(1, 3) gives abc, dropping the opening
      // quote and the character just before ';'.
      if (p != std::string::npos && p > 2) name = line.substr(1, p - 2);
      have = f.Next(line);
    }
  }
  // Gives lines holding a single value an x of 0, 1, 2, and so on, counted over those lines only.
  double single_index = 0;
  for (; have; have = f.Next(line)) {
    bool split = false;
    // Separators are tried in this order, splitting at the last occurrence. A separator in the
    // first or last position does not count, so such a line falls through to the next separator or
    // the single-value path.
    for (char sep : {';', '\t', ' '}) {
      const std::size_t p = line.rfind(sep);
      if (p == std::string::npos || p == 0 || p + 1 >= line.size()) continue;
      const std::string_view view(line);
      if (const auto x = ReadNumber(view.substr(0, p))) xs.push_back(*x);
      if (const auto y = ReadNumber(view.substr(p + 1))) ys.push_back(*y);
      split = true;
      break;
    }
    if (split) continue;
    if (const auto v = ReadFrenchOrEnglish(line)) {
      xs.push_back(single_index++);
      ys.push_back(*v);
    }
  }
  // Outputs are replaced only after the whole file has been read, so a throw mid-read leaves the
  // caller's lists as they were.
  _tabMinute = std::move(xs);
  _tabIntensity = std::move(ys);
  return name;
}

bool LectureColonneFromFile(const std::string& fn, int colonneX, VD& X, int colonneY, VD& Y,
                            const std::string& StartTag, char sep) {
  X.clear();
  Y.clear();
  // A missing file counts as success with both lists empty.
  if (!platform::PathExists(fn)) return true;
  InstrumentFile f(fn);
  if (!SkipToStartTag(f, StartTag)) return false;
  const std::string_view seps(&sep, 1);
  std::string line;
  // Columns are indexed from 0 on single-character separators; every line after the start tag is
  // parsed, and lines without readable numbers add nothing.
  while (f.Next(line)) {
    const LineFields fields(line, seps);
    AppendField(fields, colonneX, X);
    AppendField(fields, colonneY, Y);
  }
  return true;
}

namespace {

// "taille.txt": each value in printf's "%f \n" form, buffered and written in
// pieces so that a long file costs little memory.
class SizeFile {
 public:
  // taille.txt is opened relative to the working directory and replaced on each run; failing to
  // create it throws.
  SizeFile() : file_(platform::CreateForWriting("taille.txt")) {
    if (!file_.IsOpen()) throw platform::IoError("cannot create taille.txt");
  }
  void Put(double v) {
    text_ += platform::FormatFixed6(v);
    text_ += " \n";
    // Writes out the buffer once it reaches 65536 characters, so memory stays bounded however long
    // the input is.
    if (text_.size() >= (std::size_t{1} << 16)) Flush();
  }
  void Close() {
    Flush();
    if (!file_.Close()) throw platform::IoError("cannot write taille.txt");
  }

 private:
  void Flush() {
    if (!file_.WriteAll(text_.data(), text_.size()))
      throw platform::IoError("cannot write taille.txt");
    text_.clear();
  }
  platform::File file_;
  std::string text_;
};

// True when the line's first decimal digit is not its last character.
bool StartsData(const std::string& line) {
  // For example, "Time" has no digit and "7" ends on its digit, so both give false; "12;3" gives
  // true.
  const std::size_t d = line.find_first_of("0123456789");
  return d != std::string::npos && d + 1 < line.size();
}

}  // namespace

bool LectureColonneFromFile_format2(const std::string& fn, VD& X, VD& Y,
                                    const std::string& StartTag, char sep, double timestart) {
  // timestart is always the first value in taille.txt, and every exit path closes the file so the
  // buffered values are written.
  SizeFile sizes;
  sizes.Put(timestart);
  X.clear();
  Y.clear();
  if (!platform::PathExists(fn)) {
    sizes.Close();
    return true;
  }
  InstrumentFile f(fn);
  if (!SkipToStartTag(f, StartTag)) {
    sizes.Close();
    return false;
  }
  std::string line;
  // Skips header lines until one passes StartsData; with no such line the result is true and both
  // lists are empty.
  bool have = false;
  while (!have && f.Next(line)) have = StartsData(line);
  if (!have) {
    sizes.Close();
    return true;
  }
  const std::string_view seps(&sep, 1);
  // The last two columns of the first data line, for every line.
  const auto columns = static_cast<std::int64_t>(LineFields(line, seps).Count());
  // The column count of the first data line fixes both columns: with five fields, x is field 3 and
  // y is field 4.
  const std::int64_t x_column = columns - 2;
  const std::int64_t y_column = columns - 1;
  double x = 0;
  do {
    const LineFields fields(line, seps);
    if (const auto xf = fields.At(x_column)) {
      const auto v = ReadFrenchOrEnglish(*xf);
      // An unreadable x field counts as 0 in the y test below, while a line with no x field keeps
      // the previous line's x.
      x = v.value_or(0.0);
      // Only x values at or after timestart are kept and also written to taille.txt; y is kept
      // under the same test on that line's x.
      if (v && !(*v < timestart)) {
        X.push_back(*v);
        sizes.Put(*v);
      }
    }
    if (const auto yf = fields.At(y_column))
      if (const auto v = ReadFrenchOrEnglish(*yf); v && !(x < timestart)) Y.push_back(*v);
  } while (f.Next(line));
  sizes.Close();
  return true;
}

namespace {

// What differs between the thermogravimetry layouts.
struct ThermoLayout {
  std::string_view mass_marker;
  std::string_view mass_separators;
  bool mass_drop_empty;
  std::int64_t mass_field;
  // The mass line must have exactly this many fields; otherwise more than mass_field.
  std::optional<std::size_t> mass_fields_exactly;
  std::string_view data_marker;
  std::string_view data_separators;
  std::int64_t x_column, y_column, dy_column;
};

bool ReadThermogravimetry(const std::string& fn, const ThermoLayout& layout, double& M0, VD& X,
                          VD& Y, VD& DY) {
  // Only X is cleared; Y and DY are appended to whatever the caller passed in.
  X.clear();
  if (!platform::PathExists(fn)) return true;
  InstrumentFile f(fn);
  std::string line;
  // The mass marker must come before the data marker; a missing marker, or a mass line of the
  // wrong shape, gives false.
  if (!f.Find(layout.mass_marker, line)) return false;
  const LineFields mass(line, layout.mass_separators, layout.mass_drop_empty);
  const std::size_t count = mass.Count();
  const bool shaped = layout.mass_fields_exactly ? count == *layout.mass_fields_exactly
                                                 : mass.At(layout.mass_field).has_value();
  if (!shaped) return false;
  // The mass field is known to exist here, because the shape test checked it.
  M0 = GetDoubleFromStr(std::string(*mass.At(layout.mass_field)));
  if (!f.Find(layout.data_marker, line)) return false;
  while (f.Next(line)) {
    const LineFields fields(line, layout.data_separators);
    AppendField(fields, layout.x_column, X);
    AppendField(fields, layout.y_column, Y);
    AppendField(fields, layout.dy_column, DY);
  }
  return true;
}

}  // namespace

bool LectureThermoGravitometrieFORMAT1(const std::string& fn, double& M0, VD& X, VD& Y, VD& DY) {
  const ThermoLayout layout{"#SAMPLE MASS", ";", false, 1, 2, "##Temp.", ";", 1, 3, 7};
  return ReadThermogravimetry(fn, layout, M0, X, Y, DY);
}

bool LectureThermoGravitometrieFORMAT2(const std::string& fn, double& M0, VD& X, VD& Y, VD& DY) {
  const ThermoLayout layout{"Masse initiale", " ", false, 4, std::nullopt, "Index", "\t", 1, 3, 4};
  return ReadThermogravimetry(fn, layout, M0, X, Y, DY);
}

bool LectureThermoGravitometrieFORMAT3(const std::string& fn, double& M0, VD& X, VD& Y, VD& DY,
                                       int nbCol) {
  // DY repeats the Y column: this layout carries no derivative of its own.
  const ThermoLayout layout{
      "#SAMPLE:", " ", true, 2 * std::int64_t{nbCol}, std::nullopt, "##Time", ";", 0, nbCol, nbCol};
  return ReadThermogravimetry(fn, layout, M0, X, Y, DY);
}

namespace {

// A header line of the detector export: whether its marker was found, and its
// field 1 when the tab-separated line has one.
struct HeaderLine {
  bool found = false;
  std::optional<std::string> value;
};

HeaderLine FindHeader(InstrumentFile& f, std::string_view marker) {
  std::string line;
  if (!f.Find(marker, line)) return {};
  // Header lines are tab-separated, with the value in the second field.
  const auto field = LineFields(line, "\t").At(1);
  return {true, field ? std::optional<std::string>(*field) : std::nullopt};
}

}  // namespace

bool LectureASC(const std::string& fn, VD& X, VD& Y) {
  X.clear();
  if (!platform::PathExists(fn)) return true;
  InstrumentFile f(fn);
  // The four headers must appear in this order, since each search continues from the previous
  // match.
  const HeaderLine rate_line = FindHeader(f, "Sampling Rate:");
  if (!rate_line.found) return false;
  const HeaderLine total_line = FindHeader(f, "Total Data Points:");
  if (!total_line.found) return false;
  const HeaderLine x_line = FindHeader(f, "X Axis Multiplier:");
  if (!x_line.found) return false;
  const HeaderLine y_line = FindHeader(f, "Y Axis Multiplier:");
  if (!y_line.found) return false;
  // A header without a value field falls back to these numbers: rate 4, 10000 points, multipliers
  // 1.
  double rate = rate_line.value ? GetDoubleFromStr(*rate_line.value) : 4;
  // A zero rate is taken as 1, keeping the division below finite.
  if (rate == 0) rate = 1;
  const int total = total_line.value ? GetIntFromStr(*total_line.value) : 10000;
  const double x_multiplier = x_line.value ? GetDoubleFromStr(*x_line.value) : 1;
  const double y_multiplier = y_line.value ? GetDoubleFromStr(*y_line.value) : 1;
  // With an x multiplier of 1 and a rate of 4, samples are placed 0.25 apart.
  const double step = x_multiplier / rate;
  const std::int64_t last = std::int64_t{total} - 1;
  std::string line;
  // i counts every line after the headers, readable or not, so an unreadable line leaves a gap in
  // X.
  for (std::int64_t i = 0; f.Next(line); ++i) {
    if (const auto v = ReadNumber(line)) {
      X.push_back(static_cast<double>(i) * step);
      Y.push_back(*v * y_multiplier);
    }
    // Stops once total lines have been read. If total is 0 or less, last is negative and only the
    // first line is read.
    if (i >= last) break;
  }
  return true;
}

bool LectureTXTCHROMELEONEXPORT(const std::string& fn, VD& _tabMinute, VD& _tabIntensity) {
  VD xs, ys;
  if (platform::PathExists(fn)) {
    InstrumentFile f(fn);
    std::string line;
    while (f.Next(line)) {
      const std::size_t p1 = line.find('\t');
      // x is the field before the first tab and y is everything after the second tab; the middle
      // field is ignored. For example, "1.5\tA\t200" gives 1.5 and 200.
      if (p1 == std::string::npos || p1 == 0) continue;
      const std::size_t p2 = line.find('\t', p1 + 1);
      if (p2 == std::string::npos || p2 + 1 >= line.size()) continue;
      const std::string_view view(line);
      if (const auto x = ReadNumber(view.substr(0, p1))) xs.push_back(*x);
      if (const auto y = ReadNumber(view.substr(p2 + 1))) ys.push_back(*y);
    }
  }
  _tabMinute = std::move(xs);
  _tabIntensity = std::move(ys);
  return true;
}

bool LectureMaskFromTXTFile(const std::string& fn, V2D& X, const std::string& StartTag, char sep) {
  if (!platform::PathExists(fn)) return true;
  InstrumentFile f(fn);
  if (!SkipToStartTag(f, StartTag)) return false;
  std::string line;
  bool have = f.Next(line);
  // Echoes the first data line to the console before parsing it.
  platform::WriteConsoleLine("The string is: " + (have ? line : std::string()));
  const std::string_view seps(&sep, 1);
  for (; have; have = f.Next(line)) {
    VD row;
    LineFields(line, seps).ForEach([&row](std::string_view field) {
      if (const auto v = ReadNumber(field)) row.push_back(*v);
      return true;
    });
    // Every line becomes a row, including an empty one when no field can be read. X is not cleared
    // first, so rows are appended.
    X.push_back(std::move(row));
  }
  return true;
}

std::string LectureTXTTPDEXPORT(const std::string& fn, VD& X, VD& Y) {
  X.clear();
  Y.clear();
  if (!platform::PathExists(fn)) return std::string();
  InstrumentFile f(fn);
  std::string line;
  if (!f.Find("TCD Concentration - TPD NH3", line)) return std::string();
  // The range follows the marker's fixed-width label.
  constexpr std::size_t kRangeColumn = 28;
  std::string range = line.size() > kRangeColumn ? line.substr(kRangeColumn) : std::string();
  range.erase(std::remove(range.begin(), range.end(), '/'), range.end());
  if (range.empty()) range = "T Range not defined";
  // The line after the marker is skipped; the data starts on the next one.
  if (!f.Next(line)) return range;
  while (f.Next(line)) {
    const LineFields fields(line, "\t ");
    const std::size_t n = fields.Count();
    // Data ends at the first line with at most one field. x comes from the first field and y from
    // the last.
    if (n <= 1) break;
    AppendField(fields, 0, X);
    AppendField(fields, static_cast<std::int64_t>(n) - 1, Y);
  }
  return range;
}

bool LecturePVA(const std::string& fn, VD& tabX, VD& tabY, VD& tabY2) {
  // Channel CH1 goes to tabY and CH2 to tabY2; tabX is then just the sample index 0, 1, 2, and so
  // on.
  LectureColonneFromFile(fn, 0, tabY, 1, tabY2, "CH1, CH2", ',');
  tabX.resize(tabY.size());
  for (std::size_t i = 0; i < tabX.size(); ++i) tabX[i] = static_cast<double>(i);
  return true;
}

std::unique_ptr<double[]> ToArray(const VD& T) {
  // The caller owns the returned array, which holds a copy of T's values.
  auto out = std::make_unique<double[]>(T.size());
  std::copy(T.begin(), T.end(), out.get());
  return out;
}

VD ToList(const VD& T) {
  return T;
}

}  // namespace strialis
