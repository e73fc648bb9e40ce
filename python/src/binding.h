// The pieces of the extension module strialis._core, each registering its
// functions on the module object.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace strialis::python {

// orientation fields and their summary
void RegisterField(pybind11::module_& m);
// FDA, RAW and CUR files
void RegisterFiles(pybind11::module_& m);
// the orientation field of volumes (RegisterField first: it finds the main thread)
void RegisterVolume(pybind11::module_& m);

// The format character of a buffer without its byte-order prefix; a prefix
// that names the other byte order makes the samples unreadable in place.
std::optional<char> NativeFormat(const std::string& format);

// True on the interpreter's main thread, the only one that runs Python's
// signal handlers.
bool OnMainThread();

// A file-system path as the C++ libraries take it: the bytes os.fsencode
// gives, so names that are not valid UTF-8 still reach the right file.
std::string PathBytes(const pybind11::bytes& path);

}  // namespace strialis::python
