// The storage of the formula evaluator that outlives one evaluation: the value
// list, which is never cleared. Values left by earlier evaluations stay in it
// and are read by a malformed formula that uses more operands than it supplies.
// Beside it, the fast path's prepared formula: derived from a text alone and
// never observable, only a saving of work.
#ifndef TARNEX_FORMULA_EVALUATOR_STATE_H_
#define TARNEX_FORMULA_EVALUATOR_STATE_H_

#include "formula/prepared_program.h"
#include "formula/value_ring.h"

namespace tarnex::formula {

struct EvaluatorState {
  ValueList values;          // the value list, top at position 0; zero at load, never cleared
  PreparedFormula prepared;  // the last formula the fast path prepared; none at load
  bool text_normalised;      // the fast path left the caller's text in its normalised form
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_EVALUATOR_STATE_H_
