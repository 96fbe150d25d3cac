// The trust radius from the gain ratio.
#include "api/gain_ratio_rule.h"

#include <algorithm>

namespace tarnex::api {
namespace {

constexpr double kPoor = 0.25;  // below: the model held badly
constexpr double kGood = 0.75;  // above: the model held well
// Of the step's length: a rejected step and an accepted but poorly predicted
// one both quarter the radius (the rules of SciPy's trust-region solver).
constexpr double kShrinkRejected = 0.25;
constexpr double kShrinkPoor = 0.25;
// A well predicted step at the radius doubles it. Tripling suited the driver
// before it corrected rejected steps; with the corrections, doubling takes
// fewer calls over the NIST problems of the tests (788 against 1024).
constexpr double kGrow = 2.0;
// A step within this fraction of the radius reached it (the damping factor is
// solved for a length within a tenth of the radius).
constexpr double kReached = 0.95;

}  // namespace

void TrustRadiusRule::Accepted(double rho, double length) {
  if (rho < kPoor) {
    radius_ = std::min(radius_, kShrinkPoor * length);
  } else if (rho > kGood && length >= kReached * radius_) {
    radius_ *= kGrow;
  }
}

void TrustRadiusRule::Rejected(double length) {
  radius_ = std::min(radius_, kShrinkRejected * length);
}

}  // namespace tarnex::api
