// The parts of the extension module _tarnex, each registering its functions and
// classes on the module, and what they share: reading the arguments of a fit.
#ifndef TARNEX_PYTHON_BINDINGS_H_
#define TARNEX_PYTHON_BINDINGS_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnex/expression.h"
#include "tarnex/fit.h"

namespace tarnex_python {

namespace py = pybind11;

// A float64 array in C order, made by numpy from whatever the caller passed.
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The values of a 1-D array (of `what`, for the message of a wrong shape).
std::vector<double> Vector(const DoubleArray& array, const char* what);

// The options of a fit from the keyword arguments of fit() and fit_many().
tarnex::FitOptions MakeOptions(const std::string& errors, const std::optional<std::string>& derivatives,
                               const std::optional<std::string>& driver,
                               std::optional<double> tolerance, std::optional<int> max_iterations);

// The model of a fit as the package hands it over: a built-in model's number
// (8 with its formula), or a compiled expression, which is then the model and
// may read further data columns by name.
struct ModelArguments {
  int number = 0;
  std::string formula;
  std::optional<tarnex::Expression> expression;
  std::map<std::string, DoubleArray> columns;
};

// What fit() and fit_many() build alike: the model, the abscissae, the data
// columns, the starting values by name and the fixed parameters (one-based
// positions and names). The ordinates, sigmas and positional start are left
// to the caller.
tarnex::FitProblem ProblemShape(const ModelArguments& model, const DoubleArray& x,
                                const std::vector<std::pair<std::string, double>>& named_start,
                                const std::vector<int>& fixed,
                                const std::vector<std::string>& fixed_names);

// A sigma argument given with no values: the C++ API reads an empty sigma as no
// sigmas, which would fit the points unweighted. Raises ValueError in the API's
// words for a count that does not match ("8 points but 0 sigmas", after
// prefix); x and y of different lengths are left to the API's own message.
void RefuseEmptySigma(std::size_t points, std::size_t ordinates, std::size_t sigmas,
                      const std::string& prefix);

// The model by number; the numbers 1 to 8 only, as the API's names give them.
tarnex::Model MakeModel(int number);

void BindCheck(py::module_& module);
void BindExpression(py::module_& module);
void BindFit(py::module_& module);
void BindFitMany(py::module_& module);
void BindLegacy(py::module_& module);

}  // namespace tarnex_python

#endif  // TARNEX_PYTHON_BINDINGS_H_
