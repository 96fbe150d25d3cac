// The fast path of the formula evaluator: a formula is prepared once per
// distinct text into a list of steps (prepared_program.h) and the steps are
// replayed on every evaluation. Its effects are those of EVALF, which reads the
// text afresh every time and stays the reference: the same results, result
// count, error code, rewritten text and value list, for every text.
//
// Kept between calls, in the evaluator state: the value list, shared with
// EVALF, and the one prepared formula. That one serves both the text it was
// prepared from and its blank-normalised form, which is what the caller's
// buffer holds after the first completed evaluation; any other text is
// prepared anew in its place.
#ifndef TARNEX_FORMULA_PREPARED_EVALUATOR_H_
#define TARNEX_FORMULA_PREPARED_EVALUATOR_H_

#include <cstdint>
#include <span>

#include "formula/evaluator_state.h"
#include "ground/limits.h"

namespace tarnex::formula {

// EVALF by the fast path, with EVALF's arguments and effects. The formula is
// prepared into the state's slot unless the slot holds it already.
void EvaluatePrepared(EvaluatorState& state, std::span<char, kFormulaLength> formula,
                      std::span<const double> parameters, std::span<const double> abscissae,
                      std::span<double, kMaxResults> results, int16_t& count, int16_t& error);

// EvaluatePrepared for a text that nothing has touched since the previous
// evaluation of this state, which left it as it is: the comparison of the
// text with the prepared one is skipped. The formula model's evaluations for
// the derivatives, which follow the one for the value within one call, are
// such evaluations.
void EvaluatePreparedAgain(EvaluatorState& state, std::span<char, kFormulaLength> formula,
                           std::span<const double> parameters, std::span<const double> abscissae,
                           std::span<double, kMaxResults> results, int16_t& count, int16_t& error);

// Prepares the formula text into prepared, as the fast path does before its
// first evaluation of the text; nothing is evaluated.
void PrepareFormula(PreparedFormula& prepared, std::span<const char, kFormulaLength> formula);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_PREPARED_EVALUATOR_H_
