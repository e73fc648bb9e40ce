/*
 * Checks the curve readers and the ARW writer against small files written into scratch folders.
 * Each test writes text, calls one reader and compares the returned vectors, strings or flags with
 * exact expected values. Output vectors are often preset to {99} or {1}, so an expectation shows
 * whether the reader clears them or appends to them. ScopedCurrentConventions sets French or
 * English number settings for a scope, and the expected values show which separators each reader
 * accepts. The last test runs every reader over malformed files and checks that the count of open
 * descriptors is unchanged, and that a folder path throws IoError.
 */
#include "curves/instrument_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cur_test_support.h"
#include "system/io_error.h"

namespace strialis {
namespace {

using platform::ScopedCurrentConventions;
using testing::EnglishMachine;
using testing::FileText;
using testing::FrenchMachine;
using testing::ScratchFolder;
using testing::WriteText;

TEST(ARW, WrittenFilesReadBackWithTheSameSettings) {
  // The round trip runs under both settings, so the writer and the reader must follow the same
  // current conventions. EXPECT_EQ compares doubles exactly, so -1e-7 and 1e20 also check that no
  // digits are lost.
  for (const auto& machine : {FrenchMachine(), EnglishMachine()}) {
    ScopedCurrentConventions settings(machine);
    ScratchFolder dir;
    const std::string path = dir / "a.arw";
    const VD x{0.5, 2, -1e-7, 123456.25}, y{1, 3.25, 1e20, -0.125};
    SauvegardeARW(path, x, y);
    VD rx, ry;
    EXPECT_EQ(LectureARW(path, rx, ry), "");
    EXPECT_EQ(rx, x);
    EXPECT_EQ(ry, y);
  }
  ScopedCurrentConventions french(FrenchMachine());
  ScratchFolder dir;
  SauvegardeARW(dir / "f.arw", VD{0.5, 2}, VD{1, 3.25});
  // Under French settings each point becomes x;y with decimal commas and a CRLF line end, so 0.5
  // and 1 give "0,5;1\r\n".
  EXPECT_EQ(FileText(dir / "f.arw"), "0,5;1\r\n2;3,25\r\n");
  // Vectors of unequal length (2 and 1) leave the file empty, and the earlier content is
  // overwritten.
  SauvegardeARW(dir / "f.arw", VD{1, 2}, VD{1});
  EXPECT_EQ(FileText(dir / "f.arw"), "");
  // When the target folder does not exist, the writer throws instead of returning.
  EXPECT_THROW(SauvegardeARW(dir / "no/folder.arw", VD{}, VD{}), platform::IoError);
}

// Each row holds a file text, the sample name LectureARW should return, and the x and y it should
// leave. Because x and y start as {99}, every row also checks that the reader clears them first.
TEST(ARW, HeaderSeparatorsAndSingleValues) {
  ScratchFolder dir;
  ScopedCurrentConventions english(EnglishMachine());
  const struct {
    const char* name;
    std::string text;
    std::string sample;
    VD x, y;
  } rows[] = {
      {"header with a quoted name",
       "\"SampleName\";\"Run\"\nignored\n\"S1\";12\n1;2\n3;4\n",
       "S1",
       {1, 3},
       {2, 4}},
      {"name too short to hold quotes", "SampleName\nx\nab;c\n1;2\n", "", {1}, {2}},
      {"file ends inside the header", "SampleName\nx\n", "", {}, {}},
      // ";" comes first, so the space in "6 7" is a French group separator.
      {"tab and space separators", "1\t2\n3 4\n5;6 7\n", "", {1, 3, 5}, {2, 4, 67}},
      {"separator at the end", "1;2;\n", "", {}, {}},
      {"single values get a running index", "5\n7\nx\n9\n", "", {0, 1, 2}, {5, 7, 9}},
      {"single values read French or English", "1,5\n2.5\n", "", {0, 1}, {1.5, 2.5}},
      {"unreadable halves are skipped", "a;2\n3;b\n", "", {3}, {2}},
  };
  // Worked cases: the quoted third line "\"S1\";12" gives S1 with its quotes stripped, while the
  // two-character "ab" gives no name. In "5\n7\nx\n9\n" the unreadable x line does not advance the
  // index, so 9 gets index 2. "a;2" and "3;b" each keep only the half that reads, so x and y can
  // end with different contents.
  for (const auto& r : rows) {
    const std::string path = dir / "r.arw";
    WriteText(path, r.text);
    VD x{99}, y{99};
    EXPECT_EQ(LectureARW(path, x, y), r.sample) << r.name;
    EXPECT_EQ(x, r.x) << r.name;
    EXPECT_EQ(y, r.y) << r.name;
  }
  VD x{1}, y{1};
  // A missing file is no error here: the name is empty and both vectors are cleared.
  EXPECT_EQ(LectureARW(dir / "missing.arw", x, y), "");
  EXPECT_TRUE(x.empty() && y.empty());
}

// Reading starts after the first line that contains the tag, here "DATA START". Each column fills
// its own vector, so "7" gives only an x value and ";;9;10" gives only y = 9 because its column 0
// is empty.
TEST(LectureColonneFromFile, ColumnsAfterTheStartTag) {
  ScratchFolder dir;
  const std::string path = dir / "c.txt";
  WriteText(path, "Instrument 7\nDATA START\n1;2;3\n4;x;6\n7\n;;9;10\n");
  VD x, y;
  EXPECT_TRUE(LectureColonneFromFile(path, 0, x, 2, y, "DATA", ';'));
  EXPECT_EQ(x, (VD{1, 4, 7}));
  EXPECT_EQ(y, (VD{3, 6, 9}));

  // Only ";;9;10" has a column 3, so x is {10}. Column -1 never yields a value.
  EXPECT_TRUE(LectureColonneFromFile(path, 3, x, -1, y, "", ';'));  // every line, odd columns
  EXPECT_EQ(x, VD{10});
  EXPECT_TRUE(y.empty());

  x = {1};
  y = {1};
  // When the tag is absent the reader returns false and clears both vectors.
  EXPECT_FALSE(LectureColonneFromFile(path, 0, x, 1, y, "absent", ';'));
  EXPECT_TRUE(x.empty() && y.empty());
  x = {1};
  // A missing file returns true and clears the vectors, unlike the absent tag above.
  EXPECT_TRUE(LectureColonneFromFile(dir / "missing", 0, x, 1, y, "", ';'));
  EXPECT_TRUE(x.empty());
}

// The recorder and channel lines give no points. Each data line's two comma-separated fields go to
// y and y2, and x is the row index counted from 0.
TEST(LecturePVA, TwoChannelsAndTheirIndex) {
  ScratchFolder dir;
  const std::string path = dir / "p.pva";
  WriteText(path, "Recorder\r\nCH1, CH2\r\n1,2\r\n3,4\r\n");
  VD x, y, y2;
  EXPECT_TRUE(LecturePVA(path, x, y, y2));
  EXPECT_EQ(y, (VD{1, 3}));
  EXPECT_EQ(y2, (VD{2, 4}));
  EXPECT_EQ(x, (VD{0, 1}));
}

// Runs the test body in a scratch folder as current directory, where
// "taille.txt" is written.
class InScratchFolder : public ::testing::Test {
 protected:
  // previous_ is initialised before the body switches directories, so the old directory is saved
  // first.
  InScratchFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~InScratchFolder() override { std::filesystem::current_path(previous_); }
  // dir_ is declared before previous_, so it is destroyed last, after the destructor body has left
  // the folder. The folder is therefore never removed while it is still the current directory.
  ScratchFolder dir_;

