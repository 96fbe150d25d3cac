// FUNCS: the model value and its partial derivatives at one abscissa, and the
// model value alone.
#ifndef TARNEX_MODELS_FUNCS_H_
#define TARNEX_MODELS_FUNCS_H_

#include <cstdint>

#include "models/model_state.h"

namespace tarnex {

void FUNCS(models::ModelState& state, const double* x, double* p, double* value,
           double* derivatives, const int16_t* n, const int16_t* model, char* formula,
           int16_t* error);

namespace models {

// The model value at x, as FUNCS computes it, and FUNCS's code. A built-in
// model goes through FUNCS (its derivatives are written to scratch, which holds
// n values, at least 2); the formula model makes its one evaluation for the
// value and none for the derivatives.
int16_t ModelValue(ModelState& state, double x, double* p, int16_t n, int16_t model,
                   char* formula, double& value, double* scratch);

}  // namespace models
}  // namespace tarnex

#endif  // TARNEX_MODELS_FUNCS_H_
