// The pieces of the extension module strialis._core, each registering its
// functions on the module object.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace strialis::python {

// orientation fields and their summary
void RegisterField(pybind11::module_& m);
// FDA, RAW and CUR files
void RegisterFiles(pybind11::module_& m);

// A file-system path as the C++ libraries take it: the bytes os.fsencode
// gives, so names that are not valid UTF-8 still reach the right file.
std::string PathBytes(const pybind11::bytes& path);

}  // namespace strialis::python
