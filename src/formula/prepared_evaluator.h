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
#include "formula/prepared_program.h"
#include "frame/limits.h"

namespace tarnex::formula {

// The prepared form of formula: the one in slot when it was prepared from this
// text or from one whose normalised form this text is; otherwise slot is
// prepared from this text.
const PreparedFormula& PrepareFormula(PreparedFormula& slot,
                                      std::span<const char, kFormulaLength> formula);

// One evaluation by the steps of prepared, which must be the prepared form of
// formula. The arguments and effects are those of EVALF.
void RunPrepared(const PreparedFormula& prepared, ValueList& values,
                 std::span<char, kFormulaLength> formula, std::span<const double> parameters,
                 std::span<const double> abscissae, std::span<double, kMaxResults> results,
                 int16_t& count, int16_t& error);

// EVALF by the fast path: PrepareFormula into the state's slot, then RunPrepared.
void EvaluatePrepared(EvaluatorState& state, std::span<char, kFormulaLength> formula,
                      std::span<const double> parameters, std::span<const double> abscissae,
                      std::span<double, kMaxResults> results, int16_t& count, int16_t& error);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_PREPARED_EVALUATOR_H_
