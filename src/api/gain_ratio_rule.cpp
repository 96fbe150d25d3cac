// The trust radius from the gain ratio, and the decrease the damped model predicts.
#include "api/gain_ratio_rule.h"

#include <algorithm>

namespace tarnex::api {
namespace {

constexpr double kPoor = 0.25;     // below: the model held badly
constexpr double kGood = 0.75;     // above: the model held well
constexpr double kShrink = 0.25;   // of the step's length
constexpr double kGrow = 2.0;
// A step within this fraction of the radius reached it (the damping factor is
// solved for a length within a tenth of the radius).
constexpr double kReached = 0.95;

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

void TrustRadiusRule::Accepted(double rho, double length) {
  if (rho < kPoor) {
    radius_ = std::min(radius_, kShrink * length);
  } else if (rho > kGood && length >= kReached * radius_) {
    radius_ *= kGrow;
  }
}

void TrustRadiusRule::Rejected(double length) { radius_ = std::min(radius_, kShrink * length); }

}  // namespace tarnex::api
