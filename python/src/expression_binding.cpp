// _tarnex.Expression: a model expression compiled once by the C++ API
// (tarnex::Expression), immutable, so that one compiled program serves every
// fit and every thread of fit_many. Compiling a text that is not an expression
// raises ValueError with the API's "column N: ..." message. Keeps nothing
// between calls beyond the compiled program inside each object.
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "tarnex/expression.h"

namespace tarnex_python {

// Binds the compiled expression as a Python class without a constructor, so that Python code makes
// one through the static compile instead of calling the class. The properties variables and
// parameters then give the order in which evaluate expects its two lists, and evaluate checks both
// lengths before it computes. A translation into the library's formula language works from the
// same compiled object.
void BindExpression(py::module_& module) {
  py::class_<tarnex::Expression>(module, "Expression", "A compiled model expression.")
      .def_static(
          "compile",
          [](const std::string& text, const std::vector<std::string>& columns) {
            tarnex::ExpressionError error;
            std::optional<tarnex::Expression> expression =
                tarnex::Expression::Compile(text, columns, &error);
            // Must come before the dereference below: a failed Compile returns an empty optional
            // and leaves its reason in error.
            if (!expression) throw py::value_error(error.message);
            return std::move(*expression);
          },
          py::arg("text"), py::arg("columns"),
          "Reads and compiles text; columns names the data columns it may use beside x.")
      .def_property_readonly("text", &tarnex::Expression::text)
      .def_property_readonly("parameters", &tarnex::Expression::parameters)
      .def_property_readonly("variables", &tarnex::Expression::variables)
      .def_property_readonly("reading", &tarnex::Expression::reading)
      .def(
          "evaluate",
          [](const tarnex::Expression& expression, const std::vector<double>& variables,
             const std::vector<double>& p) {
            // Values are matched to names by position alone, so both counts must agree exactly.
            // One variable and three parameters given to an expression of two and three raise
            // "evaluate: 1 variables and 3 parameters for an expression of 2 and 3".
            if (variables.size() != expression.variables().size() ||
                p.size() != expression.parameters().size()) {
              throw py::value_error("evaluate: " + std::to_string(variables.size()) +
                                    " variables and " + std::to_string(p.size()) +
                                    " parameters for an expression of " +
                                    std::to_string(expression.variables().size()) + " and " +
                                    std::to_string(expression.parameters().size()));
            }
            double value = 0.0;
            // One slot for each parameter, in the order of p; the variables get no derivatives.
            std::vector<double> gradient(p.size());
            // A result that is not finite raises nothing: the flag goes back as the third item,
            // for the caller to test.
            const bool finite = expression.Evaluate(variables, p, value, gradient);
            return py::make_tuple(value, gradient, finite);
          },
          py::arg("variables"), py::arg("p"),
          "(value, gradient, finite) at one point: variables follow .variables, p .parameters.")
      .def(
          "library_formula",
          [](const tarnex::Expression& expression) {
            tarnex::LibraryFormula formula = tarnex::ToLibraryFormula(expression);
            // The note is returned in both cases; only the formula turns into None when there is
            // no text.
            return py::make_tuple(formula.text ? py::object(py::str(*formula.text)) : py::none(),
                                  formula.note);
          },
          "(formula, note): the expression in the library's formula language, or None and "
          "why it cannot be written there.");
}

}  // namespace tarnex_python
