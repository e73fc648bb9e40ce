/*
 * Checks the curve file writers and readers against each other and against exact file text. The
 * Sauvegarde functions write CRLF-terminated blocks: a NEW header holding a thickness and four
 * style bytes, then "x y" point lines, NEWTEXT labels, NEWTITRE and legend lines, and bare values.
 * The ForceDot forms write point coordinates with a dot whatever the conventions, and the other
 * forms use the current decimal separator. LectureCUR, LectureTEXTCUR, LectureTITRECUR and
 * LectureXYLEGENDTITRECUR parse those blocks back. ScopedCurrentConventions switches the number
 * conventions for one scope, so a file can be written under one and read under another, and
 * ScratchFolder gives each test its own directory.
 */
#include "curves/cur_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "cur_test_support.h"
#include "system/io_error.h"
#include "second_process.h"

namespace strialis {
namespace {

using platform::ScopedCurrentConventions;
using testing::EnglishMachine;
using testing::FileText;
using testing::FrenchMachine;
using testing::ScratchFolder;
using testing::WriteText;

// Everything the full curve reader returns.
struct Curves {
  // x and y hold one inner vector per kept curve, while t and the style bytes r, g, b, a get one
  // entry per NEW header, including headers whose curve has no points.
  V2D x, y;
  VI t;
  VUC r, g, b, a;
  bool ok = false;
};

Curves ReadCurves(const std::string& path) {
  Curves c;
  c.ok = LectureCUR(path, c.x, c.y, c.t, c.r, c.g, c.b, c.a);
  return c;
}

// Under French conventions the ForceDot writer still writes 0.5 with a dot. A new curve gets the
// default header of thickness 2, colour bytes 0 and alpha 255, and the reader recovers those
// values.
TEST(CurWriter, DefaultCurveWithADecimalPoint) {
  ScratchFolder dir;
  const std::string path = dir / "c.cur";
  ScopedCurrentConventions french(FrenchMachine());
  SauvegardeForceDotCUR(path, VD{0.5, 1.5}, VD{1, 2.25}, false);
  EXPECT_EQ(FileText(path), "NEW\r\n2\r\n0\r\n0\r\n0\r\n255\r\n0.5 1\r\n1.5 2.25\r\n");
  const Curves c = ReadCurves(path);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.x, (V2D{{0.5, 1.5}}));
  EXPECT_EQ(c.y, (V2D{{1, 2.25}}));
  EXPECT_EQ(c.t, VI{2});
  EXPECT_EQ(c.r, VUC{0});
  EXPECT_EQ(c.a, VUC{255});
}

// The plain writer uses the comma of the current conventions, and read under the same conventions
// the values round-trip.
TEST(CurWriter, LocaleSeparatorDecidesHowTheFileReadsElsewhere) {
  ScratchFolder dir;
  const std::string path = dir / "c.cur";
  {
    ScopedCurrentConventions french(FrenchMachine());
    SauvegardeCUR(path, VD{0.5, 1.5}, VD{1, 2.25}, false);
    EXPECT_EQ(FileText(path), "NEW\r\n2\r\n0\r\n0\r\n0\r\n255\r\n0,5 1\r\n1,5 2,25\r\n");
    const Curves c = ReadCurves(path);
    EXPECT_EQ(c.x, (V2D{{0.5, 1.5}}));
    EXPECT_EQ(c.y, (V2D{{1, 2.25}}));
  }
  // An English machine takes the comma for a group separator.
  ScopedCurrentConventions english(EnglishMachine());
  const Curves c = ReadCurves(path);
  EXPECT_EQ(c.x, (V2D{{5, 15}}));
  EXPECT_EQ(c.y, (V2D{{1, 225}}));
}

// Every block here shares one header, and a thickness argument of 0 is written as 1 in front of
// the style bytes 1, 2, 3, 4.
TEST(CurWriter, HeaderRulesAndCrosses) {
  ScratchFolder dir;
  const std::string path = dir / "c.cur";
  ScopedCurrentConventions english(EnglishMachine());
  const std::string header = "NEW\r\n1\r\n1\r\n2\r\n3\r\n4\r\n";

  SauvegardeCUR(path, VD{1, 2}, VD{1}, 0, 1, 2, 3, 4, false);  // lengths differ: no point
  EXPECT_EQ(FileText(path), header);

  // The cross form with size 2 centred on (10, 5) writes a horizontal arm from 9 to 11, then the
  // centre, then a vertical arm from 6 to 4, each end half the size from the centre.
  SauvegardeCUR(path, 2.0, 10.0, 5.0, 0, 1, 2, 3, 4, false);
  EXPECT_EQ(FileText(path), header + "9 5\r\n11 5\r\n10 5\r\n10 6\r\n10 4\r\n");

  // With a separate width 4 and height 1, the arms reach 2 and 0.5 from the centre, giving x from
  // 8 to 12 and y from 5.5 to 4.5.
  SauvegardeForceDotCUR(path, 4.0, 1.0, 10.0, 5.0, 1, 1, 2, 3, 4, false);
  EXPECT_EQ(FileText(path), header + "8 5\r\n12 5\r\n10 5\r\n10 5.5\r\n10 4.5\r\n");

  // Negative thicknesses survive everywhere but in the stream form of the
  // point writer.
  SauvegardeForceDotCUR(path, VD{}, VD{}, -3, 0, 0, 0, 0, false);
  {
    auto sw = CurWriter::Append(path);
    SauvegardeForceDotCUR(sw, VD{}, VD{}, -3, 0, 0, 0, 0);
    SauvegardeCUR(sw, VD{}, VD{}, -3, 0, 0, 0, 0);
    sw.Close();
  }
  const Curves c = ReadCurves(path);
  // Only headers were written, so the reader finds three thicknesses but no curves.
  EXPECT_EQ(c.t, (VI{-3, 1, -3}));
  EXPECT_TRUE(c.x.empty());
}

// A label block holds its size, four style bytes, a type, the position and the text. Even in the
// ForceDot form the size takes the comma of the current conventions (12,5), while the position
// keeps the dot. The size 4 is written as 6, and the final true appends the second block.
TEST(CurWriter, LabelSizeAndPositionSeparators) {
  ScratchFolder dir;
  const std::string path = dir / "t.cur";
  ScopedCurrentConventions french(FrenchMachine());
  SauvegardeForceDotCUR(path, "peak", 4, 1, 2, 3, 4, 7, 1.5, -2.5, false);
  SauvegardeForceDotCUR(path, "big", 12.5, 1, 2, 3, 4, 7, 1.5, 3, true);
  EXPECT_EQ(FileText(path),
            "NEWTEXT\r\n6\r\n1\r\n2\r\n3\r\n4\r\n7\r\n1.5 -2.5\r\npeak\r\n"
            "NEWTEXT\r\n12,5\r\n1\r\n2\r\n3\r\n4\r\n7\r\n1.5 3\r\nbig\r\n");
}

// The value form appends when its flag is true and replaces the file when it is false, and a small
// value is written in exponent form as 1E-05.
TEST(CurWriter, FileFormsAppendOrReplaceAndFailLoudly) {
  ScratchFolder dir;
  const std::string path = dir / "v.cur";
  SauvegardeCUR(path, 1.25, true);  // appends, creating the file
  SauvegardeForceDotCUR(path, 1e-5, true);
  EXPECT_EQ(FileText(path), "1.25\r\n1E-05\r\n");
  SauvegardeCUR(path, 7.0, false);
  EXPECT_EQ(FileText(path), "7\r\n");

  // A missing folder raises IoError. A file held locked by another process raises it too, for
  // replacing and appending alike, and the failed writes leave the file content as it was.
  EXPECT_THROW(SauvegardeCUR(dir / "missing/v.cur", 1.0, false), platform::IoError);
  testing::FileHolder reader(path, /*lock=*/true);
  ASSERT_TRUE(reader.Ready());
  EXPECT_THROW(SauvegardeCUR(path, 8.0, false), platform::IoError);
  EXPECT_THROW(SauvegardeCUR(path, 8.0, true), platform::IoError);
  reader.Release();
  EXPECT_EQ(FileText(path), "7\r\n");
}

// One file of every block, composed on one writer, read back on a machine
// with the same settings.
void WriteEveryBlock(const std::string& path) {
  // One writer composes every kind of block in order: title, both legends, a styled curve, a
  // label, a default-style curve, a bare value and a cross. The text arguments carry multi-byte
  // sequences that must come back byte for byte.
  auto sw = CurWriter::Create(path);
  SauvegardeCUR(sw, "Spectre \xC3\xA9tal\xC3\xA9");
  SauvegardeCURXLegend(sw, std::string("Temps (\xC2\xB5s)"), false);
  SauvegardeCURYLegend(sw, "Intensit\xC3\xA9", true);
  SauvegardeCUR(sw, VD{0.125, 1e-5, -123456.789, 1e20}, VD{2.5, -0.333, 42, 6.02e23}, 3, 10, 20, 30,
                40);
  SauvegardeCUR(sw,
                "pic \xE2\x84\x96"
                "1",
                9.5, 5, 6, 7, 8, 2, 0.75, 1e-7);
  SauvegardeForceDotCUR(sw, VD{-1.5}, VD{1.5});
  SauvegardeCUR(sw, 3.5);
  // This cross has width 2 and height 1 at (4, 5), so its points are (3,5), (5,5), (4,5), (4,5.5)
  // and (4,4.5), with thickness 1.
  SauvegardeCUR(sw, 2.0, 1.0, 4.0, 5.0, 1, 0, 0, 255, 255);
  sw.Close();
}

TEST(CurFile, EveryBlockReadsBackOnFrenchAndEnglishMachines) {
  // Each machine writes and reads its own file, so the values must round-trip whichever decimal
  // separator the writer used.
  for (const auto& machine : {FrenchMachine(), EnglishMachine()}) {
    ScopedCurrentConventions settings(machine);
    ScratchFolder dir;
    const std::string path = dir / "all.cur";
    WriteEveryBlock(path);
    const std::string written = FileText(path);

    const Curves c = ReadCurves(path);
    ASSERT_TRUE(c.ok);
    // The bare value line is read by no reader.
    EXPECT_EQ(c.x, (V2D{{0.125, 1e-5, -123456.789, 1e20}, {-1.5}, {3, 5, 4, 4, 4}}));
    EXPECT_EQ(c.y, (V2D{{2.5, -0.333, 42, 6.02e23}, {1.5}, {5, 5, 5, 5.5, 4.5}}));
    // The thicknesses 3, 2 and 1 belong to the styled curve, the default-style ForceDot curve and
    // the cross.
    EXPECT_EQ(c.t, (VI{3, 2, 1}));
    EXPECT_EQ(c.r, (VUC{10, 0, 0}));
    EXPECT_EQ(c.g, (VUC{20, 0, 0}));
    EXPECT_EQ(c.b, (VUC{30, 0, 255}));
    EXPECT_EQ(c.a, (VUC{40, 255, 255}));

    std::vector<std::string> texts;
    VD px, py, sizes;
    VI types;
    VUC r, g, b, a;
    EXPECT_EQ(LectureTEXTCUR(path, texts, px, py, types, sizes, r, g, b, a),
              "Spectre \xC3\xA9tal\xC3\xA9");
    EXPECT_EQ(texts, std::vector<std::string>{"pic \xE2\x84\x96"
                                              "1"});
    EXPECT_EQ(px, VD{0.75});
    EXPECT_EQ(py, VD{1e-7});
    EXPECT_EQ(sizes, VD{9.5});
    EXPECT_EQ(types, VI{2});
    EXPECT_EQ(r, VUC{5});
    EXPECT_EQ(a, VUC{8});

    EXPECT_EQ(LectureTITRECUR(path), "Spectre \xC3\xA9tal\xC3\xA9");
    std::string title, xl, yl;
    // xc and yc start opposite to what the file holds, so both must be overwritten from the legend
    // blocks.
    bool xc = true, yc = false;
    EXPECT_TRUE(LectureXYLEGENDTITRECUR(path, title, xl, yl, xc, yc));
    EXPECT_EQ(title, "Spectre \xC3\xA9tal\xC3\xA9");
    EXPECT_EQ(xl, "Temps (\xC2\xB5s)");
    EXPECT_EQ(yl, "Intensit\xC3\xA9");
    EXPECT_FALSE(xc);
    EXPECT_TRUE(yc);

    // Readers open the file for writing and lock it, but leave it as it was
    // and unlocked.
    EXPECT_EQ(FileText(path), written);
    EXPECT_FALSE(testing::LockedByAnotherProcess(path));
  }
}

// Each row is written with LF line ends under English conventions, and every NEW in h carries
// thickness 2. The rows show that label lines never count as points and that a leading mark with
// lone CR line ends is still read.
TEST(LectureCUR, CurvesStylesAndSkippedLines) {
  ScratchFolder dir;
  ScopedCurrentConventions english(EnglishMachine());
  const std::string h = "NEW\n2\n0\n0\n0\n255\n";
  const std::string label = "NEWTEXT\n6\n0\n0\n0\n255\n1\n7 8\nlabel 9\n";
  const struct {
    const char* name;
    std::string text;
    V2D x, y;
    VI t;
  } rows[] = {
      {"second block without points", h + "1 1\n" + h, {{1}}, {{1}}, {2, 2}},
      {"lone value and leading space ignored", h + "3\n 3\n3 \n1 2\n", {{1}}, {{2}}, {2}},
      {"unreadable x keeps its y", h + "1 1\na 3\n", {{1}}, {{1, 0}}, {2}},
      {"unpaired values read as 0", h + "1 1\n2 b\n", {{1, 0}}, {{1}}, {2}},
      {"split at the last space", h + "1 000 5\n", {{1000}}, {{5}}, {2}},
      {"points before the first NEW", "4 5\n" + h + "6 7\n", {{4}, {6}}, {{5}, {7}}, {2}},
      {"label between curves", h + "1 1\n" + label + h + "2 2\n", {{1}, {2}}, {{1}, {2}}, {2, 2}},
      {"two labels in a row", h + label + label + "3 3\n", {{3}}, {{3}}, {2}},
      {"label at the end cut short", h + "1 1\nNEWTEXT\n6\n", {{1}}, {{1}}, {2}},
      {"title and legend texts are point lines", "NEWTITRE\nrun 12\n", {}, {{12}}, {}},
      {"mark and CR line ends", "\xEF\xBB\xBFNEW\r5\r1\r2\r3\r4\r1 2\r", {{1}}, {{2}}, {5}},
      {"NaN, infinity and huge numbers",
       h + "NaN 1\nInfinity 2\n1e999 3\n-1e999 4\n5 1e-999\n",
       {{5}},
       {{1, 0, 0, 0, 0}},
       {2}},
      {"binary garbage", std::string("\x00\xFF\x01 \x80\n\xC3(", 8), {}, {}, {}},
      {"keywords are case-sensitive and untrimmed",
       "new\n1 1\n NEW\n2 2\n",
       {{1, 2}},
       {{1, 2}},
       {}},
  };
  // x and y are filled separately, so rows with an unreadable half expect lists of different
  // lengths, such as x {1} with y {1, 0}.
  for (const auto& r : rows) {
    const std::string path = dir / "r.cur";
    WriteText(path, r.text);
    const Curves c = ReadCurves(path);
    EXPECT_TRUE(c.ok) << r.name;
    EXPECT_EQ(c.t, r.t) << r.name;
    // A curve is kept only when it has an x value.
    V2D expected_y = r.y;
    if (r.x.empty()) expected_y.clear();
    EXPECT_EQ(c.x, r.x) << r.name;
    EXPECT_EQ(c.y, expected_y) << r.name;
  }
}

TEST(LectureCUR, StyleBytesAreTheLowEightBits) {
  ScratchFolder dir;
  const std::string path = dir / "s.cur";
  // Each style line keeps only the low eight bits of its integer. " 7 " is trimmed to the
  // thickness 7, 256 gives 0, -1 gives 255, and "x" gives 0.
  WriteText(path, "NEW\n 7 \n256\n-1\nx\n2.5\n1 1\n");
  const Curves c = ReadCurves(path);
  EXPECT_EQ(c.t, VI{7});
  EXPECT_EQ(c.r, VUC{0});
  EXPECT_EQ(c.g, VUC{255});
  EXPECT_EQ(c.b, VUC{0});
  EXPECT_EQ(c.a, VUC{0});  // a fraction is no integer under the current locale
}

// Every failure must return false and leave the earlier contents of the outputs in place.
TEST(LectureCUR, FailuresLeaveTheOutputsAlone) {
  ScratchFolder dir;
  const V2D before_x{{9}}, before_y{{9}};
  const VI before_t{9};
  auto check_untouched = [&](const std::string& path, const char* name) {
    V2D x = before_x, y = before_y;
    VI t = before_t;
    VUC r{9}, g{9}, b{9}, a{9};
    EXPECT_FALSE(LectureCUR(path, x, y, t, r, g, b, a)) << name;
    EXPECT_EQ(x, before_x) << name;
    EXPECT_EQ(t, before_t) << name;
    EXPECT_EQ(a, VUC{9}) << name;
  };
  const std::string cut = dir / "cut.cur";
  WriteText(cut, "1 1\nNEW\n2\n");
  check_untouched(cut, "ends inside a curve header");
  // A folder cannot be read as a curve file.
  check_untouched(dir.path(), "a folder");

  const std::string held = dir / "held.cur";
  WriteText(held, "NEW\n2\n0\n0\n0\n255\n1 1\n");
  {
    // While the file is held locked elsewhere, the title reader also gives up and returns an empty
    // string.
    testing::FileHolder other(held, /*lock=*/true);
    ASSERT_TRUE(other.Ready());
    check_untouched(held, "locked by another process");
    EXPECT_EQ(LectureTITRECUR(held), "");
  }
  if (::geteuid() != 0) {  // root may open any file for writing
    // Readers open the file for writing, so a read-only file fails just as a locked one does.
    const std::string read_only = dir / "ro.cur";
    WriteText(read_only, "1 1\n");
    ::chmod(read_only.c_str(), 0444);
    check_untouched(read_only, "read-only");
  }

  // A missing file reads as an empty one.
  V2D x = before_x, y = before_y;
  EXPECT_TRUE(LectureCUR(dir / "missing.cur", x, y));
  EXPECT_TRUE(x.empty());
  EXPECT_TRUE(y.empty());
}

// The two-list form returns only the first curve, replacing the earlier contents of x and y.
TEST(LectureCUR, FirstCurveForm) {
  ScratchFolder dir;
  const std::string path = dir / "f.cur";
  WriteText(path, "NEW\n2\n0\n0\n0\n255\n1 2\n3 4\nNEW\n2\n0\n0\n0\n255\n5 6\n");
  VD x{9}, y{9};
  EXPECT_TRUE(LectureCUR(path, x, y));
  EXPECT_EQ(x, (VD{1, 3}));
  EXPECT_EQ(y, (VD{2, 4}));

  WriteText(path, "NEW\n2\n");  // unreadable: kept as they were, still true
  EXPECT_TRUE(LectureCUR(path, x, y));
  EXPECT_EQ(x, (VD{1, 3}));
}

// Labels are appended after the existing entries, and each field is appended as soon as it is
// read, so a label cut short leaves the lists uneven. The return value is the last title.
TEST(LectureTEXTCUR, LabelsAreAppendedAsFarAsTheyGo) {
  ScratchFolder dir;
  const std::string path = dir / "l.cur";
  struct Lists {
    std::vector<std::string> text{"old"};
    VD x, y, size;
    VI type;
    VUC r, g, b, a;
  };
  auto read = [&](Lists& l) {
    return LectureTEXTCUR(path, l.text, l.x, l.y, l.type, l.size, l.r, l.g, l.b, l.a);
  };
  {
    ScopedCurrentConventions french(FrenchMachine());
    WriteText(path,
              "NEWTITRE\nfirst\nNEWTEXT\n8,5\n1\n2\n3\n4\n5\n1,5 2\nhello world\n"
              "NEWTITRE\nsecond\nNEWTEXT\nbad\n1\n2\n3\n4\n5\nno position\n");
    Lists l;
    // The second label's size "bad" reads as 0, and its position line cannot be read as numbers.
    // So it adds a type and a size but no position, and an empty text.
    EXPECT_EQ(read(l), "second");
    EXPECT_EQ(l.text, (std::vector<std::string>{"old", "hello world", ""}));
    EXPECT_EQ(l.size, (VD{8.5, 0}));
    EXPECT_EQ(l.x, VD{1.5});
    EXPECT_EQ(l.y, VD{2});
    EXPECT_EQ(l.type, (VI{5, 5}));
  }
  // A label cut off after its g byte appends its size, r and g, but no b and no text.
  WriteText(path, "NEWTITRE\nt\nNEWTEXT\n6\n1\n2\n");
  Lists l;
  EXPECT_EQ(read(l), "t");
  EXPECT_EQ(l.size, VD{6});
  EXPECT_EQ(l.g, VUC{2});
  EXPECT_TRUE(l.b.empty());
  EXPECT_EQ(l.text, std::vector<std::string>{"old"});

  Lists none;
  EXPECT_EQ(LectureTEXTCUR(dir / "missing.cur", none.text, none.x, none.y, none.type, none.size,
                           none.r, none.g, none.b, none.a),
            "");
}

// A keyword on the line after NEWTITRE is taken as the title's text, so NEWLEGENDY sets no y
// legend here. LectureXYLEGENDTITRECUR keeps the last title, while LectureTITRECUR returns the
// first one.
TEST(TitleAndLegends, LastBlockWinsAndValueLinesAreNotKeywords) {
  ScratchFolder dir;
  const std::string path = dir / "t.cur";
  WriteText(path,
            "NEWLEGENDX\nleft\nNEWLEGENDXCENTER\ncentred\nNEWTITRE\nNEWLEGENDY\n"
            "NEWTITRE\nlast title\n");
  std::string title = "keep", x = "keep", y = "keep";
  bool xc = false, yc = true;
  EXPECT_TRUE(LectureXYLEGENDTITRECUR(path, title, x, y, xc, yc));
  EXPECT_EQ(title, "last title");
  EXPECT_EQ(x, "centred");
  EXPECT_TRUE(xc);
  EXPECT_EQ(y, "keep");  // the NEWLEGENDY line was a title's text
  EXPECT_TRUE(yc);
  EXPECT_EQ(LectureTITRECUR(path), "NEWLEGENDY");

  // A NEWTITRE with no following line gives an empty title, and so does a missing file. The
  // missing file still returns true and leaves the legend outputs as they were.
  WriteText(path, "NEWTITRE");
  EXPECT_EQ(LectureTITRECUR(path), "");
  EXPECT_EQ(LectureTITRECUR(dir / "missing.cur"), "");
  EXPECT_TRUE(LectureXYLEGENDTITRECUR(dir / "missing.cur", title, x, y, xc, yc));
  EXPECT_EQ(title, "last title");
}

// The const char* and std::string overloads must write identical lines. The first flag chooses
// NEWLEGENDXCENTER over NEWLEGENDX, and the last one appends.
TEST(TitleAndLegends, BothTextFormsWriteTheSameLines) {
  ScratchFolder dir;
  const std::string a = dir / "a.cur", b = dir / "b.cur";
  const char* text =
      "\xC3\xA9"
      "chelle \xE2\x82\xAC";
  SauvegardeCUR(a, text, false);
  SauvegardeCURXLegend(a, text, true, true);
  SauvegardeCURYLegend(a, text, false, true);
  SauvegardeCUR(b, std::string(text), false);
  SauvegardeCURXLegend(b, std::string(text), true, true);
  SauvegardeCURYLegend(b, std::string(text), false, true);
  const std::string line = std::string(text) + "\r\n";
  EXPECT_EQ(FileText(a),
            "NEWTITRE\r\n" + line + "NEWLEGENDXCENTER\r\n" + line + "NEWLEGENDY\r\n" + line);
  EXPECT_EQ(FileText(b), FileText(a));
}

TEST(LectureCUR, HugeLinesReadInBoundedTime) {
  ScratchFolder dir;
  const std::string path = dir / "h.cur";
  // A point line of 4 MB without line end, and a run of spaces.
  WriteText(path, "NEW\n1\n0\n0\n0\n0\n1 " + std::string(4 << 20, '5') + "\n" +
                      std::string(1 << 20, ' ') + "7");
  // The y of 4 million digits is dropped as too large while its x 1 stays, and the 7 at the end of
  // the run of spaces supplies the only y.
  const Curves c = ReadCurves(path);
  ASSERT_TRUE(c.ok);
  // The 4-million-digit y overflows a double and is dropped.
  EXPECT_EQ(c.x, V2D{{1}});
  EXPECT_EQ(c.y, V2D{{7}});
}

}  // namespace
}  // namespace strialis
