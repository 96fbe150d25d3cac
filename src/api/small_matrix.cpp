// The Gauss-Newton gain of the API's convergence test, on the core's solver.
#include "api/small_matrix.h"

#include <limits>

#include "fit/lmsolv.h"
#include "ground/matrix.h"

namespace tarnex::api {

double GaussNewtonGain(const double* a, int m, const double* g) {
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  SquareMatrix inverse{};
  SmallVector step{};
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= m; ++i) At(inverse.data(), i, j) = At(a, i, j);
    step[static_cast<std::size_t>(j - 1)] = g[j - 1];
  }
  if (LMSOLV(inverse.data(), static_cast<int16_t>(m), kLeadingDimension, step.data(), 1) !=
      ErrorCode::kOk) {
    return kInfinite;
  }
  // The inverse of a positive definite matrix has a positive diagonal.
  for (int j = 1; j <= m; ++j) {
    if (!(At(inverse.data(), j, j) > 0.0) || !(At(inverse.data(), j, j) < kInfinite)) {
      return kInfinite;
    }
  }
  double gain = 0.0;
  for (int j = 0; j < m; ++j) gain += g[j] * step[static_cast<std::size_t>(j)];
  return gain >= 0.0 ? gain : kInfinite;
}

}  // namespace tarnex::api