 private:
  std::filesystem::path previous_;
};

using ColonneFormat2 = InScratchFolder;

// With a timestart of 2 only points whose x is at least 2 are kept. taille.txt holds the timestart
// and then each kept x, printed with six decimals and a trailing space.
TEST_F(ColonneFormat2, KeepsPointsFromTimestartAndListsThem) {
  WriteText("d.txt", "1;10\n2;20\n3;30\n");
  VD x, y;
  EXPECT_TRUE(LectureColonneFromFile_format2("d.txt", x, y, "", ';', 2));
  EXPECT_EQ(x, (VD{2, 3}));
  EXPECT_EQ(y, (VD{20, 30}));
  EXPECT_EQ(FileText("taille.txt"), "2.000000 \n2.000000 \n3.000000 \n");
}

TEST_F(ColonneFormat2, SkipsToTheFirstDataLineAndUsesItsLastColumns) {
  WriteText("d.txt", "Export\nBEGIN\nTime;Signal\n5\n\nA;0,5;1,5\nB;2,5;7\nC;x;8\nD\nE;1e999;9\n");
  VD x{9}, y{9};
  // With a timestart of 1, A's x of 0.5 is too small and C's unreadable x counts as 0, so only B's
  // point (2.5, 7) remains.
  EXPECT_TRUE(LectureColonneFromFile_format2("d.txt", x, y, "BEGIN", ';', 1));
  // x unreadable compares as 0; a line without the x column keeps the last one.
  EXPECT_EQ(x, (VD{2.5}));
  EXPECT_EQ(y, (VD{7}));
  EXPECT_EQ(FileText("taille.txt"), "1.000000 \n2.500000 \n");

  // With -1 every line passes the check, but x receives only readable x values while y receives
  // every readable y. The two vectors therefore differ in length.
  EXPECT_TRUE(LectureColonneFromFile_format2("d.txt", x, y, "BEGIN", ';', -1));
  EXPECT_EQ(x, (VD{0.5, 2.5}));
  EXPECT_EQ(y, (VD{1.5, 7, 8, 9}));

  // An absent tag returns false and clears both vectors.
  EXPECT_FALSE(LectureColonneFromFile_format2("d.txt", x, y, "absent", ';', 0));
  EXPECT_TRUE(x.empty() && y.empty());
  // A missing file still returns true and writes taille.txt with only the timestart line.
  EXPECT_TRUE(LectureColonneFromFile_format2("missing.txt", x, y, "", ';', 0.25));
  EXPECT_EQ(FileText("taille.txt"), "0.250000 \n");
  WriteText("d.txt", "no digits\n7\n");
  EXPECT_TRUE(LectureColonneFromFile_format2("d.txt", x, y, "", ';', 0));
  EXPECT_TRUE(x.empty() && y.empty());
}

// The presets show which reader sets m0 and which vectors it clears or appends to.
struct Thermo {
  double m0 = -1;
  VD x{99}, y{99}, dy{99};
};

TEST(Thermogravimetry, ThreeLayouts) {
  ScratchFolder dir;
  const std::string path = dir / "tg.txt";
  {
    WriteText(path,
              "#INSTRUMENT;TG 209\n#SAMPLE MASS;12,5\n##Temp.;T;t;m;;;;dm\n"
              "0;30;0;99,5;0;0;0;-0,01\n1;31,5;1;99,4;0;0;0\n");
    Thermo t;
    // The mass "12,5" reads as 12.5 with a decimal comma. After the "##" line, column 1 goes to x,
    // column 3 to y, and column 7 to dy only when the line has one; the second line has seven
    // fields, so it adds no dy. x is cleared first.
    EXPECT_TRUE(LectureThermoGravitometrieFORMAT1(path, t.m0, t.x, t.y, t.dy));
    EXPECT_EQ(t.m0, 12.5);
    EXPECT_EQ(t.x, (VD{30, 31.5}));
    EXPECT_EQ(t.y, (VD{99, 99.5, 99.4}));  // Y and DY are appended to
    EXPECT_EQ(t.dy, (VD{99, -0.01}));
  }
  {
    WriteText(path,
              "Masse initiale (mg) : 10.25\nIndex\tT\tt\tm\tdm\n"
              "1\t25\t0\t10.2\t-0.02\n2\t26\t1\t10.1\t-0.03\n");
    Thermo t;
    // The mass is read from after the colon, and the fields are separated by tabs. Columns 1, 3
    // and 4 go to x, y and dy, and both y and dy keep their preset 99.
    EXPECT_TRUE(LectureThermoGravitometrieFORMAT2(path, t.m0, t.x, t.y, t.dy));
    EXPECT_EQ(t.m0, 10.25);
    EXPECT_EQ(t.x, (VD{25, 26}));
    EXPECT_EQ(t.y, (VD{99, 10.2, 10.1}));
    EXPECT_EQ(t.dy, (VD{99, -0.02, -0.03}));
  }
  {
    WriteText(path, "#SAMPLE:  pellet   4.5  g  9.75\n##Time;A;B\n0;99;98\n60;97;96\n");
    Thermo t;
    // The last argument chooses which number on the "#SAMPLE:" line becomes m0: 1 gives 4.5 and 2
    // gives 9.75. Column 1 is appended to y.
    EXPECT_TRUE(LectureThermoGravitometrieFORMAT3(path, t.m0, t.x, t.y, t.dy, 1));
    EXPECT_EQ(t.m0, 4.5);
    EXPECT_EQ(t.x, (VD{0, 60}));
    EXPECT_EQ(t.y, (VD{99, 99, 97}));
    EXPECT_EQ(t.dy, t.y);  // this layout has no derivative column
    EXPECT_TRUE(LectureThermoGravitometrieFORMAT3(path, t.m0, t.x, t.y, t.dy, 2));
    EXPECT_EQ(t.m0, 9.75);
    // An index of 3, a negative index or a huge index picks no number, and the call returns false.
    EXPECT_FALSE(LectureThermoGravitometrieFORMAT3(path, t.m0, t.x, t.y, t.dy, 3));
    EXPECT_FALSE(LectureThermoGravitometrieFORMAT3(path, t.m0, t.x, t.y, t.dy, -1));
    EXPECT_FALSE(LectureThermoGravitometrieFORMAT3(path, t.m0, t.x, t.y, t.dy, 1 << 30));
  }
}

TEST(Thermogravimetry, MalformedHeaders) {
  ScratchFolder dir;
  const std::string path = dir / "tg.txt";
  Thermo t;
  WriteText(path, "#SAMPLE MASS;12;mg\n##Temp.\n0;1;2;3\n");
  // An extra field after the mass makes the call fail, with x empty and m0 left at -1.
  EXPECT_FALSE(LectureThermoGravitometrieFORMAT1(path, t.m0, t.x, t.y, t.dy));
  EXPECT_TRUE(t.x.empty());
  EXPECT_EQ(t.m0, -1);
  WriteText(path, "#SAMPLE MASS;12\nno data marker\n");
  EXPECT_FALSE(LectureThermoGravitometrieFORMAT1(path, t.m0, t.x, t.y, t.dy));
  EXPECT_EQ(t.m0, 12);  // set before the data marker was looked for
  WriteText(path, "Masse initiale : 3\nIndex\n");
  // A header without data lines makes FORMAT2 return false.
  EXPECT_FALSE(LectureThermoGravitometrieFORMAT2(path, t.m0, t.x, t.y, t.dy));
  t.x = {1};
  // A missing file returns true and clears x, but leaves y as it was.
  EXPECT_TRUE(LectureThermoGravitometrieFORMAT2(dir / "missing", t.m0, t.x, t.y, t.dy));
  EXPECT_TRUE(t.x.empty());
  EXPECT_EQ(t.y, VD{99});
}

TEST(LectureASC, HeaderSettingsScaleTheData) {
  ScratchFolder dir;
  const std::string path = dir / "d.asc";
  const std::string tail = "X Axis Multiplier:\t1\nY Axis Multiplier:\t10\n1\n2\nx\n4\n";
  const struct {
    const char* name;
    std::string text;
    VD x, y;
  } rows[] = {
      {"three points at rate 2",
       "Sampling Rate:\t2\nTotal Data Points:\t3\n" + tail,
       {0, 0.5},
       {99, 10, 20}},
      {"rate without a tab is 4",
       "Sampling Rate:\nTotal Data Points:\t9\n" + tail,
       {0, 0.25, 0.75},
       {99, 10, 20, 40}},
      {"rate 0 is 1", "Sampling Rate:\t0\nTotal Data Points:\t2\n" + tail, {0, 1}, {99, 10, 20}},
      {"no count reads at most 10000",
       "Sampling Rate:\t1\nTotal Data Points:\n" + tail,
       {0, 1, 3},
       {99, 10, 20, 40}},
      {"a count of 0 still reads the first line",
       "Sampling Rate:\t1\nTotal Data Points:\t0\n" + tail,
       {0},
       {99, 10}},
  };
  for (const auto& r : rows) {
    WriteText(path, r.text);
    VD x{99}, y{99};
    EXPECT_TRUE(LectureASC(path, x, y)) << r.name;
    EXPECT_EQ(x, r.x) << r.name;
    EXPECT_EQ(y, r.y) << r.name;
  }
  WriteText(path, "Sampling Rate:\t2\nX Axis Multiplier:\t1\nY Axis Multiplier:\t1\n1\n");
  VD x{1}, y;
  // Without a "Total Data Points" line the reader returns false and clears x.
  EXPECT_FALSE(LectureASC(path, x, y));
  EXPECT_TRUE(x.empty());
}

TEST(LectureTXTCHROMELEONEXPORT, FirstAndThirdColumns) {
  ScratchFolder dir;
  const std::string path = dir / "c.txt";
  WriteText(path,
            "Chromatogram\nTime (min)\tStep (s)\tValue (mAU)\n0,1\tx\t5\n0,2\t\t6\n"
            "\t1\t2\n3\t4\t\nplain line\n0,3\t1\t7\t8\n");
  VD x{9}, y{9};
  // x comes from field 0, and y from everything after the second tab. Lines whose first or last
  // field is empty give nothing at all, so "3\t4\t" adds no x even though 3 reads.
  EXPECT_TRUE(LectureTXTCHROMELEONEXPORT(path, x, y));
  EXPECT_EQ(x, (VD{0.1, 0.2, 0.3}));
  EXPECT_EQ(y, (VD{5, 6}));  // "7\t8" is no number
  // A missing file returns true and clears both vectors.
  EXPECT_TRUE(LectureTXTCHROMELEONEXPORT(dir / "missing", x, y));
  EXPECT_TRUE(x.empty() && y.empty());
}

TEST(LectureMaskFromTXTFile, RowsOfReadableFields) {
  ScratchFolder dir;
  const std::string path = dir / "m.txt";
  WriteText(path, "1;2\n3;x;4\n\n");
  V2D rows{{0}};
  ::testing::internal::CaptureStdout();
  // The preset row {0} is kept. Each line then adds a row of its readable fields, so "x" is
  // dropped and the empty line adds an empty row. The first line read is echoed to stdout.
  EXPECT_TRUE(LectureMaskFromTXTFile(path, rows, "", ';'));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "The string is: 1;2\n");
  EXPECT_EQ(rows, (V2D{{0}, {1, 2}, {3, 4}, {}}));

