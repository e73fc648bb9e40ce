// Reading numbers from text the way users and instruments write them: the
// current locale first, then French (decimal comma), then English (decimal
// point). Owns the number conventions, the number-style grammar and their cache.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace strialis {

namespace platform {

// The separators and symbols one locale uses when writing numbers. Texts are
// UTF-8. Tests build synthetic conventions instead of relying on the locales
// installed on the machine.
struct NumberConventions {
  std::string decimal_separator = ".";
  // Accepted group (thousands) separators; empty when the locale has none.
  std::vector<std::string> group_separators = {};
  std::vector<std::string> positive_signs = {"+"};
  std::vector<std::string> negative_signs = {"-"};
  std::vector<std::string> currency_symbols = {};
};

// Which parts a number text may carry besides its digits. Flags combine.
enum NumberStyle : unsigned {
  kAllowLeadingWhite = 1u << 0,
  kAllowTrailingWhite = 1u << 1,
  kAllowLeadingSign = 1u << 2,
  kAllowTrailingSign = 1u << 3,
  kAllowParentheses = 1u << 4,
  kAllowDecimalPoint = 1u << 5,
  kAllowThousands = 1u << 6,
  kAllowExponent = 1u << 7,
  kAllowCurrencySymbol = 1u << 8,

  kIntegerStyle = kAllowLeadingWhite | kAllowTrailingWhite | kAllowLeadingSign,
  kFloatStyle = kIntegerStyle | kAllowDecimalPoint | kAllowExponent | kAllowThousands,
  kAnyStyle = kFloatStyle | kAllowTrailingSign | kAllowParentheses | kAllowCurrencySymbol,
};

// Plain C conventions: decimal point, no group separator, no currency.
NumberConventions CConventions();
// The locale named "fr-FR": decimal comma; narrow no-break space, no-break space
// and plain space all count as group separators; euro sign.
NumberConventions FrenchConventions();
// The locale named "en-EN": decimal point, comma groups, dollar and generic
// currency signs.
NumberConventions EnglishConventions();

// Name of the locale that decides numbers for this process: the first non-empty
// of LC_ALL, LC_NUMERIC and LANG (arguments may be null), "C" when none is set.
std::string NumericLocaleName(const char* lc_all, const char* lc_numeric, const char* lang);
// Conventions of a locale installed on this machine, C conventions when it is
// not installed (or is "C"/"POSIX").
NumberConventions ConventionsOfLocale(const std::string& name);
// The process's current conventions, decided once from the environment.
const NumberConventions& CurrentConventions();

// Makes CurrentConventions() return other conventions while it lives, so that
// tests can play a machine with other settings. Scopes nest; not thread-safe.
class ScopedCurrentConventions {
 public:
  explicit ScopedCurrentConventions(NumberConventions conv);
  ~ScopedCurrentConventions();
  ScopedCurrentConventions(const ScopedCurrentConventions&) = delete;
  ScopedCurrentConventions& operator=(const ScopedCurrentConventions&) = delete;

 private:
  NumberConventions conv_;
  const NumberConventions* previous_;
};

// Reads the whole text as a double under conv with the given styles; nullopt
// when the text is not such a number or does not fit a finite double.
// Correctly rounded. See also ParseInt.
std::optional<double> ParseDouble(const std::string& text, const NumberConventions& conv,
                                  unsigned styles);
// Reads the whole text as a 32-bit integer under conv with the given styles.
// The number denoted must be whole ("12.0", "1,5e1") and within int32 range.
std::optional<int> ParseInt(const std::string& text, const NumberConventions& conv,
                            unsigned styles);

}  // namespace platform

// The three-attempt readers. Attempt 1: the current conventions with restricted
// styles; attempt 2: French, attempt 3: English, both with every style. The first
// attempt that reads the text wins; nullopt when none does. The overloads taking
// conventions use them in place of the process's current ones.
std::optional<int> TryGetIntFromStr(const std::string& str);
std::optional<int> TryGetIntFromStr(const std::string& str,
                                    const platform::NumberConventions& current);
std::optional<double> TryGetDoubleFromStr(const std::string& str);
std::optional<double> TryGetDoubleFromStr(const std::string& str,
                                          const platform::NumberConventions& current);

// The same, with 0 and 0.0 for a text that no attempt reads.
int GetIntFromStr(const std::string& str);
double GetDoubleFromStr(const std::string& str);

}  // namespace strialis
