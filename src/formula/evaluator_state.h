// The storage of the formula evaluator that outlives one evaluation: the value
// list, which is never cleared. Values left by earlier evaluations stay in it
// and are read by a malformed formula that uses more operands than it supplies.
#ifndef TARNEX_FORMULA_EVALUATOR_STATE_H_
#define TARNEX_FORMULA_EVALUATOR_STATE_H_

#include <array>

#include "frame/limits.h"

namespace tarnex::formula {

// The operand stack of the evaluator: top at position 0, positions 0 to 100.
using ValueList = std::array<double, kValueListSize>;

struct EvaluatorState {
  ValueList values;  // the value list, top at position 0; zero at load, never cleared
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_EVALUATOR_STATE_H_
