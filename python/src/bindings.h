// The parts of the extension module _tarnex, each registering its functions and
// classes on the module, and what they share: reading the arguments of a fit.
#ifndef TARNEX_PYTHON_BINDINGS_H_
#define TARNEX_PYTHON_BINDINGS_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "tarnex/fit.h"

namespace tarnex_python {

namespace py = pybind11;

// A float64 array in C order, made by numpy from whatever the caller passed.
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The values of a 1-D array (of `what`, for the message of a wrong shape).
std::vector<double> Vector(const DoubleArray& array, const char* what);

// The options of a fit from the keyword arguments of fit() and fit_many().
tarnex::FitOptions MakeOptions(const std::string& errors, const std::optional<std::string>& derivatives,
                               std::optional<double> tolerance, std::optional<int> max_iterations);

// The model by number; the numbers 1 to 8 only, as the API's names give them.
tarnex::Model MakeModel(int number);

void BindCheck(py::module_& module);
void BindFit(py::module_& module);
void BindFitMany(py::module_& module);
void BindLegacy(py::module_& module);

}  // namespace tarnex_python

#endif  // TARNEX_PYTHON_BINDINGS_H_
