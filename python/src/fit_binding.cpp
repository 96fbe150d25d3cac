// _tarnex.fit and its result: one whole fit by the C++ API's Fit(), and the
// result with the data it came from (for the curve and the plot). The report
// and the JSON are the C++ API's (tarnex/report.h), which the tool prints too,
// so that both show a fit alike. Keeps nothing between calls.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "bindings.h"
#include "tarnex/report.h"

namespace tarnex_python {
namespace {

// The name under which a result appears in the tool's report and JSON.
constexpr const char* kSource = "(arrays)";

// The statistics that only the report and the JSON show (intervals, R
// squared, p-value, peaks) are added on the first call of either: most fits
// are read for their values alone.
struct Result {
  tarnex::FitResult fit;
  tarnex::FitProblem problem;  // as fitted: the data, for the curve, the plot and the statistics
  bool statistics = false;

  const tarnex::FitResult& Reported() {
    if (!statistics) {
      tarnex::AddStatistics(problem, fit);
      statistics = true;
    }
    return fit;
  }
};

// As the tool says it: the sigmas given are a column of weights, none are unit weights.
tarnex::ReportContext Context(const Result& result) {
  tarnex::ReportContext context;
  context.file = kSource;
  context.weights = result.problem.sigma.empty() ? "unit" : "column";
  if (result.problem.expression) context.expression = result.problem.expression->text();
  return context;
}

py::array_t<double> Array(const std::vector<double>& values) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::array_t<double> Square(const std::vector<double>& values, std::size_t n) {
  py::array_t<double> array({n, n});
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// An array argument of fit as a float64 array in C order. Taken as a handle:
// pybind11's own caster of an array_t makes an empty array before it loads the
// argument, which costs more than the conversion of one already in that form.
DoubleArray Converted(py::handle argument, const char* what) {
  DoubleArray array = DoubleArray::ensure(argument);
  if (!array) throw py::type_error(std::string(what) + " must be an array of real numbers");
  return array;
}

// The starting values: a list of floats (as people write them) read as it is,
// anything else as an array.
std::vector<double> StartValues(py::handle start) {
  if (PyList_CheckExact(start.ptr())) {
    const Py_ssize_t n = PyList_GET_SIZE(start.ptr());
    std::vector<double> values(static_cast<std::size_t>(n));
    Py_ssize_t i = 0;
    for (; i < n && PyFloat_CheckExact(PyList_GET_ITEM(start.ptr(), i)); ++i) {
      values[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(PyList_GET_ITEM(start.ptr(), i));
    }
    if (i == n) return values;
  }
  return Vector(Converted(start, "start"), "start");
}

// A list or dict argument of fit, converted only when it holds something (most
// are empty in most calls).
template <typename T>
T Converted(py::handle argument) {
  return py::len(argument) == 0 ? T{} : argument.cast<T>();
}

// Input the API refuses raises ValueError with its message. The result is made
// where the Python object keeps it, so that it is not moved there after the fit.
std::unique_ptr<Result> RunFit(const ModelArguments& model, const DoubleArray& x, const DoubleArray& y,
              const std::optional<DoubleArray>& sigma, std::vector<double> start,
              const std::vector<std::pair<std::string, double>>& named_start,
              const std::vector<int>& fixed, const std::vector<std::string>& fixed_names,
              const std::vector<tarnex::Bound>& bounds, tarnex::FitOptions options) {
  auto result = std::make_unique<Result>();
  result->problem = ProblemShape(model, x, named_start, fixed, fixed_names);
  tarnex::FitProblem& problem = result->problem;
  problem.bounds = bounds;
  problem.y = Vector(y, "y");
  if (sigma) {
    problem.sigma = Vector(*sigma, "sigma");
    RefuseEmptySigma(problem.x.size(), problem.y.size(), problem.sigma.size(), "");
  }
  problem.start = std::move(start);
  options.statistics = false;
  {
    py::gil_scoped_release release;
    result->fit = tarnex::Fit(problem, options);
  }
  if (result->fit.termination == tarnex::Termination::kInvalidInput) {
    throw py::value_error(result->fit.message);
  }
  return result;
}

std::vector<double> Values(const tarnex::FitResult& fit) {
  std::vector<double> values;
  for (const tarnex::FittedParameter& p : fit.parameters) values.push_back(p.value);
  return values;
}

// The values or the errors, in parameter order.
py::array_t<double> Column(const tarnex::FitResult& fit, double tarnex::FittedParameter::*field) {
  py::array_t<double> array(static_cast<py::ssize_t>(fit.parameters.size()));
  double* out = array.mutable_data();
  for (const tarnex::FittedParameter& p : fit.parameters) *out++ = p.*field;
  return array;
}

}  // namespace

void BindFit(py::module_& module) {
  py::class_<Result>(module, "Result", "The outcome of one fit (wrapped by tarnex.FitResult).")
      .def_property_readonly("termination",
                             [](const Result& r) { return tarnex::TerminationKey(r.fit.termination); })
      .def_property_readonly("termination_text", [](const Result& r) {
        return std::string(tarnex::TerminationText(r.fit.termination));
      })
      .def_property_readonly("converged", [](const Result& r) { return r.fit.converged(); })
      .def_property_readonly("message", [](const Result& r) { return r.fit.message; })
      .def_property_readonly("error_code", [](const Result& r) { return static_cast<int>(r.fit.error_code); })
      .def_property_readonly("error_meaning", [](const Result& r) { return r.fit.error_meaning; })
      .def_property_readonly("point", [](const Result& r) { return r.fit.point; })
      .def_property_readonly("model", [](const Result& r) { return static_cast<int>(r.fit.model); })
      .def_property_readonly("formula", [](const Result& r) { return r.fit.formula; })
      .def_property_readonly("names", [](const Result& r) {
        std::vector<std::string> names;
        for (const tarnex::FittedParameter& p : r.fit.parameters) names.push_back(p.name);
        return names;
      })
      .def_property_readonly("values",
                             [](const Result& r) { return Column(r.fit, &tarnex::FittedParameter::value); })
      .def_property_readonly("errors",
                             [](const Result& r) { return Column(r.fit, &tarnex::FittedParameter::error); })
      .def_property_readonly("fixed", [](const Result& r) {
        std::vector<bool> fixed;
        for (const tarnex::FittedParameter& p : r.fit.parameters) fixed.push_back(p.fixed);
        return fixed;
      })
      .def_property_readonly("at_bound", [](const Result& r) {
        std::vector<py::object> at;
        for (const tarnex::FittedParameter& p : r.fit.parameters) {
          if (p.at_bound == tarnex::AtBound::kLower) {
            at.push_back(py::str("lower"));
          } else if (p.at_bound == tarnex::AtBound::kUpper) {
            at.push_back(py::str("upper"));
          } else {
            at.push_back(py::none());
          }
        }
        return at;
      })
      .def_property_readonly("covariance", [](const Result& r) {
        return Square(r.fit.covariance, r.fit.parameters.size());
      })
      .def_property_readonly("correlation", [](const Result& r) {
        return Square(r.fit.correlation, r.fit.parameters.size());
      })
      .def_property_readonly("chi_square", [](const Result& r) { return r.fit.chi_square; })
      .def_property_readonly("reduced_chi_square",
                             [](const Result& r) { return r.fit.reduced_chi_square; })
      .def_property_readonly("dof", [](const Result& r) { return r.fit.dof; })
      .def_property_readonly("points", [](const Result& r) { return r.fit.points; })
      .def_property_readonly("iterations", [](const Result& r) { return r.fit.iterations; })
      .def_property_readonly("notes", [](const Result& r) { return r.fit.notes; })
      .def_property_readonly("x", [](const Result& r) { return Array(r.problem.x); })
      .def_property_readonly("y", [](const Result& r) { return Array(r.problem.y); })
      .def_property_readonly("sigma", [](const Result& r) -> py::object {
        if (r.problem.sigma.empty()) return py::none();
        return Array(r.problem.sigma);
      })
      .def("report", [](Result& r) { return tarnex::FormatReport(r.Reported(), Context(r)); },
           "The tool's text report.")
      .def("json", [](Result& r) { return tarnex::ResultJson(r.Reported(), Context(r)); },
           "The tool's JSON.")
      .def(
          "eval",
          [](const Result& r, const DoubleArray& x, const std::vector<DoubleArray>& columns) {
            const std::vector<double> points = Vector(x, "x");
            const std::vector<double> parameters = Values(r.fit);
            std::vector<std::vector<double>> others;
            for (const DoubleArray& column : columns) others.push_back(Vector(column, "a variable"));
            std::vector<double> values;
            {
              py::gil_scoped_release release;
              values = r.problem.expression
                           ? tarnex::EvaluateExpression(*r.problem.expression, parameters, points,
                                                        others)
                           : tarnex::EvaluateModel(r.fit.model, r.problem.formula, parameters,
                                                   points);
            }
            return Array(values);
          },
          py::arg("x"), py::arg("columns"),
          "The fitted model at the abscissae x (NaN where the model fails); columns: the "
          "expression's other variables at the same points, in their order.");

  module.def(
      "fit",
      [](int model, const std::string& formula, const std::optional<tarnex::Expression>& expression,
         py::handle columns, py::handle x, py::handle y, py::handle sigma, py::handle start,
         py::handle named_start, py::handle fixed, py::handle fixed_names, py::handle bounds,
         const std::string& errors, const std::optional<std::string>& derivatives,
         const std::optional<std::string>& driver, std::optional<double> tolerance,
         std::optional<int> max_iterations) {
        std::vector<tarnex::Bound> limits;
        for (const auto& [k, lower, upper] :
             Converted<std::vector<std::tuple<int, double, double>>>(bounds)) {
          limits.push_back({k, lower, upper});
        }
        ModelArguments arguments{model, formula, expression,
                                 Converted<std::map<std::string, DoubleArray>>(columns)};
        std::optional<DoubleArray> sigmas;
        if (!sigma.is_none()) sigmas = Converted(sigma, "sigma");
        return RunFit(
            arguments, Converted(x, "x"), Converted(y, "y"), sigmas, StartValues(start),
            Converted<std::vector<std::pair<std::string, double>>>(named_start),
            Converted<std::vector<int>>(fixed), Converted<std::vector<std::string>>(fixed_names),
            limits, MakeOptions(errors, derivatives, driver, tolerance, max_iterations));
      },
      py::arg("model"), py::arg("formula"), py::arg("expression"), py::arg("columns"),
      py::arg("x"), py::arg("y"), py::arg("sigma"), py::arg("start"), py::arg("named_start"),
      py::arg("fixed"), py::arg("fixed_names"), py::arg("bounds"), py::arg("errors"),
      py::arg("derivatives"),
      py::arg("driver"), py::arg("tolerance"), py::arg("max_iterations"),
      "One fit: a built-in model by number (or an expression), fixed parameters one-based or "
      "by name, as the C++ API takes them; ValueError with the API's message for input it "
      "refuses.");
}

}  // namespace tarnex_python
