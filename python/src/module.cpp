// strialis._core: the compiled half of the Python package strialis. The
// package's Python modules give it its public names, argument checks and
// docstrings.
#include <pybind11/pybind11.h>

#include "binding.h"
#include "orientation/version.h"
#include "system/cpu_cores.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "Compiled core of the strialis package; use the functions of strialis itself.";
  m.attr("__version__") = strialis::kVersion;
  m.def("usable_cores", &strialis::platform::UsableCoreCount,
        "Processors this process may run on (its affinity mask).");
  strialis::python::RegisterField(m);
  strialis::python::RegisterFiles(m);
  strialis::python::RegisterVolume(m);
}
