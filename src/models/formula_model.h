// Model 8 of FUNCS: the value of a user formula, with forward-difference
// derivatives. Entered after FUNCS has set the error code to 0.
#ifndef TARNEX_MODELS_FORMULA_MODEL_H_
#define TARNEX_MODELS_FORMULA_MODEL_H_

#include <cstdint>

#include "models/model_state.h"

namespace tarnex {

void FormulaModel(models::ModelState& state, const double* x, double* p, double* value,
                  double* derivatives, const int16_t* n, char* formula, int16_t* error);

namespace models {

// The value alone: the one evaluation that FormulaModel makes for it, on the
// same storage, so the value and the code are the ones FUNCS gives.
int16_t FormulaValue(ModelState& state, double x, const double* p, int16_t n, char* formula,
                     double& value);

}  // namespace models
}  // namespace tarnex

#endif  // TARNEX_MODELS_FORMULA_MODEL_H_
