// CUR writers and readers. The two writer families differ only in the decimal
// separator, so every block is written once by a Block helper that carries it;
// the readers share one locked line source.
#include "curves/cur_format.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "curves/text_lines.h"
#include "system/code_page.h"
#include "system/files.h"
#include "numerics/general_format.h"
#include "system/io_error.h"
#include "numerics/numbers.h"

namespace strialis {

namespace {

// Separator of the current conventions, read at each call; Plain blocks use it, and so does every
// label size.
const std::string& LocaleSeparator() {
  return platform::CurrentConventions().decimal_separator;
}

// Writes blocks with one decimal separator.
struct Block {
  // The writer that receives the block's lines; a Block is built by Plain or Dot for one write and
  // holds no other state.
  CurWriter& sw;
  std::string_view separator;

  // Every coordinate and value goes through here, so the separator is the only difference between
  // the two writer families.
  std::string Number(double v) const { return platform::FormatGeneral(v, separator); }

  void Header(int thickness, unsigned char r, unsigned char g, unsigned char b,
              unsigned char a) const {
    // Six lines: the keyword, the thickness, then r, g, b, a, each as a decimal from 0 to 255;
    // ReadCurves reads back the five after the keyword.
    sw.WriteLine("NEW");
    // A thickness of 0 is written as 1; negative values are written as they are.
    sw.WriteLine(std::to_string(thickness == 0 ? 1 : thickness));
    for (unsigned char c : {r, g, b, a}) sw.WriteLine(std::to_string(c));
  }

  void Point(double x, double y) const { sw.WriteLine(Number(x) + " " + Number(y)); }

  void Curve(const VD& xs, const VD& ys, int thickness, unsigned char r, unsigned char g,
             unsigned char b, unsigned char a) const {
    Header(thickness, r, g, b, a);
    // Unequal arrays still leave the header, so the file gets a curve with no points; LectureCUR
    // drops it from the coordinates but keeps its style entry.
    if (xs.size() != ys.size()) return;
    for (std::size_t i = 0; i < xs.size(); ++i) Point(xs[i], ys[i]);
  }

  void Cross(double sx, double sy, double cx, double cy, int thickness, unsigned char r,
             unsigned char g, unsigned char b, unsigned char a) const {
    // Half-sizes: each stroke reaches half the size on either side of the centre.
    const double hx = sx / 2;
    const double hy = sy / 2;
    Header(thickness, r, g, b, a);
    // Example: size 4 at (10, 5) writes 8 5, 12 5, 10 5, 10 7, 10 3, that is both ends of the
    // horizontal stroke, the centre, then both ends of the vertical stroke.
    Point(cx - hx, cy);
    Point(cx + hx, cy);
    Point(cx, cy);
    Point(cx, cy + hy);
    Point(cx, cy - hy);
  }

  void Label(const std::string& text, double size, unsigned char r, unsigned char g,
             unsigned char b, unsigned char a, int type, double x, double y) const {
    // Nine lines: keyword, size, r, g, b, a, type, position and text; ReadCurves skips the eight
    // after the keyword.
    sw.WriteLine("NEWTEXT");
    // Sizes up to 6 are written as 6, so 4 gives 6; the size always uses the locale separator,
    // even in a Dot block, and LectureTEXTCUR parses it under the current conventions.
    sw.WriteLine(platform::FormatGeneral(size <= 6 ? 6 : size, LocaleSeparator()));
    for (unsigned char c : {r, g, b, a}) sw.WriteLine(std::to_string(c));
    sw.WriteLine(std::to_string(type));
    Point(x, y);
    // The text is taken as code-page text and stored as UTF-8; LectureTEXTCUR turns it back with
    // Utf8ToCodePage.
    sw.WriteLine(platform::CodePageToUtf8(text));
  }

