// LMCURV: one pass over the data points, summing the curvature matrix, the
// gradient vector and chi-square at a given parameter vector.
#ifndef TARNEX_FIT_LMCURV_H_
#define TARNEX_FIT_LMCURV_H_

#include <cstdint>

#include "frame/error_code.h"

namespace tarnex {

struct LibraryState;

// For the points i = 1..points, with w = 1 / s(i)^2, r = y(i) - f(x(i); p) and D
// the derivatives FUNCS returns:
//   matrix(j, k) = sum of w D(L(j)) D(L(k)),  gradient(j) = sum of r w D(L(j)),
//   chi_square = sum of r^2 w,                for j, k = 1..m, L = selection.
// The matrix has leading dimension ld and is filled symmetric; m = 0 leaves
// matrix and gradient untouched. A failing model evaluation ends the pass at
// once with its code: chi_square, gradient and the lower triangle of the matrix
// then hold the sums over the earlier points, the upper triangle is not
// written. n is at most 20 (the derivative vector). p must be writable (model 8 varies its entries and restores them).
[[nodiscard]] ErrorCode LMCURV(LibraryState& state, const double* x, const double* y,
                               const double* s, int16_t points, double* p, int16_t n,
                               const int16_t* selection, int16_t m, double* matrix,
                               double* gradient, int16_t ld, double& chi_square,
                               int16_t model, char* formula);

}  // namespace tarnex

#endif  // TARNEX_FIT_LMCURV_H_
