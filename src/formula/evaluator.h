// The formula evaluator EVALF: the reference reading of a formula, straight
// from its text on every call.
#ifndef TARNEX_FORMULA_EVALUATOR_H_
#define TARNEX_FORMULA_EVALUATOR_H_

#include <cstdint>
#include <span>

#include "formula/evaluator_state.h"
#include "ground/limits.h"

namespace tarnex::formula {

// Evaluates the 80-character formula text.
//  state       the value list, read and written; carries over between calls
//  formula     in and out: rewritten with its blank-normalised form by every
//              evaluation that does not end in a fatal error
//  parameters  p[1] to p[n]; a reference beyond them ends with code 4
//  abscissae   asig[1] to asig[size]; likewise
//  results     out: the values of the expressions in formula order, written
//              only by an evaluation that completes (codes 0, 5, 6 and 10)
//  count       out: the number of results; after a fatal error the number of
//              list separators read
//  error       out: 0, or the code of the evaluator (1 to 7, 9, 10)
void EVALF(EvaluatorState& state, std::span<char, kFormulaLength> formula,
           std::span<const double> parameters, std::span<const double> abscissae,
           std::span<double, kMaxResults> results, int16_t& count, int16_t& error);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_EVALUATOR_H_
