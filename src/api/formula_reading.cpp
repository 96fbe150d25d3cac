// ReadFormula and NormaliseCase of the C++ API: the formula reader's structure
// (formula/rendering.cpp) with the evaluator's value at a probe point, and
// notes for what is legal but likely unmeant: a list, an orphan operator, and
// characters that ordinary precedence would read as another model. A fault of
// the text is placed at its token and column in the text as typed. Kept
// between calls: nothing.
#include "api/formula_reading.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/formula_translation.h"
#include "ground/codes.h"
#include "tarnex/fit.h"
#include "tarnex/formula.h"
#include "text/case.h"

namespace tarnex::api {

FormulaStructure ReadStructure(const FormulaText& text) { return formula::ReadStructure(text); }

namespace {

// The column in `typed` (the text as given, after CASE, which keeps every
// character in its place) of column `column` of its blank-normalised form,
// which has every blank removed but for a blank between two operands, which
// became ",". One past the last character for a column past the end.
int TypedColumn(std::string_view typed, std::string_view normalised, int column) {
  std::size_t i = 0;
  // Whether the blank at i is the one that became the "," at normalised[j].
  auto converted = [&](std::size_t j) {
    if (normalised[j] != ',' || typed[i] != ' ') return false;
    std::size_t next = i;
    while (next < typed.size() && typed[next] == ' ') ++next;
    return next == i + 1 && (next == typed.size() || typed[next] != ',');
  };
  auto place = [&](std::size_t j) {
    while (i < typed.size() && typed[i] == ' ' && !converted(j)) ++i;
  };
  const std::size_t target = static_cast<std::size_t>(column - 1);
  for (std::size_t j = 0; j < std::min(target, normalised.size()); ++j) {
    place(j);
    ++i;
  }
  if (target < normalised.size()) {
    place(target);
    return static_cast<int>(i) + 1;
  }
  std::size_t end = typed.size();
  while (end > 0 && typed[end - 1] == ' ') --end;
  return static_cast<int>(end) + 1;
}

// A fault of the text: where the reading stopped, and the token there. The
// evaluator and the reader share the machine, so they stop at the same token;
// only a reference whose index fails at the probe point (a computed one, or a
// p[k] past the parameter count) is found by the evaluator alone.
void PlaceFault(const FormulaStructure& structure, int16_t code, std::size_t count,
                FormulaReading& reading, int& column) {
  const std::string_view normalised = structure.normalised;
  column = structure.stop_column;
  reading.token = structure.stop_token;
  if (structure.code == 0 && code == static_cast<int16_t>(ErrorCode::kFormulaIndex)) {
    for (const FormulaStructure::Reference& ref : structure.references) {
      // p[1..n], asig[1..20], i[0..19]; y[0..9] the reader checks itself.
      const int first = ref.opener == "p[" || ref.opener == "asig[" ? 1 : 0;
      const int last = ref.opener == "p[" ? static_cast<int>(count)
                       : ref.opener == "asig[" ? 20 : ref.opener == "i[" ? 19 : 9;
      const bool fails = !ref.index || *ref.index < first || *ref.index > last;
      if (!fails) continue;
      column = ref.column;
      reading.token = "]";
      break;
    }
  }
  if (code == static_cast<int16_t>(ErrorCode::kFormulaOperator) && column >= 2) {
    // The machine stops at the operand that completed the operator, which
    // stands right before the operand: before its literal, or before the
    // opener of the bracket that "]" closes.
    std::size_t start = static_cast<std::size_t>(column - 1);
    if (start < normalised.size() && normalised[start] == ']') {
      int depth = 0;
      while (start > 0) {
        const char c = normalised[start];
        if (c == ']') ++depth;
        if (c == '[' && --depth == 0) break;
        --start;
      }
      // The opener that ends at this "[" (the longest spelling that fits).
      std::size_t longest = 1;
      for (const std::string_view opener : {"i[", "p[", "asig[", "y[", "log[", "exp[", "log10[",
                                            "sin[", "cos[", "tan[", "asin[", "acos[", "atan["}) {
        if (opener.size() <= start + 1 && opener.size() > longest &&
            normalised.substr(start + 1 - opener.size(), opener.size()) == opener) {
          longest = opener.size();
        }
      }
      start = start + 1 - longest;
    }
    if (start >= 1) {
      column = static_cast<int>(start);
      reading.token = std::string(1, normalised[start - 1]);
    }
  }
}

}  // namespace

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
  return api::ReadFormula(text, parameters, x, true);
}

}  // namespace tarnex