  void Value(double v) const { sw.WriteLine(Number(v)); }
};

Block Plain(CurWriter& sw) {
  // Separator of the current locale, so the file follows the machine's conventions.
  return Block{sw, LocaleSeparator()};
}

Block Dot(CurWriter& sw) {
  // Always a dot, whatever the locale.
  return Block{sw, "."};
}

// Runs write on a writer for fn and closes it, so that a failed last write is
// reported too.
template <typename Write>
void WithFile(const std::string& fn, bool notnew, Write write) {
  CurWriter sw = notnew ? CurWriter::Append(fn) : CurWriter::Create(fn);
  write(sw);
  sw.Close();
}

// Title and legend blocks: the keyword, then the text as one UTF-8 line.
void KeywordAndText(CurWriter& sw, std::string_view keyword, std::string_view utf8) {
  // Two lines, the keyword then the text; the readers take the one line after a keyword as its
  // text.
  sw.WriteLine(keyword);
  sw.WriteLine(utf8);
}

// A text string goes through the code page first, as the 8-bit form would.
std::string ThroughCodePage(const std::string& text) {
  return platform::CodePageToUtf8(platform::Utf8ToCodePage(text));
}

}  // namespace

// ---- SauvegardeCUR ----

void SauvegardeCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity, int _tt,
                   unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA) {
  // Points are written with the locale separator.
  Plain(sw).Curve(tabMinute, tabIntensity, _tt, tR, tG, tB, tA);
}

void SauvegardeCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity, int _tt,
                   unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA,
                   bool notnew) {
  // Opens fn, writes through the stream form above, then closes.
  WithFile(fn, notnew,
           [&](CurWriter& sw) { SauvegardeCUR(sw, tabMinute, tabIntensity, _tt, tR, tG, tB, tA); });
}

void SauvegardeCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity) {
  // Defaults: thickness 2, colour 0, 0, 0 with alpha 255.
  SauvegardeCUR(sw, tabMinute, tabIntensity, 2, 0, 0, 0, 255);
}

void SauvegardeCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity,
                   bool notnew) {
  SauvegardeCUR(fn, tabMinute, tabIntensity, 2, 0, 0, 0, 255, notnew);
}

void SauvegardeCUR(CurWriter& sw, double crosssize, double Minute, double Intensity, int _tt,
                   unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA) {
  // One size serves both strokes.
  Plain(sw).Cross(crosssize, crosssize, Minute, Intensity, _tt, tR, tG, tB, tA);
}

void SauvegardeCUR(const std::string& fn, double crosssize, double Minute, double Intensity,
                   int _tt, unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA,
                   bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) {
    SauvegardeCUR(sw, crosssize, Minute, Intensity, _tt, tR, tG, tB, tA);
  });
}

void SauvegardeCUR(CurWriter& sw, double crosssizeX, double crosssizeY, double Minute,
                   double Intensity, int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                   unsigned char tA) {
  // Separate sizes: crosssizeX for the horizontal stroke, crosssizeY for the vertical one.
  Plain(sw).Cross(crosssizeX, crosssizeY, Minute, Intensity, _tt, tR, tG, tB, tA);
}

void SauvegardeCUR(const std::string& fn, double crosssizeX, double crosssizeY, double Minute,
                   double Intensity, int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                   unsigned char tA, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) {
    SauvegardeCUR(sw, crosssizeX, crosssizeY, Minute, Intensity, _tt, tR, tG, tB, tA);
  });
}

void SauvegardeCUR(CurWriter& sw, const std::string& TX, double _tt, unsigned char tR,
                   unsigned char tG, unsigned char tB, unsigned char tA, int type, double posX,
                   double posY) {
  // Here _tt is the text size, raised to at least 6 by Label.
  Plain(sw).Label(TX, _tt, tR, tG, tB, tA, type, posX, posY);
}

void SauvegardeCUR(const std::string& fn, const std::string& TX, double _tt, unsigned char tR,
                   unsigned char tG, unsigned char tB, unsigned char tA, int type, double posX,
                   double posY, bool notnew) {
  WithFile(fn, notnew,
           [&](CurWriter& sw) { SauvegardeCUR(sw, TX, _tt, tR, tG, tB, tA, type, posX, posY); });
}

void SauvegardeCUR(CurWriter& sw, double val) {
  Plain(sw).Value(val);
}

void SauvegardeCUR(const std::string& fn, double val, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCUR(sw, val); });
}

// ---- SauvegardeForceDotCUR ----

void SauvegardeForceDotCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity, int _tt,
                           unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA) {
  // Only this form has always refused negative thicknesses; files written by
  // the others may carry them, and readers keep them as they are.
  Dot(sw).Curve(tabMinute, tabIntensity, _tt < 0 ? 1 : _tt, tR, tG, tB, tA);
}

void SauvegardeForceDotCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity,
                           int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                           unsigned char tA, bool notnew) {
  // Calls Dot(sw).Curve directly, so unlike the stream form above a negative _tt is written as it
  // is; 0 still becomes 1 in Header.
  WithFile(fn, notnew,
           [&](CurWriter& sw) { Dot(sw).Curve(tabMinute, tabIntensity, _tt, tR, tG, tB, tA); });
}

void SauvegardeForceDotCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity) {
  SauvegardeForceDotCUR(sw, tabMinute, tabIntensity, 2, 0, 0, 0, 255);
}

void SauvegardeForceDotCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity,
                           bool notnew) {
  // Goes through the file form with thickness 2, so the negative clamp plays no part.
  SauvegardeForceDotCUR(fn, tabMinute, tabIntensity, 2, 0, 0, 0, 255, notnew);
}

void SauvegardeForceDotCUR(CurWriter& sw, double crosssize, double Minute, double Intensity,
                           int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                           unsigned char tA) {
  // Same cross as the Plain form, with dots as separators.
  Dot(sw).Cross(crosssize, crosssize, Minute, Intensity, _tt, tR, tG, tB, tA);
}

void SauvegardeForceDotCUR(const std::string& fn, double crosssize, double Minute, double Intensity,
                           int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                           unsigned char tA, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) {
    SauvegardeForceDotCUR(sw, crosssize, Minute, Intensity, _tt, tR, tG, tB, tA);
  });
}

void SauvegardeForceDotCUR(CurWriter& sw, double crosssizeX, double crosssizeY, double Minute,
                           double Intensity, int _tt, unsigned char tR, unsigned char tG,
                           unsigned char tB, unsigned char tA) {
  Dot(sw).Cross(crosssizeX, crosssizeY, Minute, Intensity, _tt, tR, tG, tB, tA);
}

void SauvegardeForceDotCUR(const std::string& fn, double crosssizeX, double crosssizeY,
                           double Minute, double Intensity, int _tt, unsigned char tR,
                           unsigned char tG, unsigned char tB, unsigned char tA, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) {
    SauvegardeForceDotCUR(sw, crosssizeX, crosssizeY, Minute, Intensity, _tt, tR, tG, tB, tA);
  });
}

void SauvegardeForceDotCUR(CurWriter& sw, const std::string& TX, double _tt, unsigned char tR,
                           unsigned char tG, unsigned char tB, unsigned char tA, int type,
                           double posX, double posY) {
  // Coordinates use the dot; the size still uses the locale separator, as in Label.
  Dot(sw).Label(TX, _tt, tR, tG, tB, tA, type, posX, posY);
}

void SauvegardeForceDotCUR(const std::string& fn, const std::string& TX, double _tt,
                           unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA,
                           int type, double posX, double posY, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) {
    SauvegardeForceDotCUR(sw, TX, _tt, tR, tG, tB, tA, type, posX, posY);
  });
}

void SauvegardeForceDotCUR(CurWriter& sw, double val) {
  Dot(sw).Value(val);
}

void SauvegardeForceDotCUR(const std::string& fn, double val, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeForceDotCUR(sw, val); });
}

// ---- Title and legends ----

void SauvegardeCUR(CurWriter& sw, const char* titre) {
  // A null titre is written as an empty text line; the text is taken as code-page text.
  KeywordAndText(sw, "NEWTITRE", platform::CodePageToUtf8(titre != nullptr ? titre : ""));
}

void SauvegardeCUR(const std::string& fn, const char* titre, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCUR(sw, titre); });
}

void SauvegardeCUR(CurWriter& sw, const std::string& titre) {
  // The std::string forms take their text as UTF-8, unlike the const char* forms, which take
  // code-page text and convert it once.
  KeywordAndText(sw, "NEWTITRE", ThroughCodePage(titre));
}

void SauvegardeCUR(const std::string& fn, const std::string& titre, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCUR(sw, titre); });
}

