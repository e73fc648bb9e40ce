// The system's 8-bit code page, in which the curve files' 8-bit title, legend
// and label texts are held, against the UTF-8 of the files themselves.
#pragma once

#include <string>
#include <string_view>

namespace strialis::platform {

// 8-bit text in the system code page to UTF-8.
std::string CodePageToUtf8(std::string_view text);
// UTF-8 to the system code page; characters the code page lacks do not survive.
std::string Utf8ToCodePage(std::string_view text);

}  // namespace strialis::platform
