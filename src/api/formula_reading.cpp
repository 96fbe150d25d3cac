// ReadFormula and NormaliseCase of the C++ API: the formula reader's structure
// (formula/rendering.cpp) with the evaluator's value at a probe point, and
// notes for what is legal but likely unmeant. Kept between calls: nothing.
#include "api/formula_reading.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "ground/codes.h"
#include "tarnex/fit.h"
#include "tarnex/formula.h"
#include "text/case.h"

namespace tarnex::api {

FormulaStructure ReadStructure(const FormulaText& text) { return formula::ReadStructure(text); }

}  // namespace tarnex::api

namespace tarnex {

std::string NormaliseCase(std::string_view text) {
  api::FormulaText formula = api::MakeFormulaText(text);
  CASE(formula.data());
  std::string result = api::TrimmedText(formula);
  if (text.size() > formula.size()) result.append(text.substr(formula.size()));
  return result;
}

FormulaReading ReadFormula(std::string_view text, std::span<const double> parameters,
                           double x) {
  FormulaReading reading;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  if (text.size() > kFormulaLength) {
    reading.normalised = NormaliseCase(text);
    reading.code = static_cast<int16_t>(ErrorCode::kLimits);
    reading.fatal = true;
    reading.meaning = "the formula is longer than 80 characters";
    return reading;
  }
  api::FormulaText formula = api::MakeFormulaText(text);
  CASE(formula.data());
  const api::FormulaStructure structure = api::ReadStructure(formula);

  api::Engine engine(static_cast<int16_t>(Model::kFormula), formula);
  api::ParameterVector p;
  for (int k = 0; k <= 99; ++k) {
    p[k] = k >= 1 && static_cast<std::size_t>(k) <= parameters.size()
               ? parameters[static_cast<std::size_t>(k - 1)]
               : 1.0;
  }
  double value = 0.0;
  // With values given, the formula has exactly that many parameters, as in a
  // fit; without, every parameter it names is 1.
  const std::size_t count =
      parameters.empty()
          ? std::max<std::size_t>(static_cast<std::size_t>(structure.highest_parameter), 1)
          : parameters.size();
  reading.code = engine.Value(0, x, p, static_cast<int16_t>(std::min<std::size_t>(count, 99)), &value);
  reading.value = value;
  reading.fatal = IsFormulaTextFault(reading.code);
  reading.meaning = std::string(ErrorMeaning(reading.code));
  reading.normalised = api::TrimmedText(engine.formula());
  reading.highest_parameter = structure.highest_parameter;
  if (reading.fatal || structure.code != 0) return reading;

  reading.expressions = static_cast<int>(structure.expressions.size());
  reading.model_expression = structure.model_expression;
  for (std::size_t i = 0; i < structure.expressions.size(); ++i) {
    if (i > 0) reading.bracketed += ",";
    reading.bracketed += structure.expressions[i];
    if (!structure.supplied[i]) {
      reading.notes.push_back("expression " + std::to_string(i + 1) +
                              " is incomplete or uses a value that the formula does not "
                              "supply (an operator with nothing before it, or an empty "
                              "expression)");
    }
  }
  if (reading.expressions > 1) {
    reading.notes.push_back("the formula is a list of " + std::to_string(reading.expressions) +
                            " expressions; the model value is expression " +
                            std::to_string(reading.model_expression));
  }
  if (structure.parameter_zero) {
    reading.notes.push_back("p[0] refers to no parameter: they are numbered from 1");
  }
  return reading;
}

}  // namespace tarnex
