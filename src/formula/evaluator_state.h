// The storage of the formula evaluator that outlives one evaluation: the value
// list, which is never cleared.
#ifndef TARNEX_FORMULA_EVALUATOR_STATE_H_
#define TARNEX_FORMULA_EVALUATOR_STATE_H_

#include <array>

#include "frame/limits.h"

namespace tarnex::formula {

struct EvaluatorState {
  std::array<double, kValueListSize> values;  // the value list, top at position 0
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_EVALUATOR_STATE_H_
