// On Linux the narrow character set is UTF-8, so both conversions keep the
// bytes as they are and every text survives the round trip. A Windows build
// would convert through the ANSI code page here (MultiByteToWideChar and back),
// where characters outside it turn into replacement characters.
#include "system/code_page.h"

namespace strialis::platform {

std::string CodePageToUtf8(std::string_view text) {
  return std::string(text);
}

std::string Utf8ToCodePage(std::string_view text) {
  return std::string(text);
}

}  // namespace strialis::platform