namespace tarnex::api {

FormulaReading ReadFormula(std::string_view text, std::span<const double> parameters, double x,
                           bool compare_ordinary) {
  FormulaReading reading;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  if (text.size() > kFormulaLength) {
    reading.normalised = NormaliseCase(text);
    reading.code = static_cast<int16_t>(ErrorCode::kLimits);
    reading.fatal = true;
    reading.meaning = "the formula is longer than 80 characters";
    return reading;
  }
  FormulaText formula = MakeFormulaText(text);
  CASE(formula.data());
  return ReadFormula(text, formula, ReadStructure(formula), parameters, x, compare_ordinary);
}

namespace {

// CASE has lowered the formula's letters.
bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// The two readings written alike: p[k] as pk, asig[1] as x, square brackets
// round, no spaces.
std::string Canonical(std::string_view reading) {
  std::string text;
  for (std::size_t i = 0; i < reading.size(); ++i) {
    const std::string_view rest = reading.substr(i);
    if (rest.starts_with("asig[1]")) {
      text += 'x';
      i += 6;
    } else if (rest.starts_with("p[") && (i == 0 || !IsLetter(reading[i - 1]))) {  // not exp[
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return std::string(reading);
      text += 'p';
      text += rest.substr(2, close - 2);
      i += close;
    } else if (reading[i] == '[' || reading[i] == ']') {
      text += reading[i] == '[' ? '(' : ')';
    } else if (reading[i] != ' ') {
      text += reading[i];
    }
  }
  return text;
}

// Without a bracket pair directly inside another ("exp((a * x))", a function's
// argument bracketed as an operation, is "exp(a * x)").
std::string Unwrapped(const std::string& text) {
  std::vector<std::size_t> open;
  std::vector<std::size_t> match(text.size(), std::string::npos);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') open.push_back(i);
    if (text[i] == ')' && !open.empty()) {
      match[open.back()] = i;
      open.pop_back();
    }
  }
  std::vector<bool> drop(text.size(), false);
  for (std::size_t i = 1; i < text.size(); ++i) {
    const std::size_t close = match[i];
    if (text[i] == '(' && text[i - 1] == '(' && close != std::string::npos &&
        close + 1 < text.size() && match[i - 1] == close + 1) {
      drop[i] = drop[close] = true;
    }
  }
  std::string kept;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!drop[i]) kept += text[i];
  }
  return kept;
}

// Both readings bracket every operation: the same text is the same tree, and
// values that differ there come from how the library computes (its exp stops
// at exp(80)), not from the order of the operations.
bool SameStructure(std::string_view bracketed, std::string_view ordinary) {
  return Unwrapped(Canonical(bracketed)) == Unwrapped(Canonical(ordinary));
}

}  // namespace

FormulaReading ReadFormula(std::string_view text, const FormulaText& formula,
                           const FormulaStructure& structure, std::span<const double> parameters,
                           double x, bool compare_ordinary) {
  FormulaReading reading;
  Engine engine(static_cast<int16_t>(Model::kFormula), formula);
  ParameterVector p;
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
  reading.normalised = TrimmedText(engine.formula());
  reading.highest_parameter = structure.highest_parameter;
  if (reading.fatal) {
    int column = 0;
    PlaceFault(structure, reading.code, count, reading, column);
    if (column > 0) {
      const std::string_view typed(formula.data(), text.size());
      reading.column = TypedColumn(typed, structure.normalised, column);
      reading.place = "column " + std::to_string(reading.column) +
                      (reading.token.empty() ? std::string(" (the end)")
                                             : ": '" + reading.token + "'");
    }
  }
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
  if (compare_ordinary && reading.expressions == 1) {
    if (const std::optional<OrdinaryReading> ordinary =
            ReadOrdinarily(structure.normalised)) {
      const Comparison comparison = CompareReadings(
          formula, static_cast<int>(count), ordinary->compiled.program, ordinary->numbers, 1e-9);
      if (comparison.agreement == Agreement::kDiffer &&
          !SameStructure(reading.bracketed, ordinary->compiled.reading)) {
        reading.ordinary_reading = ordinary->compiled.reading;
        reading.notes.push_back("read left to right, this is " + reading.bracketed +
                                "; with ordinary precedence the same characters would be " +
                                reading.ordinary_reading + ", another model");
      }
    }
  }
  if (structure.parameter_zero) {
    reading.notes.push_back("p[0] refers to no parameter: they are numbered from 1");
  }
  return reading;
}

}  // namespace tarnex::api
