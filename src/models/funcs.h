// FUNCS: the model value and its partial derivatives at one abscissa.
#ifndef TARNEX_MODELS_FUNCS_H_
#define TARNEX_MODELS_FUNCS_H_

#include <cstdint>

namespace tarnex {

struct LibraryState;

void FUNCS(LibraryState& state, const double* x, double* p, double* value,
           double* derivatives, const int16_t* n, const int16_t* model, char* formula,
           int16_t* error);

}  // namespace tarnex

#endif  // TARNEX_MODELS_FUNCS_H_