  WriteText(path, "MASK\n");
  rows.clear();
  ::testing::internal::CaptureStdout();
  // With nothing after the "MASK" line, the echo is empty and no row is added.
  EXPECT_TRUE(LectureMaskFromTXTFile(path, rows, "MASK", ';'));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "The string is: \n");
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(LectureMaskFromTXTFile(path, rows, "absent", ';'));
  EXPECT_TRUE(LectureMaskFromTXTFile(dir / "missing", rows, "", ';'));
}

TEST(LectureTXTTPDEXPORT, RangeAndFirstAndLastColumns) {
  ScratchFolder dir;
  const std::string path = dir / "t.txt";
  const std::string marker = "TCD Concentration - TPD NH3";  // 27 characters
  WriteText(path, "Run\n" + marker + " 50/500\nT\tsignal\n10 1,5\n20\t0\t2,5\nx y\n\n30 4\n");
  VD x{9}, y{9};
  // The range after the marker comes back without its space and slash, so " 50/500" gives "50500".
  // Each point takes the first and the last field, so "20\t0\t2,5" gives (20, 2.5). Reading ends
  // at the empty line, so "30 4" is never read.
  EXPECT_EQ(LectureTXTTPDEXPORT(path, x, y), "50500");
  EXPECT_EQ(x, (VD{10, 20}));
  EXPECT_EQ(y, (VD{1.5, 2.5}));

  WriteText(path, marker + "\n");
  // A marker with no range, or with only "/", returns this text in place of a range.
  EXPECT_EQ(LectureTXTTPDEXPORT(path, x, y), "T Range not defined");
  WriteText(path, marker + " /\n");
  EXPECT_EQ(LectureTXTTPDEXPORT(path, x, y), "T Range not defined");
  WriteText(path, "no marker\n1 2\n");
  // Without the marker the result is empty and x is cleared.
  EXPECT_EQ(LectureTXTTPDEXPORT(path, x, y), "");
  EXPECT_TRUE(x.empty());
}

