// The version of the field and of every program and module that computes it:
// the plug-in, strialis-analyse and the Python package report the same one.
#pragma once

namespace strialis {

inline constexpr const char* kVersion = "1.0.0";

}  // namespace strialis
