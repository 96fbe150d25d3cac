// _tarnex.check: how a formula will be read (the C++ API's ReadFormula), the
// data that the tool's `check` prints. Keeps nothing between calls.
#include <string>
#include <vector>

#include "bindings.h"
#include "tarnex/formula.h"

namespace tarnex_python {

// Registers one function that runs ReadFormula at the probe point and copies the returned struct,
// field by field, into a new dict, so that Python receives plain values and needs no bound class
// for the reading.
void BindCheck(py::module_& module) {
  module.def(
      "check",
      [](const std::string& text, const std::vector<double>& start, double x) {
        const tarnex::FormulaReading reading = tarnex::ReadFormula(text, start, x);
        py::dict result;
        result["formula"] = text;
        result["normalised"] = reading.normalised;
        result["reads_as"] = reading.bracketed;
        result["expressions"] = reading.expressions;
        result["model_expression"] = reading.model_expression;
        result["highest_parameter"] = reading.highest_parameter;
        result["code"] = static_cast<int>(reading.code);
        result["meaning"] = reading.meaning;
        result["fatal"] = reading.fatal;
        // Only code 0 yields a number; with any other code, fatal or not, the entry is None, so
        // that the struct's initial 0.0 cannot pass for a model value.
        result["value"] = reading.code == 0 ? py::object(py::float_(reading.value)) : py::none();
        result["notes"] = reading.notes;
        result["column"] = reading.column == 0 ? py::object(py::none()) : py::int_(reading.column);
        // Tests the column, not the token: an incomplete formula has a real column one past its
        // end and an empty token, which must arrive as "" and not as None.
        result["token"] = reading.column == 0 ? py::object(py::none()) : py::str(reading.token);
        result["place"] = reading.place;
        result["ordinary_reading"] = reading.ordinary_reading.empty()
                                         ? py::object(py::none())
                                         : py::str(reading.ordinary_reading);
        return result;
      },
      py::arg("text"), py::arg("start"), py::arg("x"),
      "The reading of a formula at the probe point (p = start, 1.0 where not given; asig[1] = x).");
}

}  // namespace tarnex_python
