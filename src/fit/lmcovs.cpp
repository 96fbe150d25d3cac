// LMCOVS: covariance re-ordering without a second matrix. The fitted block is
// spread below the diagonal, the diagonal parked in row 1, the variances put in
// place and the lower triangle mirrored upwards. Keeps nothing between calls.
#include "fit/lmcovs.h"

#include "ground/matrix.h"

namespace tarnex {

void LMCOVS(double* v, int16_t ld, int16_t n, const int16_t* selection, int16_t m) {
  const auto L = [selection](int j) { return static_cast<int>(selection[j - 1]); };

  // Clear below the diagonal.
  for (int j = 1; j <= n - 1; ++j) {
    for (int i = j + 1; i <= n; ++i) At(v, i, j, ld) = 0.0;
  }
  // Spread the fitted block: reads come from above the diagonal, writes land
  // below it, so nothing is overwritten before it is read.
  for (int i = 1; i <= m - 1; ++i) {
    for (int j = i + 1; j <= m; ++j) {
      if (L(j) > L(i)) {
        At(v, L(j), L(i), ld) = At(v, i, j, ld);
      } else {
        At(v, L(i), L(j), ld) = At(v, i, j, ld);
      }
    }
  }
  // Park the diagonal in row 1, clearing it.
  const double first_variance = At(v, 1, 1, ld);
  for (int j = 1; j <= n; ++j) {
    At(v, 1, j, ld) = At(v, j, j, ld);
    At(v, j, j, ld) = 0.0;
  }
  // Place the variances. With nothing fitted there is none, and the matrix
  // stays zero.
  if (m >= 1) {
    At(v, L(1), L(1), ld) = first_variance;
    for (int j = 2; j <= m; ++j) At(v, L(j), L(j), ld) = At(v, 1, j, ld);
  }
  // Mirror the lower triangle upwards; this also overwrites what was parked in
  // row 1 right of the diagonal.
  for (int j = 2; j <= n; ++j) {
    for (int i = 1; i <= j - 1; ++i) At(v, i, j, ld) = At(v, j, i, ld);
  }
}

}  // namespace tarnex
