// Nielsen's damping update and the decrease the damped model predicts.
#include "api/gain_ratio_rule.h"

#include <algorithm>

namespace tarnex::api {
namespace {

// Below this the damping no longer changes the step: a floor lets a run of
// rejections lift the factor again in a few calls.
constexpr double kSmallest = 1e-12;
// An accepted step lowers the factor at most ten times (Nielsen: three), as the
// library's own rule does; only a step the model predicted almost exactly
// (rho within a few per cent of 1) gets near it. Over the NIST problems this
// saves the last few calls of the final, nearly quadratic phase.
constexpr double kLargestCut = 0.1;

}  // namespace

double PredictedDecrease(const double* diagonal, const double* g, const double* d, int m,
                         double lambda) {
  double along = 0.0;
  double damped = 0.0;
  for (int j = 0; j < m; ++j) {
    along += g[j] * d[j];
    damped += diagonal[j] * d[j] * d[j];
  }
  return along + lambda * damped;
}

void GainRatioRule::Accepted(double rho) {
  const double t = 2.0 * rho - 1.0;
  lambda_ = std::max(kSmallest, lambda_ * std::max(kLargestCut, 1.0 - t * t * t));
  nu_ = 2.0;
}

void GainRatioRule::Rejected() {
  lambda_ *= nu_;
  nu_ *= 2.0;
}

}  // namespace tarnex::api
