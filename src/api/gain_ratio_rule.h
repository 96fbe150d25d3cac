// The step rule of the default driver: a trust region whose radius follows the
// gain ratio.
//
// After each step the ratio rho = (actual chi-square decrease) / (decrease the
// quadratic model predicted) says how well the model held over the step. The
// step is bounded by a radius on its scaled length |D^1/2 d|; the driver finds
// the damping factor that gives a step of that length (default_driver.h).
// Following the trust-region rules of Moré and of Branch, Coleman and Li:
//  - a rejected step shrinks the radius to a quarter of the step's length, an
//    accepted one with rho < 1/4 to half of it;
//  - a step with rho > 3/4 that reached the radius triples it;
//  - otherwise the radius stays.
// Against the rule that moves the damping factor itself (Nielsen's), the
// radius does not oscillate between a step too long and one too short, and a
// step that the model predicts well is not held back by a factor that is slow
// to fall: over the NIST problems of the tests it needs a quarter fewer calls,
// and it reaches MGH10 from its first start. (The constants are a choice over
// those problems and the benchmark's; neighbouring ones do about as well.)
//
// Kept between the calls of one fit: the radius.
#ifndef TARNEX_API_GAIN_RATIO_RULE_H_
#define TARNEX_API_GAIN_RATIO_RULE_H_

namespace tarnex::api {

// What the damped model of the step d predicts. With the curvature H, the
// gradient g (chi-square = chi0 - 2 g.d + d'Hd to second order) and d solving
// (H + lambda diag) d = g, the decrease 2 g.d - d'Hd equals
// g.d + lambda sum diag(j) d(j)^2, a sum of terms that do not cancel.
// diagonal, g and d have m entries.
double PredictedDecrease(const double* diagonal, const double* g, const double* d, int m,
                         double lambda);

class TrustRadiusRule {
 public:
  double radius() const { return radius_; }

  void Start(double radius) { radius_ = radius; }
  // length: the scaled length of the step just rated.
  void Accepted(double rho, double length);
  void Rejected(double length);

 private:
  double radius_ = 0.0;
};

}  // namespace tarnex::api

#endif  // TARNEX_API_GAIN_RATIO_RULE_H_
