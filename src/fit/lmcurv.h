// LMCURV: one pass over the data points, summing the curvature matrix, the
// gradient vector and chi-square at a given parameter vector.
#ifndef TARNEX_FIT_LMCURV_H_
#define TARNEX_FIT_LMCURV_H_

#include <cstdint>

#include "fit/fit_state.h"
#include "ground/codes.h"
#include "models/point_model.h"

namespace tarnex {

// For the points i = 1..points, with w = 1 / s(i)^2, r = y(i) - f(x(i); p) and D
// the derivatives the model returns (FUNCS for a numbered model):
//   matrix(j, k) = sum of w D(L(j)) D(L(k)),  gradient(j) = sum of r w D(L(j)),
//   chi_square = sum of r^2 w,                for j, k = 1..m, L = selection.
// The matrix has leading dimension ld and is filled symmetric; m = 0 leaves
// matrix and gradient untouched. A failing model evaluation ends the pass at
// once with its code: chi_square, gradient and the lower triangle of the matrix
// then hold the sums over the earlier points, the upper triangle is not
// written. n is at most 20 (the derivative vector). p must be writable (model 8
// varies its entries and restores them). The derivative vector D is the fit
// state's: what the last evaluation left there is what the next one starts from.
[[nodiscard]] ErrorCode LMCURV(fit::FitState& fit, const models::FitModel& model,
                               const double* x, const double* y, const double* s,
                               int16_t points, double* p, int16_t n, const int16_t* selection,
                               int16_t m, double* matrix, double* gradient, int16_t ld,
                               double& chi_square);

}  // namespace tarnex

#endif  // TARNEX_FIT_LMCURV_H_
