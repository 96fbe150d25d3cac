// The default driver: damped steps of its own on the core's point pass.
//
// Each call takes one step: the curvature H and gradient g that the engine keeps
// for the best point, damped as H + lambda D with D(j) the largest H(j,j) seen so
// far in the fit (Moré's scaling: a derivative column that fades on the way does
// not let its parameter run off), solved by LMSOLV for the step d, and tried by
// one pass of LMCURV at p + d, which sums chi-square, curvature and gradient
// there. A strictly lower chi-square accepts the trial point and its sums.
// lambda comes from the gain ratio of the step before (gain_ratio_rule.h):
// actual decrease over g.d + lambda sum D(j) d(j)^2, the decrease of the damped
// model. The covariance is the closing call of MRQMIN on the same curvature.
//
// Kept between the calls of one fit: the rule (lambda, nu), the scaling D and
// the working arrays of the step.
#ifndef TARNEX_API_DEFAULT_DRIVER_H_
#define TARNEX_API_DEFAULT_DRIVER_H_

#include <cstdint>

#include "api/engine.h"
#include "api/fit_data.h"
#include "api/gain_ratio_rule.h"
#include "api/small_matrix.h"

namespace tarnex::api {

// What one call did.
struct DrivenCall {
  int16_t code = 0;       // of LMSOLV or LMCURV; a rejectable one: the trial point failed
  bool accepted = false;  // the trial point became the best point
  double damping = 0.0;   // the factor the step was damped with
};

class DefaultDriver {
 public:
  // first_damping: the factor of MRQMIN's starting call, which makes the first step.
  explicit DefaultDriver(double first_damping) : rule_(first_damping) {}

  // After MRQMIN's starting call, which took the first step: its ratio is not
  // known, so an accepted one counts as well predicted.
  void RateFirstCall(bool accepted);

  // One step from the best point p, with chi-square, curvature and the engine's
  // gradient at p; on acceptance all four are those of the trial point.
  DrivenCall Step(Engine& engine, const FitData& data, ParameterVector& p,
                  SquareMatrix& curvature, double& chi_square);

  double lambda() const { return rule_.lambda(); }

 private:
  void Rescale(const SquareMatrix& curvature, int m);
  void Accept(Engine& engine, const FitData& data, ParameterVector& p, SquareMatrix& curvature);

  GainRatioRule rule_;
  SmallVector scale_{};  // D(1..m) at [j - 1], selection-list order
  SquareMatrix damped_{};
  SmallVector step_{};
  ParameterVector trial_;
  SquareMatrix trial_curvature_{};
  SmallVector trial_gradient_{};
};

}  // namespace tarnex::api

#endif  // TARNEX_API_DEFAULT_DRIVER_H_
