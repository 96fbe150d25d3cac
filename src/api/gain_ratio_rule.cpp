// The trust radius from the gain ratio.
#include "api/gain_ratio_rule.h"

#include <algorithm>

namespace tarnex::api {
namespace {

constexpr double kPoor = 0.25;  // below: the model held badly
constexpr double kGood = 0.75;  // above: the model held well
// Of the step's length: a rejected step quarters the radius, an accepted but
// poorly predicted one halves it (Moré's choice for a step that still gained).
constexpr double kShrinkRejected = 0.25;
constexpr double kShrinkPoor = 0.5;
// A well predicted step at the radius triples it: the long runs of good steps
// of gauss3-high and Lanczos3 reach their length in fewer calls than doubling.
constexpr double kGrow = 3.0;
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
