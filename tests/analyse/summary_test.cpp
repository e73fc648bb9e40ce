// Summary files: rows that survive a round trip whatever the path holds,
// numbers with a decimal point in every locale, malformed files refused.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "analyse/summary.h"
#include "analyse/text_files.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

// The input holds a quote, a comma and a newline, and the note holds quotes, so both fields must
// come out wrapped in quotes, with each inner quote doubled and the newline kept inside the field.
TEST(Summary, RowsSurviveARoundTrip) {
  SummaryRow odd;
  odd.input = "/data/run \"3\", left\nside.tif";
  odd.page = 4;
  odd.width = 640;
  odd.height = 480;
  odd.window = 24;
  // Written with three decimals, 179.9996 becomes 180.000, so the row reads back as 180 rather
  // than its first value.
  odd.dominant_deg = 179.9996;
  odd.order = 0.25;
  odd.mean_coherency = 0.5;
  odd.seconds = 1.25;
  odd.note = "constant image; 3 NaN or infinite samples, \"say\"";
  // Left at its defaults, this row has no direction and writes an empty field there, which reads
  // back as no value.
  SummaryRow failed;
  failed.input = "b.png";
  failed.status = "cannot be decoded (not a supported image, damaged, or over the size limit)";
  const std::string text = SummaryText({odd, failed});
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "input,page,width,height,window,dominant_direction_deg,order_parameter,"
            "mean_coherency,status,seconds,note");
  EXPECT_NE(text.find("\"/data/run \"\"3\"\", left\nside.tif\",4,640,480,24,180.000,0.2500,"
                      "0.5000,ok,1.250,\"constant image; 3 NaN or infinite samples, "
                      "\"\"say\"\"\"\n"),
            std::string::npos)
      << text;
  const auto rows = ParseSummary(text);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].input, odd.input);
  EXPECT_EQ((*rows)[0].page, 4);
  EXPECT_NEAR(*(*rows)[0].dominant_deg, 180.0, 1e-9);
  EXPECT_FALSE((*rows)[1].dominant_deg);
  EXPECT_EQ((*rows)[1].status, failed.status);
  EXPECT_EQ((*rows)[0].note, odd.note);
  // Writing the parsed rows again gives the same bytes, so rounding happens once, on the first
  // write.
  EXPECT_EQ(SummaryText(*rows), text);
}

// A C++ locale with a decimal comma and a point for thousands, as in German.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three, so a number that took this locale's punctuation would show 1234.5 as 1.234,5.
  std::string do_grouping() const override { return "\3"; }
};

TEST(Summary, DecimalPointWhateverTheLocale) {
  // Copied into a string, because a later setlocale call may overwrite the text it returns.
  const std::string c_before = std::setlocale(LC_ALL, nullptr);
  // The returned locale is the previous global one, which is put back below; the new locale owns
  // the facet allocated here.
  const std::locale cpp_before =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // The C library's own comma locales, where the machine has one.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  SummaryRow row;
  row.input = "a.png";
  row.width = 1234;
  row.dominant_deg = 1234.5;
  row.order = 0.75;
  const std::string line = FormatSummaryRow(row);
  const std::string fixed = FormatFixed(-0.00001, 2), infinite = FormatFixed(1.0 / 0.0, 2);
  // Both locales are restored before any check, so later tests run in the locale they started in.
  std::setlocale(LC_ALL, c_before.c_str());
  std::locale::global(cpp_before);
  // Defaults show as page 1 and zeros, 1234 gets no thousands separator, and every fraction uses a
  // point.
  EXPECT_EQ(line, "a.png,1,1234,0,0,1234.500,0.7500,0.0000,ok,0.000,");
  // A value rounding to zero loses its minus sign, and infinity writes an empty field.
  EXPECT_EQ(fixed, "0.00");
  EXPECT_EQ(infinite, "");
}

TEST(Summary, MalformedFilesAreRefused) {
  const std::string header = SummaryHeader() + "\n";
  for (const std::string& text : {
           std::string(""), std::string("input,page\n"),
           header + "a.png,1,2,3,16,10.0,0.5,0.5,ok,1.0\n",     // a column short
           header + "a.png,one,2,3,16,10.0,0.5,0.5,ok,1.0,\n",  // not a number
           header + "a.png,1,2,3,16,10,0 ,0.5,ok,1.0,\n",       // trailing space
           header + "\"a.png,1,2,3,16,10.0,0.5,0.5,ok,1.0,\n",  // quote left open
       })
    EXPECT_FALSE(ParseSummary(text)) << text;
  // A header alone is an empty summary, not a malformed one.
  EXPECT_TRUE(ParseSummary(header));
  // An empty direction, whole numbers and a CRLF line ending are all accepted.
  EXPECT_TRUE(ParseSummary(header + "a.png,1,2,3,16,,0,0,ok,1,\r\n"));
}

// Batches started before the note column existed are resumed and merged.
TEST(Summary, OlderSummariesWithoutTheNoteAreReadAndWrittenBackWithIt) {
  const std::string old_header =
      "input,page,width,height,window,dominant_direction_deg,order_parameter,mean_coherency,"
      "status,seconds\n";
  // Set to true first, so the check below shows that the parser wrote false.
  bool with_note = true;
  const auto rows =
      ParseSummary(old_header + "a.png,1,2,3,16,12.500,0.5,0.25,ok,1.0\n", &with_note);
  ASSERT_TRUE(rows);
  EXPECT_FALSE(with_note);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].note, "");
  EXPECT_NEAR(*(*rows)[0].dominant_deg, 12.5, 1e-12);
  // Writing the rows back always uses the new header, with the note column.
  EXPECT_NE(SummaryText(*rows).find(",note\n"), std::string::npos);
  // An old header does not take rows of the new width, nor the reverse.
  EXPECT_FALSE(ParseSummary(old_header + "a.png,1,2,3,16,12.5,0.5,0.25,ok,1.0,x\n"));
  EXPECT_FALSE(ParseSummary(SummaryHeader() + "\na.png,1,2,3,16,12.5,0.5,0.25,ok,1.0\n"));
  ASSERT_TRUE(ParseSummary(SummaryHeader() + "\n", &with_note));
  EXPECT_TRUE(with_note);

  testing::ScratchFolder dir;
  // One shard in the old layout and one in the new, merged into a single file.
  testing::WriteText(dir / "summary-1-of-2.csv", old_header + "a.png,1,2,3,16,,0,0,ok,1.0\n");
  SummaryRow noted;
  noted.input = "b.tif";
  noted.note = "no finite sample";
  testing::WriteText(dir / "summary-2-of-2.csv", SummaryText({noted}));
  const MergeOutcome merged = MergeShardSummaries(dir.path());
  ASSERT_TRUE(merged.written) << merged.problem;
  // The merged file carries the note column even though one shard lacked it.
  const auto joined = ReadSummary(dir / "summary.csv", &with_note);
  ASSERT_TRUE(joined);
  EXPECT_TRUE(with_note);
  ASSERT_EQ(joined->size(), 2u);
  EXPECT_EQ((*joined)[0].input, "a.png");
  EXPECT_EQ((*joined)[1].note, "no finite sample");
}

}  // namespace
}  // namespace strialis::analyse
