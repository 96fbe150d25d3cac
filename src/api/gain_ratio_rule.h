// The step rule of the default driver: a trust region whose radius follows the
// gain ratio.
//
// After each step the ratio rho = (actual chi-square decrease) / (decrease the
// quadratic model predicted, 2 g.d - d'Hd with the curvature H and gradient g
// of the engine) says how well the model held over the step. The step is
// bounded by a radius on its scaled length |D^1/2 d|; the driver finds the
// damping factor that gives a step of that length (default_driver.h).
// Following the trust-region rules of Moré and of Branch, Coleman and Li:
//  - a rejected step shrinks the radius to a quarter of the step's length, an
//    accepted one with rho < 1/4 to half of it;
//  - a step with rho > 3/4 that reached the radius triples it;
//  - otherwise the radius stays.
// Against Nielsen's rule, which moves the damping factor itself, a step the
// model predicts well is not held back by a factor that is slow to fall: over
// the NIST problems of the tests a quarter fewer calls, MGH10 reached from its
// first start, Eckerle4 from it in 18 calls instead of 132. The constants are
// chosen over those problems and the benchmark's; single fits' counts are
// sensitive to them.
//
// Kept between the calls of one fit: the radius.
#ifndef TARNEX_API_GAIN_RATIO_RULE_H_
#define TARNEX_API_GAIN_RATIO_RULE_H_

namespace tarnex::api {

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
