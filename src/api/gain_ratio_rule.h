// The damping rule of the default driver: Nielsen's update from the gain ratio.
//
// After each step the ratio rho = (actual chi-square decrease) / (decrease the
// damped model predicted) says how well the quadratic model of the step held.
// An accepted step (rho > 0) multiplies the factor by max(1/10, 1 - (2 rho - 1)^3)
// (Nielsen: max(1/3, ...)), so a step the model predicted well lowers it and a
// poor one leaves it nearly as it was; a rejected step (or a trial point where
// the model failed) multiplies it by nu, and nu doubles on every rejection in a
// row, so a run of them raises the factor fast.
// (H. B. Nielsen, Damping parameter in Marquardt's method, IMM-REP-1999-05.)
//
// Kept between the calls of one fit: the factor and nu.
#ifndef TARNEX_API_GAIN_RATIO_RULE_H_
#define TARNEX_API_GAIN_RATIO_RULE_H_

namespace tarnex::api {

// What the damped model of the step d predicts. With the curvature H, the
// gradient g (chi-square = chi0 - 2 g.d + d'Hd to second order) and d solving
// (H + lambda diag H) d = g, the decrease 2 g.d - d'Hd equals
// g.d + lambda sum H(j,j) d(j)^2, a sum of terms that do not cancel.
// diagonal, g and d have m entries.
double PredictedDecrease(const double* diagonal, const double* g, const double* d, int m,
                         double lambda);

class GainRatioRule {
 public:
  // The factor of the first call, as MRQMIN starts a fit.
  explicit GainRatioRule(double start) : lambda_(start) {}

  double lambda() const { return lambda_; }

  void Accepted(double rho);
  void Rejected();

 private:
  double lambda_;
  double nu_ = 2.0;
};

}  // namespace tarnex::api

#endif  // TARNEX_API_GAIN_RATIO_RULE_H_
