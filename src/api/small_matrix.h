// Small symmetric systems of the API (order at most 20, leading dimension 20),
// solved by the core's own solver (LMSOLV).
#ifndef TARNEX_API_SMALL_MATRIX_H_
#define TARNEX_API_SMALL_MATRIX_H_

#include <array>

#include "ground/limits.h"

namespace tarnex::api {

using SquareMatrix = std::array<double, kMatrixSize>;   // column by column, ld 20
using SmallVector = std::array<double, kMaxParameters>;  // element k at [k - 1]

// gt A^-1 g: the decrease of chi-square that a full Gauss-Newton step promises.
// Infinite when A is singular or its inverse shows that it is not positive
// definite (a diagonal entry that is not positive, a negative gain).
double GaussNewtonGain(const double* a, int m, const double* g);

}  // namespace tarnex::api

#endif  // TARNEX_API_SMALL_MATRIX_H_
