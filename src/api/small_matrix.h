// Small symmetric systems of the API (order at most 20, leading dimension 20):
// Cholesky factorisation, solve and inverse. The engine's own solver stays the
// one of MRQMIN; these serve the convergence test and the accurate covariance.
#ifndef TARNEX_API_SMALL_MATRIX_H_
#define TARNEX_API_SMALL_MATRIX_H_

#include <array>

#include "ground/limits.h"

namespace tarnex::api {

using SquareMatrix = std::array<double, kMatrixSize>;   // column by column, ld 20
using SmallVector = std::array<double, kMaxParameters>;  // element k at [k - 1]

// Factorises the leading m x m block of a symmetric positive definite matrix
// (only its lower triangle is read) into L with A = L Lt, written to `factor`.
// False when the matrix is not positive definite to working precision.
[[nodiscard]] bool Cholesky(const double* a, int m, SquareMatrix& factor);

// Solves A x = b with the factor of Cholesky().
void CholeskySolve(const SquareMatrix& factor, int m, const double* b, double* x);

// The inverse of A from its factor, symmetric, into the leading m x m block.
void CholeskyInverse(const SquareMatrix& factor, int m, SquareMatrix& inverse);

// gt A^-1 g: the decrease of chi-square that a full Gauss-Newton step promises.
// Infinite when A is not positive definite.
double GaussNewtonGain(const double* a, int m, const double* g);

}  // namespace tarnex::api

#endif  // TARNEX_API_SMALL_MATRIX_H_
