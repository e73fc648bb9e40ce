// Number grammar and the three-attempt readers. The grammar is one small state
// machine (leading part, digits, exponent, trailing part); values are formed
// from the exact digit string, so no attempt depends on the C library's locale.
#include "numerics/numbers.h"

#include <langinfo.h>
#include <locale.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace strialis {

namespace platform {

namespace {

// The white space that may surround a number: the ASCII space and the
// control characters tab to carriage return.
bool IsWhite(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of token when text continues with it at pos, 0 otherwise. An empty
// token never matches, so a locale without a symbol accepts none.
std::size_t MatchAt(const std::string& text, std::size_t pos, const std::string& token) {
  if (token.empty() || text.size() - pos < token.size()) return 0;
  return text.compare(pos, token.size(), token) == 0 ? token.size() : 0;
}

std::size_t MatchAnyAt(const std::string& text, std::size_t pos,
                       const std::vector<std::string>& tokens) {
  for (const auto& t : tokens)
    if (const std::size_t n = MatchAt(text, pos, t)) return n;
  return 0;
}

// Digits beyond this in an exponent change nothing: the value is then far
// outside every range the readers accept (or rounds to zero).
constexpr std::int64_t kExponentCap = 1'000'000'000;

// A number text reduced to sign, significant digits and a power of ten:
// value = digits * 10^exponent, digits without leading or trailing zeros
// ("" for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

std::optional<Decimal> Scan(const std::string& s, const NumberConventions& conv, unsigned styles) {
  const std::size_t n = s.size();
  std::size_t pos = 0;
  Decimal d;
  bool sign = false;
  bool parens = false;
  bool currency = false;
  const bool allow_currency = (styles & kAllowCurrencySymbol) != 0;

  // Leading part: white space, one sign (or an opening parenthesis) and one
  // currency symbol, in any order; no white space between a sign and the digits
  // unless a currency symbol came in between.
  while (pos < n) {
    std::size_t len;
    if (IsWhite(s[pos]) && (styles & kAllowLeadingWhite) && (!sign || currency)) {
      ++pos;
    } else if ((styles & kAllowLeadingSign) && !sign &&
               (len = MatchAnyAt(s, pos, conv.positive_signs)) != 0) {
      sign = true;
      pos += len;
    } else if ((styles & kAllowLeadingSign) && !sign &&
               (len = MatchAnyAt(s, pos, conv.negative_signs)) != 0) {
      sign = true;
      d.negative = true;
      pos += len;
    } else if (s[pos] == '(' && (styles & kAllowParentheses) && !sign) {
      sign = parens = true;
      d.negative = true;
      ++pos;
    } else if (allow_currency && !currency &&
               (len = MatchAnyAt(s, pos, conv.currency_symbols)) != 0) {
      currency = true;
      pos += len;
    } else {
      break;
    }
  }

  // Digits. A decimal separator is tried before a group separator, so a locale
  // whose group separator is the point still reads its own decimal comma.
  bool any_digit = false;
  bool decimal = false;
  std::int64_t fraction_digits = 0;
  while (pos < n) {
    std::size_t len;
    if (IsDigit(s[pos])) {
      any_digit = true;
      if (!(d.digits.empty() && s[pos] == '0')) d.digits.push_back(s[pos]);
      if (decimal) ++fraction_digits;
      ++pos;
    } else if ((styles & kAllowDecimalPoint) && !decimal &&
               (len = MatchAt(s, pos, conv.decimal_separator)) != 0) {
      decimal = true;
      pos += len;
    } else if ((styles & kAllowThousands) && any_digit && !decimal &&
               (len = MatchAnyAt(s, pos, conv.group_separators)) != 0) {
      pos += len;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;

  // Exponent: 'e' or 'E', an optional sign, digits. Without digits the 'e' is not
  // part of the number (and then fails the trailing part).
  std::int64_t exponent = 0;
  if ((styles & kAllowExponent) && pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    std::size_t p = pos + 1;
    bool negative_exponent = false;
    if (std::size_t len = MatchAnyAt(s, p, conv.positive_signs)) {
      p += len;
    } else if (std::size_t len2 = MatchAnyAt(s, p, conv.negative_signs)) {
      negative_exponent = true;
      p += len2;
    }
    if (p < n && IsDigit(s[p])) {
      while (p < n && IsDigit(s[p])) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (s[p] - '0');
        ++p;
      }
      if (negative_exponent) exponent = -exponent;
      pos = p;
    }
  }

  // Trailing part: white space, a sign when none came before, the closing
  // parenthesis, the currency symbol when none came before.
  while (pos < n) {
    std::size_t len;
    if (IsWhite(s[pos]) && (styles & kAllowTrailingWhite)) {
      ++pos;
    } else if ((styles & kAllowTrailingSign) && !sign &&
               (len = MatchAnyAt(s, pos, conv.positive_signs)) != 0) {
      sign = true;
      pos += len;
    } else if ((styles & kAllowTrailingSign) && !sign &&
               (len = MatchAnyAt(s, pos, conv.negative_signs)) != 0) {
      sign = true;
      d.negative = true;
      pos += len;
    } else if (s[pos] == ')' && parens) {
      parens = false;
      ++pos;
    } else if (allow_currency && !currency &&
               (len = MatchAnyAt(s, pos, conv.currency_symbols)) != 0) {
      currency = true;
      pos += len;
    } else {
      break;
    }
  }
  if (parens || pos != n) return std::nullopt;

  // Fraction digits that were dropped as leading zeros still count: they moved
  // the point. Trailing zeros go into the exponent.
  d.exponent = exponent - fraction_digits;
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// A "C" locale for strtod_l, created once; strtod alone would follow whatever
// the program set with setlocale.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Text from a locale's own encoding into UTF-8. Non-UTF-8 locales of interest
// are single-byte sets whose upper half starts like Latin-1 (the no-break space
// is 0xA0 in all ISO 8859 parts), so bytes are taken as Latin-1.
std::string ToUtf8(const char* text, bool utf8) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (utf8 || b < 0x80) {
      out.push_back(*p);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

NumberConventions CConventions() {
  return NumberConventions{};
}

NumberConventions FrenchConventions() {
  // Narrow no-break space (what current systems write), no-break space (what
  // older ones wrote) and a plain space (what people type).
  return NumberConventions{.decimal_separator = ",",
                           .group_separators = {"\u202F", "\u00A0", " "},
                           .currency_symbols = {"\u20AC"}};
}

NumberConventions EnglishConventions() {
  return NumberConventions{
      .decimal_separator = ".", .group_separators = {","}, .currency_symbols = {"$", "\u00A4"}};
}

std::string NumericLocaleName(const char* lc_all, const char* lc_numeric, const char* lang) {
  for (const char* v : {lc_all, lc_numeric, lang})
    if (v != nullptr && *v != '\0') return v;
  return "C";
}

NumberConventions ConventionsOfLocale(const std::string& name) {
  NumberConventions c = CConventions();
  if (name.empty() || name == "C" || name == "POSIX") return c;
  const locale_t loc =
      newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return c;
  const char* codeset = nl_langinfo_l(CODESET, loc);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* group = nl_langinfo_l(THOUSEP, loc);
  if (radix != nullptr && *radix != '\0') c.decimal_separator = ToUtf8(radix, utf8);
  if (group != nullptr && *group != '\0') c.group_separators = {ToUtf8(group, utf8)};
  freelocale(loc);
  return c;
}

namespace {
const NumberConventions* current_override = nullptr;
}  // namespace

ScopedCurrentConventions::ScopedCurrentConventions(NumberConventions conv)
    : conv_(std::move(conv)), previous_(current_override) {
  current_override = &conv_;
}

ScopedCurrentConventions::~ScopedCurrentConventions() {
  current_override = previous_;
}

const NumberConventions& CurrentConventions() {
  if (current_override != nullptr) return *current_override;
  // Decided once: a process reads all its numbers under the same rules even if
  // something later changes its environment.
  static const NumberConventions current = ConventionsOfLocale(
      NumericLocaleName(std::getenv("LC_ALL"), std::getenv("LC_NUMERIC"), std::getenv("LANG")));
  return current;
}

std::optional<double> ParseDouble(const std::string& text, const NumberConventions& conv,
                                  unsigned styles) {
  const auto d = Scan(text, conv, styles);
  if (!d) return std::nullopt;
  if (d->digits.empty()) return d->negative ? -0.0 : 0.0;
  // Magnitude is 10^(m-1) <= |v| < 10^m. Outside these bounds the value
  // overflows (refused, like any number the type cannot hold) or underflows
  // to zero; inside them the exponent is small enough to print.
  const std::int64_t m = static_cast<std::int64_t>(d->digits.size()) + d->exponent;
  if (m > 310) return std::nullopt;
  if (m < -330) return d->negative ? -0.0 : 0.0;
  // strtod_l over the exact digits gives the correctly rounded double.
  std::string c_text;
  c_text.reserve(d->digits.size() + 24);
  if (d->negative) c_text.push_back('-');
  c_text += d->digits;
  c_text.push_back('e');
  c_text += std::to_string(d->exponent);
  char* end = nullptr;
  const double v = strtod_l(c_text.c_str(), &end, CLocale());
  if (end != c_text.c_str() + c_text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> ParseInt(const std::string& text, const NumberConventions& conv,
                            unsigned styles) {
  const auto d = Scan(text, conv, styles);
  if (!d) return std::nullopt;
  if (d->digits.empty()) return 0;
  // A negative exponent left after dropping trailing zeros means real fraction
  // digits; more than ten digits cannot fit 32 bits.
  if (d->exponent < 0) return std::nullopt;
  if (static_cast<std::int64_t>(d->digits.size()) + d->exponent > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char c : d->digits) v = v * 10 + (c - '0');
  for (std::int64_t i = 0; i < d->exponent; ++i) v *= 10;
  if (d->negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace platform

namespace {

// The current conventions with the restricted styles first, then French and
// English with every style; the first attempt that reads the text wins.
template <typename Parse>
auto ThreeAttempts(const std::string& str, const platform::NumberConventions& current,
                   unsigned first_styles, Parse parse) {
  static const platform::NumberConventions french = platform::FrenchConventions();
  static const platform::NumberConventions english = platform::EnglishConventions();
  if (auto v = parse(str, current, first_styles)) return v;
  if (auto v = parse(str, french, platform::kAnyStyle)) return v;
  return parse(str, english, platform::kAnyStyle);
}

}  // namespace

std::optional<int> TryGetIntFromStr(const std::string& str,
                                    const platform::NumberConventions& current) {
  return ThreeAttempts(str, current, platform::kIntegerStyle, platform::ParseInt);
}

std::optional<int> TryGetIntFromStr(const std::string& str) {
  return TryGetIntFromStr(str, platform::CurrentConventions());
}

std::optional<double> TryGetDoubleFromStr(const std::string& str,
                                          const platform::NumberConventions& current) {
  return ThreeAttempts(str, current, platform::kFloatStyle, platform::ParseDouble);
}

std::optional<double> TryGetDoubleFromStr(const std::string& str) {
  return TryGetDoubleFromStr(str, platform::CurrentConventions());
}

int GetIntFromStr(const std::string& str) {
  return TryGetIntFromStr(str).value_or(0);
}

double GetDoubleFromStr(const std::string& str) {
  return TryGetDoubleFromStr(str).value_or(0.0);
}

}  // namespace strialis
