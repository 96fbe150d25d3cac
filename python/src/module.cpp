// The extension module _tarnex: the C++ API for Python. The package tarnex
// (python/tarnex/) gives it its Python face; nothing is kept between calls
// except inside the objects that a caller holds.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "bindings.h"

namespace tarnex_python {

// Copies size() values straight from data() without looking at strides, so DoubleArray has to
// stand for contiguous memory. The copy no longer depends on the numpy array; an empty 1-D array
// gives an empty vector.
std::vector<double> Vector(const DoubleArray& array, const char* what) {
  // Without this test a (3, 2) array would pass as 6 values in a row.
  if (array.ndim() != 1) {
    throw py::value_error(std::string(what) + " must be 1-D, not " + std::to_string(array.ndim()) +
                          "-D");
  }
  return std::vector<double>(array.data(), array.data() + array.size());
}

// Turns Python's keyword values into FitOptions. An argument left out keeps the default that
// FitOptions sets itself; an unknown name raises ValueError with the accepted words, which come
// from the library.
tarnex::FitOptions MakeOptions(const std::string& errors, const std::optional<std::string>& derivatives,
                               const std::optional<std::string>& driver,
                               std::optional<double> tolerance, std::optional<int> max_iterations) {
  tarnex::FitOptions options;
  const auto scaling = tarnex::ErrorScalingFromName(errors);
  if (!scaling) {
    throw py::value_error("errors must be " + tarnex::ErrorScalingWords("\"") +
                          ", not \"" + errors + "\"");
  }
  options.error_scaling = *scaling;
  if (derivatives) {
    const auto read = tarnex::DerivativesFromName(*derivatives);
    if (!read) {
      throw py::value_error("derivatives must be " + tarnex::DerivativesWords("\"") +
                            ", not \"" + *derivatives + "\"");
    }
    options.derivatives = *read;
  }
  if (driver) {
    const auto read = tarnex::DriverFromName(*driver);
    if (!read) {
      throw py::value_error("driver must be " + tarnex::DriverWords("\"") + ", not \"" +
                            *driver + "\"");
    }
    options.driver = *read;
  }
  // Tests presence, not value: a tolerance of 0.0 is still handed on. The range of either number
  // is not checked here.
  if (tolerance) options.tolerance = *tolerance;
  if (max_iterations) options.max_iterations = *max_iterations;
  return options;
}

// Fills in the parts of a problem that do not involve ordinates or sigmas. An expression takes
// precedence: the model number and formula are then neither read nor checked.
tarnex::FitProblem ProblemShape(const ModelArguments& model, const DoubleArray& x,
                                const std::vector<std::pair<std::string, double>>& named_start,
                                const std::vector<int>& fixed,
                                const std::vector<std::string>& fixed_names) {
  tarnex::FitProblem problem;
  problem.x = Vector(x, "x");
  if (model.expression) {
    problem.expression = model.expression;
    for (const auto& [name, values] : model.columns) {
      // The label carries the column's name, so a 2-D column t is reported as variables["t"]. The
      // temporary string behind c_str() lives until the whole statement ends, after Vector has
      // returned.
      problem.columns.push_back({name, Vector(values, ("variables[\"" + name + "\"]").c_str())});
    }
  } else {
    problem.model = MakeModel(model.number);
    problem.formula = model.formula;
  }
  for (const auto& [name, value] : named_start) problem.named_start.push_back({name, value});
  problem.fixed = fixed;
  problem.fixed_names = fixed_names;
  return problem;
}

void RefuseEmptySigma(std::size_t points, std::size_t ordinates, std::size_t sigmas,
                      const std::string& prefix) {
  // Throws only when points and ordinates agree and are not zero: 5, 5 and 0 sigmas is refused,
  // while 5, 4 and 0 returns without an error.
  if (sigmas != 0 || points == 0 || points != ordinates) return;
  throw py::value_error(prefix + std::to_string(points) + (points == 1 ? " point" : " points") +
                        " but 0 sigmas");
}

tarnex::Model MakeModel(int number) {
  // The range test has to precede the cast, which would turn an unlisted number into a Model
  // without complaint. The 8 in the message is written out, so it must change along with
  // kHighestModel.
  if (number < 1 || number > tarnex::kHighestModel) {
    throw py::value_error("unknown model number " + std::to_string(number) +
                          ": the models are numbered 1 to 8");
  }
  return static_cast<tarnex::Model>(number);
}

}  // namespace tarnex_python

// The name here must match the extension's file name, because Python derives the init function it
// looks for from it.
PYBIND11_MODULE(_tarnex, module) {
  namespace py = pybind11;
  module.doc() = "tarnex: non-linear least-squares fitting (the C++ API)";
  module.def(
      "model_from_name",
      [](const std::string& name) -> std::optional<int> {
        const std::optional<tarnex::Model> model = tarnex::ModelFromName(name);
        // An unknown name is an ordinary answer here, None in Python, whereas an unknown number in
        // the functions below raises ValueError through MakeModel.
        if (!model) return std::nullopt;
        return static_cast<int>(*model);
      },
      "The model number of a name (\"gauss\", \"3\", ...), or None.");
  module.def(
      "parameter_names",
      [](int number, int n) { return tarnex::ParameterNames(tarnex_python::MakeModel(number), n); },
      "The names of a built-in model's n parameters, in order.");
  module.def(
      "parameter_count_for_names",
      [](int number, const std::vector<std::string>& names) {
        return tarnex::ParameterCountForNames(tarnex_python::MakeModel(number), names);
      },
      "The parameter count that start values given by these names ask for (0: not the model's).");
  module.def(
      "model_name", [](int number) { return std::string(tarnex::ModelName(tarnex_python::MakeModel(number))); },
      "The name of a model number.");
  module.def(
      "model_description",
      [](int number) { return std::string(tarnex::ModelDescription(tarnex_python::MakeModel(number))); },
      "The description of a model number.");
  // pybind11 converts default arguments when a function is defined, so a class used as one must be
  // registered by an earlier call.
  tarnex_python::BindCheck(module);
  tarnex_python::BindExpression(module);
  tarnex_python::BindFit(module);
  tarnex_python::BindFitMany(module);
  tarnex_python::BindLegacy(module);
}
