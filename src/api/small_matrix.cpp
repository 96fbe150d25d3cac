// Cholesky factorisation, solve and inverse for the API's small systems.
#include "api/small_matrix.h"

#include <cmath>
#include <limits>

#include "ground/matrix.h"

namespace tarnex::api {

bool Cholesky(const double* a, int m, SquareMatrix& factor) {
  double* l = factor.data();
  for (int j = 1; j <= m; ++j) {
    double diagonal = At(a, j, j);
    for (int k = 1; k < j; ++k) diagonal -= At(l, j, k) * At(l, j, k);
    // A pivot that has lost all but rounding noise counts as not positive.
    if (!(diagonal > std::abs(At(a, j, j)) * 1e-15) || !std::isfinite(diagonal)) return false;
    const double root = std::sqrt(diagonal);
    At(l, j, j) = root;
    for (int i = j + 1; i <= m; ++i) {
      double sum = At(a, i, j);
      for (int k = 1; k < j; ++k) sum -= At(l, i, k) * At(l, j, k);
      At(l, i, j) = sum / root;
    }
  }
  return true;
}

void CholeskySolve(const SquareMatrix& factor, int m, const double* b, double* x) {
  const double* l = factor.data();
  for (int i = 1; i <= m; ++i) {  // L z = b
    double sum = b[i - 1];
    for (int k = 1; k < i; ++k) sum -= At(l, i, k) * x[k - 1];
    x[i - 1] = sum / At(l, i, i);
  }
  for (int i = m; i >= 1; --i) {  // Lt x = z
    double sum = x[i - 1];
    for (int k = i + 1; k <= m; ++k) sum -= At(l, k, i) * x[k - 1];
    x[i - 1] = sum / At(l, i, i);
  }
}

void CholeskyInverse(const SquareMatrix& factor, int m, SquareMatrix& inverse) {
  SmallVector unit{};
  SmallVector column{};
  for (int j = 1; j <= m; ++j) {
    unit.fill(0.0);
    unit[static_cast<std::size_t>(j - 1)] = 1.0;
    CholeskySolve(factor, m, unit.data(), column.data());
    for (int i = 1; i <= m; ++i) At(inverse.data(), i, j) = column[static_cast<std::size_t>(i - 1)];
  }
  for (int j = 1; j <= m; ++j) {  // symmetric to the last bit
    for (int i = j + 1; i <= m; ++i) {
      const double mean = 0.5 * (At(inverse.data(), i, j) + At(inverse.data(), j, i));
      At(inverse.data(), i, j) = mean;
      At(inverse.data(), j, i) = mean;
    }
  }
}

double GaussNewtonGain(const double* a, int m, const double* g) {
  SquareMatrix factor;
  if (!Cholesky(a, m, factor)) return std::numeric_limits<double>::infinity();
  SmallVector step{};
  CholeskySolve(factor, m, g, step.data());
  double gain = 0.0;
  for (int j = 0; j < m; ++j) gain += g[j] * step[static_cast<std::size_t>(j)];
  return gain;
}

}  // namespace tarnex::api
