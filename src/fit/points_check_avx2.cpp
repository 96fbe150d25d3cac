// MRQMIN's check of the points compiled for AVX2 (this file alone is built
// with -mavx2): 4 points to a vector where the baseline has 2. Runs only where
// the processor has AVX2 (mrqmin.cpp).
#include "fit/points_check.h"

namespace tarnex::fit {

bool PointsAreUsableAvx2(const double* xs, const double* ys, const double* sigmas, int points) {
  return PointsAreUsable(xs, ys, sigmas, points);
}

}  // namespace tarnex::fit
