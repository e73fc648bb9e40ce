/*
 * Tests reading whole numbers and doubles from text under several machine number conventions, and
 * choosing the numeric locale name from three environment-style names. Helper functions build
 * French, English and German NumberConventions. These are passed to TryGetIntFromStr and
 * TryGetDoubleFromStr, which return an empty optional for unreadable text. GetIntFromStr and
 * GetDoubleFromStr give 0 in those same cases. Tables of named rows drive most tests, and
 * SCOPED_TRACE names the machine and the row on failure.
 */
#include "numerics/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace strialis {
namespace {

using platform::NumberConventions;

// A machine set to French: decimal comma, narrow no-break space groups.
NumberConventions FrenchMachine() {
  // Fields left out of the designated initializer keep their defaults; the group separator here is
  // the narrow no-break space U+202F.
  return {.decimal_separator = ",", .group_separators = {"\u202F"}};
}

// A machine set to English: decimal point, comma groups.
NumberConventions EnglishMachine() {
  return {.decimal_separator = ".", .group_separators = {","}};
}

// A machine set to German: decimal comma, point groups.
NumberConventions GermanMachine() {
  return {.decimal_separator = ",", .group_separators = {"."}};
}

// An empty expected value means the text must be rejected.
struct IntRow {
  const char* name;
  std::string text;
  std::optional<int> expected;
};

// Each row must give the same result on all three machines. So "1,000" reads as 1 even on the
// English machine, "1,000.00" is 1000 because its fraction is zero, and "1.5e1" is accepted
// because its value 15 is whole while "15e-1" is not. Out-of-range values, two signs, two currency
// signs and hexadecimal are all rejected.
TEST(GetIntFromStr, ReadsTheSameOnEveryMachine) {
  const IntRow rows[] = {
      {"plain", "42", 42},
      {"spaces around", " 42 ", 42},
      {"tab and newline around", "\t42\n", 42},
      {"leading plus", "+42", 42},
      {"leading minus", "-42", -42},
      {"int32 min", "-2147483648", INT32_MIN},
      {"int32 max", "2147483647", INT32_MAX},
      {"leading zeros", "000000000000042", 42},
      {"empty", "", std::nullopt},
      {"only spaces", "   ", std::nullopt},
      {"letters", "abc", std::nullopt},
      {"digits then letters", "42abc", std::nullopt},
      {"beyond int32", "3000000000", std::nullopt},
      {"just beyond int32", "2147483648", std::nullopt},
      {"just below int32", "-2147483649", std::nullopt},
      {"comma is a French decimal comma", "1,000", 1},
      {"nonzero fraction", "12.7", std::nullopt},
      {"zero fraction, English", "12.0", 12},
      {"zero fraction, French", "12,00", 12},
      {"parentheses are negative", "(5)", -5},
      {"unclosed parenthesis", "(5", std::nullopt},
      {"trailing minus", "5-", -5},
      {"two signs", "-+5", std::nullopt},
      {"space between sign and digits", "- 5", std::nullopt},
      {"French groups with plain spaces", "1 000 000", 1000000},
      {"French groups with no-break space", "1\u00A0000", 1000},
      {"English groups and fraction", "1,000.00", 1000},
      {"exponent giving a whole number", "1.5e1", 15},
      {"exponent giving a fraction", "15e-1", std::nullopt},
      {"huge exponent", "1e999999999999", std::nullopt},
      {"zero with huge exponent", "0e999999999999", 0},
      {"euro sign", "12 \u20AC", 12},
      {"dollar sign", "$12", 12},
      {"two currency signs", "$12$", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"separator only", ",", std::nullopt},
      {"lone exponent", "e5", std::nullopt},
      {"exponent without digits", "5e", std::nullopt},
      {"hexadecimal", "0x10", std::nullopt},
      {"embedded NUL",
       std::string("4\0"
                   "2",
                   3),
       std::nullopt},
  };
  // The machine loop is outermost, so each failure is reported under the machine's decimal
  // separator first.
  for (const NumberConventions& machine : {FrenchMachine(), EnglishMachine(), GermanMachine()}) {
    SCOPED_TRACE(machine.decimal_separator);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(TryGetIntFromStr(row.text, machine), row.expected);
    }
  }
  // GetIntFromStr turns every rejection into 0, including text beyond the int32 range such as
  // 3000000000.
  EXPECT_EQ(GetIntFromStr("42"), 42);
  EXPECT_EQ(GetIntFromStr("abc"), 0);
  EXPECT_EQ(GetIntFromStr("3000000000"), 0);
}

TEST(GetIntFromStr, FirstAttemptTakesTheMachinesPlainIntegersOnly) {
  // "1.000" is 1000 nowhere in the first attempt (no groups there): French reads
  // no point at all, English reads 1.000 as the whole number 1.
  EXPECT_EQ(TryGetIntFromStr("1.000", GermanMachine()), 1);
  EXPECT_EQ(TryGetIntFromStr("1.000", FrenchMachine()), 1);
}

// One expected result per machine; an empty value means the text must be rejected on that machine.
struct DoubleRow {
  const char* name;
  std::string text;
  std::optional<double> french;   // current conventions: FrenchMachine
  std::optional<double> english;  // current conventions: EnglishMachine
};

