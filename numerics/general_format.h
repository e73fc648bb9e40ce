// Writing doubles in the general format of the text files: 15 significant
// digits, fixed or exponent notation, no trailing zeros, no group separators.
// Built on std::to_chars, so the text never depends on the C library's locale.
#pragma once

#include <string>
#include <string_view>

namespace strialis::platform {

// v rounded to 15 significant digits. Fixed notation when the decimal exponent
// of the first significant digit lies in (-5, 15), without a separator for a
// whole value; otherwise one digit, the rest after the separator, "E", a sign and
// at least two exponent digits (1E-05, 1.5E+20). Non-finite values are written
// "NaN", "Infinity" and "-Infinity".
std::string FormatGeneral(double v, std::string_view decimal_separator);

// v in fixed notation with six decimals and a decimal point, as printf's "%f"
// writes it in the C locale ("2.000000", "-0.500000", "nan", "inf").
std::string FormatFixed6(double v);

}  // namespace strialis::platform