namespace {
std::string_view XKeyword(bool center) {
  // The CENTER keyword carries the center flag; LectureXYLEGENDTITRECUR turns it back into xcenter
  // or ycenter.
  return center ? "NEWLEGENDXCENTER" : "NEWLEGENDX";
}
std::string_view YKeyword(bool center) {
  return center ? "NEWLEGENDYCENTER" : "NEWLEGENDY";
}
}  // namespace

void SauvegardeCURXLegend(CurWriter& sw, const char* legendx, bool center) {
  // A null legendx gives an empty line, as for titles.
  KeywordAndText(sw, XKeyword(center), platform::CodePageToUtf8(legendx != nullptr ? legendx : ""));
}

void SauvegardeCURXLegend(const std::string& fn, const char* legendx, bool center, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCURXLegend(sw, legendx, center); });
}

void SauvegardeCURXLegend(CurWriter& sw, const std::string& legendx, bool center) {
  KeywordAndText(sw, XKeyword(center), ThroughCodePage(legendx));
}

void SauvegardeCURXLegend(const std::string& fn, const std::string& legendx, bool center,
                          bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCURXLegend(sw, legendx, center); });
}

void SauvegardeCURYLegend(CurWriter& sw, const char* legendy, bool center) {
  KeywordAndText(sw, YKeyword(center), platform::CodePageToUtf8(legendy != nullptr ? legendy : ""));
}

void SauvegardeCURYLegend(const std::string& fn, const char* legendy, bool center, bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCURYLegend(sw, legendy, center); });
}

void SauvegardeCURYLegend(CurWriter& sw, const std::string& legendy, bool center) {
  KeywordAndText(sw, YKeyword(center), ThroughCodePage(legendy));
}

void SauvegardeCURYLegend(const std::string& fn, const std::string& legendy, bool center,
                          bool notnew) {
  WithFile(fn, notnew, [&](CurWriter& sw) { SauvegardeCURYLegend(sw, legendy, center); });
}

// ---- Readers ----

namespace {

// A CUR file opened for reading and writing and locked whole while it is read,
// as every reader of these files does; the lock goes with the file on every path.
class LockedCurFile {
 public:
  // When TryLockExclusive fails the file is closed at once, so a file locked elsewhere reads as
  // not open and reader_ stays empty.
  explicit LockedCurFile(const std::string& fn) : file_(platform::OpenForReadingAndWriting(fn)) {
    if (file_.IsOpen() && !file_.TryLockExclusive()) file_.Close();
    if (file_.IsOpen()) reader_.emplace(file_);
  }
  ~LockedCurFile() {
    // Only a file that stayed open holds the lock, so only that one is unlocked.
    if (file_.IsOpen()) file_.Unlock();
  }
  LockedCurFile(const LockedCurFile&) = delete;
  LockedCurFile& operator=(const LockedCurFile&) = delete;

  // Open means opened and locked; Next must only be called when this is true, since it
  // dereferences reader_.
  bool IsOpen() const { return reader_.has_value(); }
  // The next line; false at the end. Throws platform::IoError on a read error.
  bool Next(std::string& line) { return reader_->ReadLine(line); }

