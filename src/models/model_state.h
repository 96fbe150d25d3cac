// The storage of the model side of the library: the formula evaluator's state
// and the formula model's (model 8). The built-in models keep nothing.
//
// The formula model keeps the abscissa array handed to the evaluator and the
// result array, which keeps the values of the last completed evaluation from
// one call to the next: its element 1 is the model value even of a call whose
// evaluation fails.
#ifndef TARNEX_MODELS_MODEL_STATE_H_
#define TARNEX_MODELS_MODEL_STATE_H_

#include <array>
#include <cstdint>

#include "formula/evaluator_state.h"
#include "ground/limits.h"

namespace tarnex::models {

// Elements of the abscissa array: asig[1] to asig[20].
inline constexpr std::size_t kAbscissaCount = 20;

struct FormulaModelState {
  std::array<double, kAbscissaCount> abscissae;  // element 1 is x; 2 to 20 stay 0.0
  std::array<double, kMaxResults> results;       // element 1 becomes the model value
  int16_t result_count;                          // written by the evaluator, not used
  // false (at load): evaluate by the prepared formula, the fast path; true: by
  // EVALF, which reads the text afresh every time. Both have the same effects.
  bool reference_evaluator;
};

struct ModelState {
  formula::EvaluatorState evaluator;  // the value list, never cleared
  FormulaModelState formula_model;    // the result array of model 8
};

}  // namespace tarnex::models

#endif  // TARNEX_MODELS_MODEL_STATE_H_
