// MRQMIN: one Levenberg-Marquardt iteration on the given library state.
#ifndef TARNEX_FIT_MRQMIN_H_
#define TARNEX_FIT_MRQMIN_H_

#include <cstdint>

namespace tarnex {

struct LibraryState;

void MRQMIN(LibraryState& state, const double* x, const double* y, const double* sigma,
            double* covariance, const int16_t* points, double* p, const int16_t* n,
            int16_t* selection, const int16_t* m, double* curvature, const int16_t* ld,
            double* chi_square, double* lambda, const int16_t* model, char* formula,
            int16_t* error);

}  // namespace tarnex

#endif  // TARNEX_FIT_MRQMIN_H_