 private:
  platform::File file_;
  std::optional<platform::TextReader> reader_;
};

// A style field: an integer under the current locale alone, 0 when unreadable.
int StyleInt(const std::string& line) {
  // Unreadable fields, such as an empty line, count as 0 rather than failing the read.
  return platform::ParseInt(line, platform::CurrentConventions(), platform::kIntegerStyle)
      .value_or(0);
}

struct RawCurve {
  VD x;
  VD y;
};

struct CurContent {
  // Starts with one curve to take points met before the first NEW; LectureCUR drops it when it has
  // no x values.
  std::vector<RawCurve> curves = std::vector<RawCurve>(1);
  // One entry per NEW header in each of t, r, g, b, a, so curves always holds one more entry than
  // t.
  VI t;
  VUC r, g, b, a;
};

// Reads the curves of an open file; nullopt when it ends inside a curve header.
std::optional<CurContent> ReadCurves(LockedCurFile& f) {
  CurContent c;
  std::string line;
  bool have = f.Next(line);
  while (have) {
    if (line == "NEWTEXT") {
      // The label's eight lines; a label right after another is skipped too,
      // rather than its position being taken for a point.
      for (int i = 0; i < 8 && have; ++i) have = f.Next(line);
      // A label cut short by the end of the file ends the read without failing it, unlike a cut
      // header.
      if (have) have = f.Next(line);
      continue;
    }
    if (line == "NEW") {
      int fields[5];
      for (int& v : fields) {
        // A file ending inside the five header fields fails the whole read: LectureCUR returns
        // false and leaves its outputs untouched.
        if (!f.Next(line)) return std::nullopt;
        v = StyleInt(line);
      }
      c.t.push_back(fields[0]);
      // Colour fields convert modulo 256, so 300 becomes 44 and -1 becomes 255.
      c.r.push_back(static_cast<unsigned char>(fields[1]));
      c.g.push_back(static_cast<unsigned char>(fields[2]));
      c.b.push_back(static_cast<unsigned char>(fields[3]));
      c.a.push_back(static_cast<unsigned char>(fields[4]));
      // The points that follow go to this new curve.
      c.curves.emplace_back();
    } else {
      const PointLine p = ReadPointLine(line);
      // x and y are kept apart: a line yielding only one coordinate lengthens one array, and the
      // two may end with different lengths.
      if (p.x) c.curves.back().x.push_back(*p.x);
      if (p.y) c.curves.back().y.push_back(*p.y);
    }
    have = f.Next(line);
  }
  return c;
}

}  // namespace

bool LectureCUR(const std::string& fn, V2D& _tabx, V2D& _taby, VI& _tabt, VUC& _tabR, VUC& _tabG,
                VUC& _tabB, VUC& _tabA) {
  CurContent content;
  // A missing file is no error: the outputs are cleared, the style arrays emptied, and true is
  // returned.
  if (platform::PathExists(fn)) {
    try {
      LockedCurFile f(fn);
      // A file that cannot be opened or locked returns false before any output is touched.
      if (!f.IsOpen()) return false;
      auto read = ReadCurves(f);
      if (!read) return false;
      content = std::move(*read);
    } catch (const platform::IoError&) {
      return false;
    }
  }
  _tabx.clear();
  _taby.clear();
  for (const RawCurve& c : content.curves) {
    // Curves without x values are dropped, the leading one included, while the style arrays keep
    // one entry per header, so they may outnumber _tabx.
    if (c.x.empty()) continue;
    VD xs(c.x.size(), 0.0);
    VD ys(c.y.size(), 0.0);
    const std::size_t pairs = std::min(c.x.size(), c.y.size());
    // Each array keeps its own length but only the first pairs entries are copied, the rest
    // staying 0.0: 5 x and 3 y values give x0, x1, x2, 0, 0 and y0, y1, y2.
    std::copy_n(c.x.begin(), pairs, xs.begin());
    std::copy_n(c.y.begin(), pairs, ys.begin());
    _tabx.push_back(std::move(xs));
    _taby.push_back(std::move(ys));
  }
  _tabt = std::move(content.t);
  _tabR = std::move(content.r);
  _tabG = std::move(content.g);
  _tabB = std::move(content.b);
  _tabA = std::move(content.a);
  return true;
}

bool LectureCUR(const std::string& fn, V2D& _tabx, V2D& _taby) {
  VI t;
  VUC r, g, b, a;
  return LectureCUR(fn, _tabx, _taby, t, r, g, b, a);
}

bool LectureCUR(const std::string& fn, VD& tabx, VD& taby) {
  V2D xs, ys;
  // The inner result is not used: true is returned either way, and tabx and taby keep their
  // contents when no curve was read.
  LectureCUR(fn, xs, ys);
  if (!xs.empty()) {
    // Only the first kept curve is returned.
    tabx = std::move(xs[0]);
    taby = std::move(ys[0]);
  }
  return true;
}