// Where the comma is a group separator, the two machines differ: on the English machine "2,5"
// gives 25 and "  -0,125  " gives -125. "1.234,5" is rejected on both. The words NaN and Infinity
// and the overflowing 1e400 are rejected, while 1e-400 underflows to zero.
TEST(GetDoubleFromStr, DependsOnTheMachineWhereSeparatorsDisagree) {
  const DoubleRow rows[] = {
      {"decimal comma", "2,5", 2.5, 25.0},
      {"decimal point", "2.5", 2.5, 2.5},
      {"both separators, English order", "1,234.5", 1234.5, 1234.5},
      {"both separators, French order", "1.234,5", std::nullopt, std::nullopt},
      {"French groups", "1\u202F234,5", 1234.5, 1234.5},
      {"exponent", "1.5E3", 1500.0, 1500.0},
      {"negative exponent", "-25e-1", -2.5, -2.5},
      {"spaces and sign", "  -0,125  ", -0.125, -125.0},
      {"parentheses", "(2,5)", -2.5, -2.5},
      {"trailing sign and euro", "3,25-\u20AC", -3.25, -3.25},
      {"leading point", ".5", 0.5, 0.5},
      {"trailing point", "5.", 5.0, 5.0},
      {"letters", "abc", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"not a number word", "NaN", std::nullopt, std::nullopt},
      {"infinity word", "Infinity", std::nullopt, std::nullopt},
      {"overflow", "1e400", std::nullopt, std::nullopt},
      {"largest double", "1.7976931348623157e308", 1.7976931348623157e308, 1.7976931348623157e308},
      {"underflow reads as zero", "1e-400", 0.0, 0.0},
      {"smallest subnormal", "4.9406564584124654e-324", 4.9406564584124654e-324,
       4.9406564584124654e-324},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TryGetDoubleFromStr(row.text, FrenchMachine()), row.french);
    EXPECT_EQ(TryGetDoubleFromStr(row.text, EnglishMachine()), row.english);
  }
}

TEST(GetDoubleFromStr, PointIsAGroupSeparatorWhereTheMachineSaysSo) {
  // The German machine takes the point as a group separator, so "2.5" reads as 25.
  EXPECT_EQ(TryGetDoubleFromStr("2.5", GermanMachine()), 25.0);
  EXPECT_EQ(TryGetDoubleFromStr("2,5", GermanMachine()), 2.5);
  // A machine that knows no group separator and uses the comma leaves the
  // point to the English attempt.
  const NumberConventions comma_only{.decimal_separator = ","};
  // A machine whose group separator list is empty still reads "2.5" as 2.5.
  EXPECT_EQ(TryGetDoubleFromStr("2.5", comma_only), 2.5);
}

TEST(GetDoubleFromStr, IsCorrectlyRounded) {
  // Halfway and near-halfway cases where digit-by-digit accumulation in doubles
  // goes wrong; the reference is the compiler's own literal.
  const NumberConventions c = platform::CConventions();
  EXPECT_EQ(TryGetDoubleFromStr("0.1", c), 0.1);
  // 9007199254740993 is 2^53 + 1, exactly halfway between two doubles, and rounds to the even one,
  // 9007199254740992. The tiny extra fraction on the next line puts the text above halfway, so it
  // rounds up to 9007199254740994.
  EXPECT_EQ(TryGetDoubleFromStr("9007199254740993", c), 9007199254740992.0);
  EXPECT_EQ(TryGetDoubleFromStr("9007199254740993.0000000000000000000001", c), 9007199254740994.0);
  EXPECT_EQ(TryGetDoubleFromStr("2.2250738585072011e-308", c), 2.2250738585072011e-308);
  EXPECT_EQ(TryGetDoubleFromStr("123456789012345678901234567890", c),
            123456789012345678901234567890.0);
  // Even with the C conventions, the comma is read as a decimal separator: the digit 1 sits thirty
  // places after it, giving 1e-30.
  EXPECT_EQ(TryGetDoubleFromStr("0,000000000000000000000000000001", c), 1e-30);
  const std::string long_text = "0." + std::string(5000, '0') + "1e5010";
  // The 1 sits 5001 places after the point, and the exponent 5010 lifts it to 1e9. A long mantissa
  // must not underflow before the exponent is applied.
  EXPECT_EQ(TryGetDoubleFromStr(long_text, c), 1e9);
}

TEST(GetDoubleFromStr, UnreadableTextGivesZero) {
  EXPECT_EQ(GetDoubleFromStr("abc"), 0.0);
  EXPECT_EQ(GetDoubleFromStr(""), 0.0);
  // Overflow gives 0, not infinity.
  EXPECT_EQ(GetDoubleFromStr("1e400"), 0.0);
}

// The first name that is neither null nor empty wins; when all three are null or empty the result
// is "C".
TEST(NumericLocaleName, TakesLcAllThenLcNumericThenLang) {
  EXPECT_EQ(platform::NumericLocaleName("fr_FR.UTF-8", "en_US.UTF-8", "de_DE"), "fr_FR.UTF-8");
  EXPECT_EQ(platform::NumericLocaleName("", "en_US.UTF-8", "de_DE"), "en_US.UTF-8");
  EXPECT_EQ(platform::NumericLocaleName(nullptr, nullptr, "de_DE"), "de_DE");
  EXPECT_EQ(platform::NumericLocaleName(nullptr, "", nullptr), "C");
}

// Names that are not usable locales, including the empty name, give C conventions: a point and no
// group separators.
TEST(ConventionsOfLocale, FallsBackToCWhenTheLocaleIsMissing) {
  for (const char* name : {"C", "POSIX", "", "xx_NOWHERE.UTF-8", "../../etc/passwd"}) {
    SCOPED_TRACE(name);
    const auto c = platform::ConventionsOfLocale(name);
    EXPECT_EQ(c.decimal_separator, ".");
    EXPECT_TRUE(c.group_separators.empty());
  }
  // C.UTF-8 is installed nearly everywhere and has C conventions.
  EXPECT_EQ(platform::ConventionsOfLocale("C.UTF-8").decimal_separator, ".");
}

}  // namespace
}  // namespace strialis
