/*
 * Checks two double-to-text formatters against literal expected strings. FormatGeneral writes at
 * most fifteen significant digits, in plain or exponent form, with the decimal separator it is
 * given. FormatFixed6 writes six decimals with a point.
 */
#include "numerics/general_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

namespace strialis::platform {
namespace {

struct Row {
  double value;
  const char* separator;
  const char* expected;
};

// The rows mark where the form switches. 0.0001 stays plain but 0.00001 becomes 1E-05, and the
// fifteen-digit 123456789012345 stays plain while 1e15 takes an exponent. Exponents carry a sign
// and at least two digits, the given separator also appears in exponent form, and NaN and the
// infinities come out as words.
TEST(FormatGeneral, FifteenDigitsFixedOrExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {0.0, ".", "0"},
      {-0.0, ".", "-0"},
      {1.0, ".", "1"},
      {100.0, ".", "100"},
      {0.5, ".", "0.5"},
      {-2.25, ".", "-2.25"},
      {1.0 / 3, ".", "0.333333333333333"},
      {2.0 / 3, ".", "0.666666666666667"},
      {0.1 + 0.2, ".", "0.3"},
      {0.0001, ".", "0.0001"},
      {0.000123456, ".", "0.000123456"},
      {0.00001, ".", "1E-05"},
      {1.5e-7, ".", "1.5E-07"},
      {1e14, ".", "100000000000000"},
      {123456789012345.0, ".", "123456789012345"},
      {1e15, ".", "1E+15"},
      {999999999999999.9, ".", "1E+15"},  // rounding carries into a new digit
      {1234567890123456.0, ".", "1.23456789012346E+15"},
      {12345678.9, ".", "12345678.9"},
      {-1e100, ".", "-1E+100"},
      {DBL_MAX, ".", "1.79769313486232E+308"},
      {5e-324, ".", "4.94065645841247E-324"},
      {1234.5, ",", "1234,5"},
      {1.5e20, ",", "1,5E+20"},
      {0.25, "\u066B", "0\u066B25"},
      {std::numeric_limits<double>::quiet_NaN(), ",", "NaN"},
      {inf, ",", "Infinity"},
      {-inf, ",", "-Infinity"},
  };
  // Streaming the expected string into the failure message names the row that failed.
  for (const Row& r : rows)
    EXPECT_EQ(FormatGeneral(r.value, r.separator), r.expected) << r.expected;
}

TEST(FormatFixed6, SixDecimalsWithAPoint) {
  EXPECT_EQ(FormatFixed6(2), "2.000000");
  EXPECT_EQ(FormatFixed6(-0.5), "-0.500000");
  EXPECT_EQ(FormatFixed6(1.0 / 3), "0.333333");
  EXPECT_EQ(FormatFixed6(1e20), "100000000000000000000.000000");
  // DBL_MAX has 309 integer digits; the point and six decimals bring the length to 316.
  EXPECT_EQ(FormatFixed6(DBL_MAX).size(), 309u + 7u);
  EXPECT_EQ(FormatFixed6(std::numeric_limits<double>::infinity()), "inf");
}

}  // namespace
}  // namespace strialis::platform