std::string LectureTEXTCUR(const std::string& fn, std::vector<std::string>& tabTTX, VD& tabTposX,
                           VD& tabTposY, VI& tabTtype, VD& tabTt, VUC& tabTR, VUC& tabTG,
                           VUC& tabTB, VUC& tabTA) {
  // A missing file gives an empty title and appends no labels.
  if (!platform::PathExists(fn)) return std::string();
  std::string title;
  try {
    LockedCurFile f(fn);
    if (!f.IsOpen()) return std::string();
    std::string line;
    // Outputs are appended to, never cleared, so a call adds to what the arrays already hold.
    while (f.Next(line)) {
      if (line == "NEWTITRE") {
        // Each NEWTITRE replaces the title, so the last one in the file wins; LectureTITRECUR
        // keeps the first.
        if (f.Next(line)) title = line;
        continue;
      }
      if (line != "NEWTEXT") continue;
      if (!f.Next(line)) return title;
      // The size is parsed as a float under the current conventions, 0.0 when unreadable, the same
      // separator the writers use for it.
      tabTt.push_back(
          platform::ParseDouble(line, platform::CurrentConventions(), platform::kFloatStyle)
              .value_or(0.0));
      for (VUC* channel : {&tabTR, &tabTG, &tabTB, &tabTA}) {
        // A file ending inside a label returns at once: the arrays filled so far keep their
        // entries, so their lengths can differ.
        if (!f.Next(line)) return title;
        channel->push_back(static_cast<unsigned char>(StyleInt(line)));
      }
      if (!f.Next(line)) return title;
      tabTtype.push_back(StyleInt(line));
      if (!f.Next(line)) return title;
      const PointLine p = ReadPointLine(line);
      // Missing coordinates are skipped, so tabTposX and tabTposY may fall out of step with the
      // other arrays.
      if (p.x) tabTposX.push_back(*p.x);
      if (p.y) tabTposY.push_back(*p.y);
      if (!f.Next(line)) {
        // A label whose text line is missing gets an empty text, which keeps tabTTX in step, and
        // the reading ends.
        tabTTX.emplace_back();
        break;
      }
      // Back to the code page, undoing the UTF-8 conversion the writers apply.
      tabTTX.push_back(platform::Utf8ToCodePage(line));
    }
  } catch (const platform::IoError&) {
    // A read error ends the reading; what was appended stays.
  }
  return title;
}

std::string LectureTITRECUR(const std::string& fn) {
  if (!platform::PathExists(fn)) return std::string();
  try {
    LockedCurFile f(fn);
    if (!f.IsOpen()) return std::string();
    std::string line;
    // The first NEWTITRE decides; its text is the next line, empty when the file ends there.
    while (f.Next(line))
      if (line == "NEWTITRE") return f.Next(line) ? line : std::string();
  } catch (const platform::IoError&) {
  }
  return std::string();
}

bool LectureXYLEGENDTITRECUR(const std::string& fn, std::string& Titre, std::string& XLegend,
                             std::string& YLegend, bool& xcenter, bool& ycenter) {
  // Always returns true; outputs are written only for keywords found, so a missing file or a
  // refused lock leaves them all as they were.
  if (!platform::PathExists(fn)) return true;
  try {
    LockedCurFile f(fn);
    if (!f.IsOpen()) return true;
    std::string line;
    while (f.Next(line)) {
      std::string* target = nullptr;
      bool* centred = nullptr;
      // The default for the plain keywords, so a NEWLEGENDX after a NEWLEGENDXCENTER resets
      // xcenter to false.
      bool centre = false;
      if (line == "NEWTITRE") {
        target = &Titre;
      } else if (line == "NEWLEGENDX" || line == "NEWLEGENDXCENTER") {
        target = &XLegend;
        centred = &xcenter;
        centre = line == "NEWLEGENDXCENTER";
      } else if (line == "NEWLEGENDY" || line == "NEWLEGENDYCENTER") {
        target = &YLegend;
        centred = &ycenter;
        centre = line == "NEWLEGENDYCENTER";
      } else {
        continue;
      }
      // A keyword on the last line ends the reading and leaves its target unchanged.
      if (!f.Next(line)) break;
      *target = line;
      // Titles carry no flag; for legends the flag follows the keyword, and the last occurrence
      // wins.
      if (centred != nullptr) *centred = centre;
    }
  } catch (const platform::IoError&) {
  }
  return true;
}

}  // namespace strialis