TEST(Conversions, ArrayAndList) {
  const VD v{1.5, -2, 3};
  // ToArray returns an owning pointer to a copy of the values. Even an empty vector gives a
  // non-null pointer.
  const auto a = ToArray(v);
  EXPECT_EQ(std::vector<double>(a.get(), a.get() + 3), v);
  EXPECT_NE(ToArray(VD{}), nullptr);
  EXPECT_EQ(ToList(v), v);
}

// Every reader on a set of hostile files: no crash, and no descriptor left open.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  // The iterator holds its own descriptor while it counts, but it does so in both counts, so the
  // comparison still holds.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(InstrumentReaders, HostileFilesAndUnopenablePaths) {
  ScratchFolder dir;
  const std::string path = dir / "h.txt";
  const std::string markers =
      "SampleName\n#SAMPLE MASS;1\n##Temp.\nMasse initiale a b c 1\nIndex\n#SAMPLE: a 1\n##Time\n"
      "Sampling Rate:\t1\nTotal Data Points:\t2147483647\nX Axis Multiplier:\t1e308\n"
      "Y Axis Multiplier:\t1e308\nTCD Concentration - TPD NH3\nCH1, CH2\n";
  // The files are: empty, a BOM alone, 3 MiB of separators, every header marker followed by 1 MiB
  // of tabs and spaces, non-finite and overflowing numbers, and raw control and high bytes. The
  // length-given string keeps its embedded NUL. The markers bring in an INT_MAX point count and
  // 1e308 multipliers.
  const std::vector<std::string> files = {
      "",
      "\xEF\xBB\xBF",
      std::string(3 << 20, ';'),
      markers + std::string(1 << 20, '\t') + "\n" + std::string(1 << 20, ' '),
      markers + "NaN;Infinity;-inf;1e99999;" + std::string(5000, '9') + "\n",
      std::string("\x00\xFF\r\r\n\x80;\t ", 10),
  };
  const std::size_t before = OpenDescriptors();
  // Return values are ignored, since only crashes and leaked descriptors matter here. The stdout
  // of the mask reader is captured so that its echo stays off the console.
  auto every_reader = [&](const std::string& p) {
    VD x, y, z;
    V2D rows;
    double m0 = 0;
    LectureARW(p, x, y);
    LectureColonneFromFile(p, 1, x, 1 << 30, y, "", ';');
    LectureThermoGravitometrieFORMAT1(p, m0, x, y, z);
    LectureThermoGravitometrieFORMAT2(p, m0, x, y, z);
    LectureThermoGravitometrieFORMAT3(p, m0, x, y, z, 1);
    LectureASC(p, x, y);
    LectureTXTCHROMELEONEXPORT(p, x, y);
    LectureTXTTPDEXPORT(p, x, y);
    LecturePVA(p, x, y, z);
    ::testing::internal::CaptureStdout();
    LectureMaskFromTXTFile(p, rows, "", '\t');
    ::testing::internal::GetCapturedStdout();
  };
  for (const std::string& text : files) {
    WriteText(path, text);
    every_reader(path);
  }
  EXPECT_EQ(OpenDescriptors(), before);

  // A path that exists but is no readable file is an input-output error.
  VD x, y, z;
  V2D rows;
  double m0;
  const std::string folder = dir.path();
  // A folder opens but cannot be read as a file, and that must surface as IoError rather than as
  // an empty result.
  EXPECT_THROW(LectureARW(folder, x, y), platform::IoError);
  EXPECT_THROW(LectureColonneFromFile(folder, 0, x, 1, y, "", ';'), platform::IoError);
  EXPECT_THROW(LectureThermoGravitometrieFORMAT1(folder, m0, x, y, z), platform::IoError);
  EXPECT_THROW(LectureASC(folder, x, y), platform::IoError);
  EXPECT_THROW(LectureTXTCHROMELEONEXPORT(folder, x, y), platform::IoError);
  EXPECT_THROW(LectureMaskFromTXTFile(folder, rows, "", ';'), platform::IoError);
  EXPECT_THROW(LectureTXTTPDEXPORT(folder, x, y), platform::IoError);
  EXPECT_THROW(LecturePVA(folder, x, y, z), platform::IoError);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace strialis
