// Model 8 of FUNCS: the value of a user formula, with forward-difference
// derivatives. Entered after FUNCS has set the error code to 0.
#ifndef TARNEX_MODELS_FORMULA_MODEL_H_
#define TARNEX_MODELS_FORMULA_MODEL_H_

#include <cstdint>

namespace tarnex {

struct LibraryState;

void FormulaModel(LibraryState& state, const double* x, double* p, double* value,
                  double* derivatives, const int16_t* n, char* formula, int16_t* error);

}  // namespace tarnex

#endif  // TARNEX_MODELS_FORMULA_MODEL_H_
