// The default driver: trust-region steps of its own on the core's point pass.
//
// Each call takes one step: the curvature H and gradient g that the engine keeps
// for the best point, damped as H + lambda D with D(j) the largest H(j,j) seen so
// far in the fit (Moré's scaling: a derivative column that fades on the way does
// not let its parameter run off), solved by LMSOLV for the step d, and tried by
// one pass of LMCURV at p + d, which sums chi-square, curvature and gradient
// there. A strictly lower chi-square accepts the trial point and its sums.
// lambda is not carried from call to call: it is solved (a few LMSOLVs of the
// same matrix) for a step whose scaled length |D^1/2 d| is the trust radius,
// and the radius follows the gain ratio of the steps (gain_ratio_rule.h):
// actual decrease over 2 g.d - d'Hd, the decrease of the quadratic model. The
// first radius is the scaled length of the start. The covariance is
// the closing call of MRQMIN on the same curvature.
//
// A step rejected right after an accepted one grew the radius overshot where
// the model had just held well: along a long curved valley, as the quadratic
// model at p runs straight on. It is corrected on the next call, as the trial
// pass at p + d summed curvature and gradient there: the step c that those
// sums give (damped lightly, kCorrectionDamping) is added, and p + d + c is
// tried, in the one call that a shorter step from p would cost. Over the NIST
// problems of the tests nearly a fifth fewer calls (Misra1a from its first
// start 10 instead of 26); correcting every rejected step saved a quarter
// there, but led a few more fits of Gaussian peaks from rough starts into
// other minima. A rejected correction is followed by the shorter step. Not
// with bounds.
//
// Bounds: a parameter at a bound whose gradient points outward is held there
// for the step (the damped system is solved for the others), and the trial
// point is projected onto the bounds, and the projected step is the one rated.
//
// Kept between the calls of one fit: the radius, the last lambda (where the
// next solve starts), the scaling D, the Gauss-Newton step from the best point
// (a step after a rejected one starts from the same point) and the working
// arrays of the step.
#ifndef TARNEX_API_DEFAULT_DRIVER_H_
#define TARNEX_API_DEFAULT_DRIVER_H_

#include <array>
#include <cstdint>

#include "api/engine.h"
#include "api/fit_data.h"
#include "api/gain_ratio_rule.h"
#include "api/small_matrix.h"

namespace tarnex::api {

// The fitted parameters free to move from p, as positions 0..m-1 of the
// selection list: all of them without bounds.
struct FreeSet {
  std::array<int, kMaxParameters> at{};
  int count = 0;
  int fitted = 0;  // m, the count of the selection the set is drawn from
};
FreeSet FreeParameters(const FitData& data, const ParameterVector& p, const double* gradient);

// What a full Gauss-Newton step over the free parameters could still gain.
double FreeGain(const FitData& data, const ParameterVector& p, const SquareMatrix& curvature,
                const double* gradient);

// The diagonal of the curvature and the gradient of the fitted parameters
// (m of them) are finite: a step can be solved from them.
bool FiniteSums(const SquareMatrix& curvature, const double* gradient, int m);

// The damping of a correction's solve, relative to the scaling D.
inline constexpr double kCorrectionDamping = 1e-3;

// What one call did.
struct DrivenCall {
  int16_t code = 0;       // of LMSOLV or LMCURV; a rejectable one: the trial point failed
  bool accepted = false;  // the trial point became the best point
  double damping = 0.0;   // the factor the step was damped with
};

class DefaultDriver {
 public:
  // first_damping: the factor of MRQMIN's starting call, which makes the first step.
  explicit DefaultDriver(double first_damping) : lambda_(first_damping) {}

  // Sums chi-square, curvature and the engine's gradient at p: a fit with
  // bounds starts with this pass, since MRQMIN's starting call takes a step
  // that it cannot project. Returns LMCURV's code, or a model's failure where
  // chi-square is finite and the other sums are not.
  int16_t Start(Engine& engine, const FitData& data, ParameterVector& p, SquareMatrix& curvature,
                double& chi_square);

  // One step from the best point p, with chi-square, curvature and the engine's
  // gradient at p; on acceptance all four are those of the trial point.
  DrivenCall Step(Engine& engine, const FitData& data, ParameterVector& p, SquareMatrix& curvature,
                  double& chi_square);

  // The damping factor of the last step (0 for a Gauss-Newton one).
  double lambda() const { return lambda_; }

  // The radius has shrunk below what can still move the parameters.
  bool RanAway(const FitData& data, const ParameterVector& p) const;

  // The latest pass (Start's or a trial's) failed because its sums were not
  // finite, not for a code of the model's.
  bool sums_not_finite() const { return sums_not_finite_; }

 private:
  int16_t Checked(int16_t code, const SquareMatrix& curvature, const double* gradient,
                  double chi_square, int m);
  void Rescale(const SquareMatrix& curvature, int m);
  double ScaledNorm(const FitData& data, const ParameterVector& p) const;
  int16_t SolveWithinRadius(const Engine& engine, const FitData& data, const ParameterVector& p,
                            const SquareMatrix& curvature, double& lambda);
  void SolveGaussNewton(const Engine& engine, const FitData& data,
                        const SquareMatrix& curvature);
  int16_t Solve(const Engine& engine, const SquareMatrix& curvature, double lambda);
  int16_t Solve(const SquareMatrix& curvature, const double* gradient, double lambda);
  bool PrepareCorrection(const Engine& engine, const FitData& data, const ParameterVector& p);
  DrivenCall TryCorrection(Engine& engine, const FitData& data, ParameterVector& p,
                           SquareMatrix& curvature, double& chi_square);
  double ScaledLength(int m) const;  // of step_
  double LengthSlope() const;
  int16_t Evaluate(Engine& engine, const FitData& data, const ParameterVector& p,
                   double& trial_chi_square, bool& projected);
  bool Project(const FitData& data);  // true when it moved the trial point
  bool RateAndAccept(Engine& engine, const FitData& data, ParameterVector& p,
                     SquareMatrix& curvature, double& chi_square, double trial_chi_square,
                     double length);
  void Accept(Engine& engine, const FitData& data, ParameterVector& p, SquareMatrix& curvature);

  TrustRadiusRule rule_;
  bool started_ = false;     // the first step set the radius
  double lambda_;
  double last_lambda_ = 0.0;  // where the next solve for lambda starts
  FreeSet free_{};            // of the step being taken
  SmallVector scale_{};  // D(1..m) at [j - 1], selection-list order
  SquareMatrix damped_{};
  SmallVector rhs_{};
  SmallVector step_{};
  struct GaussNewtonStep {
    bool known = false;
    int16_t code = 0;     // of LMSOLV
    double length = 0.0;  // |D^1/2 d|
    double slope = 0.0;   // LengthSlope() at lambda 0
    SmallVector step{};
  };
  GaussNewtonStep gauss_newton_;  // from the best point
  struct Correction {
    bool pending = false;  // the last step was rejected: the next call corrects it
    SmallVector step{};    // the rejected step
    double length = 0.0;   // its scaled length
    SquareMatrix curvature{};  // the sums at its trial point
    SmallVector gradient{};
  };
  Correction correction_;
  bool grew_ = false;  // the last accepted step grew the radius
  bool sums_not_finite_ = false;
  ParameterVector trial_;
  SquareMatrix trial_curvature_{};
  SmallVector trial_gradient_{};
};

}  // namespace tarnex::api

#endif  // TARNEX_API_DEFAULT_DRIVER_H_
