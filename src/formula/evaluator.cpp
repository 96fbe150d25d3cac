// The formula evaluator EVALF.
// Reads the 80-character text afresh on every call: blank normalisation, one
// left-to-right pass of the stack machine (stack_machine.h), then up to ten
// results. All six operators share one precedence and apply once their right
// operand is complete; only brackets group. EVALF's back end of the machine
// computes the values, on the value list with the newest at position 0.
// Kept between calls: the value list (in the state), nothing else.
#include "formula/evaluator.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "formula/eval_error.h"
#include "formula/operators.h"
#include "formula/scanner.h"
#include "formula/stack_machine.h"
#include "formula/value_list.h"
#include "text/fixed_text.h"

namespace tarnex::formula {
namespace {

// The values back end: each move of the machine is carried out on the value
// list at once.
struct Values {
  ValueList& values;
  References arrays;
  EvalError error;  // the latest recoverable code, kept to the end

  void Literal(double value, std::string_view /*spelling*/) { VLINS(values, value, 0); }

  void Binary(Token op, bool /*has_left*/) {
    values[0] = ApplyBinary(op, values[1], values[0], error);
    double dropped = 0.0;
    VLDEL(values, dropped, 1);
  }

  [[nodiscard]] EvalError Opener(Token opener) {
    if (!IsReference(opener)) {
      values[0] = ApplyFunction(opener, values[0], error);
      return EvalError::kOk;
    }
    double referenced = 0.0;
    if (!ReadReference(opener, values[0], arrays, referenced)) return EvalError::kIndex;
    values[0] = referenced;
    return EvalError::kOk;
  }

  void Separator(bool /*complete*/, int16_t /*separators*/) {}
};

// Hands the results out: the newest value of the list is the last expression's.
void Deliver(const ValueList& values, const WorkText& normalised,
             std::span<char, kFormulaLength> formula, std::span<double, kMaxResults> results,
             int16_t& count) {
  count = static_cast<int16_t>(std::min<int>(count + 1, static_cast<int>(kMaxResults)));
  for (int k = count; k >= 1; --k) {
    results[static_cast<std::size_t>(k - 1)] = values[static_cast<std::size_t>(count - k)];
  }
  std::copy_n(normalised.begin(), kFormulaLength, formula.begin());
}

}  // namespace

void EVALF(EvaluatorState& state, std::span<char, kFormulaLength> formula,
           std::span<const double> parameters, std::span<const double> abscissae,
           std::span<double, kMaxResults> results, int16_t& count, int16_t& error) {
  error = 0;
  count = 0;
  WorkText work;
  text::TextAssign(work, {std::string_view(formula.data(), formula.size())});
  if (text::LENTRM(text::View(work)) == 0) return;  // no formula: nothing to do, no error
  NormaliseBlanks(work);
  const WorkText normalised = work;

  Values back{state.values, {parameters, abscissae}, EvalError::kOk};
  StackMachine machine(back);
  // A recoverable code (5, 6, 10) was noted in back.error and did not stop
  // the pass: the operation went on with 0.0. What Read returns is fatal.
  const EvalError code = machine.Read(work);
  count = machine.separators();
  if (code != EvalError::kOk) {
    error = static_cast<int16_t>(code);
    return;
  }
  Deliver(state.values, normalised, formula, results, count);
  error = static_cast<int16_t>(back.error);
}

}  // namespace tarnex::formula
