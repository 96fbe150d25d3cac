// FitSession: one whole fit on an engine of its own, read as named steps.
//
// Run() initialises (MRQMIN's starting call, which also makes the first step;
// with bounds, a pass at the start instead), iterates, closes (MRQMIN's
// covariance call) and, for a formula fit with exact or Richardson derivatives
// or a point model with a gradient of its own, polishes;
// then it assembles the result. Each iteration takes one step, of MRQMIN (the
// legacy driver, which leaves the damping factor as MRQMIN returns it:
// damping_rule.h) or of the default driver (its own steps on the core's point
// pass, the factor set from the gain ratio: default_driver.h), and hands it to
// the handler of an accepted step, of a rejected one, or of a trial point where
// the model failed. The stop predicates are Settled(), DampingRanAway() and
// IterationLimitReached().
//
// The convergence rule. After every accepted step (and after the initialising
// call) the fit asks how much a full Gauss-Newton step from the best point could
// still gain: gain = gt H^-1 g, with the curvature H and gradient g that the engine
// keeps for that point. When the gain is below tolerance x chi-square (plus a floor
// at the rounding level of the data) the fit has settled and stops at once, before
// the damping factor climbs through a run of rejected steps. Where the engine is
// still far from the minimum, as in a long curved valley where the damping factor
// goes up and down for many calls, the gain stays large and the fit goes on.
//
// With bounds, the gain is that of the parameters free to move (those not held
// at a bound by a gradient pointing outward). A runaway of the damping factor
// where the gain left is already at the level of rounding counts as
// convergence, with a note. A chi-square, parameter or error
// that is not finite ends the fit as kNonFinite, never as convergence.
//
// A model error at a trial point (the engine returns the code, leaving p, H, g and
// the previous chi-square as they were) counts as a rejected step: chi-square is
// restored, the damping factor raised as for a rejection, and the fit goes on. A
// failure at the starting point, or one that lasts until the damping factor runs
// away, ends it.
//
// The model is any the core's MRQMIN takes: a numbered model with its formula,
// or a point model (an expression, a callable) through its adapter. A formula
// with exact derivatives is fitted by the default driver as the point model of
// its translated program (the library's values, exactly differentiated); the
// legacy driver keeps model 8, and only its polish and covariance take the
// exact model.
//
// Kept between the steps of one fit: the engine (a fresh library state), p, the
// curvature and covariance arrays MRQMIN works on, the damping factor and the
// default driver's state, the best chi-square and the counts; nothing outlives
// the session.
#ifndef TARNEX_API_FIT_SESSION_H_
#define TARNEX_API_FIT_SESSION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/fit_data.h"
#include "api/model_adapters.h"
#include "api/default_driver.h"
#include "api/result_assembly.h"
#include "api/small_matrix.h"
#include "tarnex/fit.h"

namespace tarnex::api {

class FitSession {
 public:
  FitSession(const FitProblem& problem, const FitOptions& options);

  void Run(FitResult& result);

 private:
  // What one call of MRQMIN did.
  struct Step {
    int16_t code;   // MRQMIN's code; a rejectable one means the trial point failed
    bool accepted;  // MRQMIN accepted the step (meaningful when code is 0)
  };

  // The steps.
  void SetBounds(const std::vector<Bound>& bounds);
  bool Initialise();
  std::string SingularCauses(int16_t code);
  enum class ZeroCurvature { kUnused, kWeights, kUnderflow, kCount };
  ZeroCurvature WhyZeroCurvature(int k);
  std::string SingularCurvature(int16_t code) const;
  bool StartWithinBounds();
  bool HandleFailedFirstCall();
  void Iterate();
  Step TakeStep();
  void AfterFirstCall();
  bool HandleStep(const Step& step);
  bool HandleAcceptedStep();
  bool HandleRejectedStep();
  bool HandleFailedTrial(int16_t code);
  void Close();
  bool WantsPolish() const;
  void Polish();

  // The stop predicates.
  double Gain() const;
  bool WithinBounds(const ParameterVector& p) const;
  bool AtABound() const;
  bool Settled() const;
  bool DampingRanAway() const;
  bool GainAtRoundingLevel() const;
  bool Finite() const;
  bool FiniteErrors() const;
  bool IterationLimitReached() const;

  int16_t CallMrqmin();
  void Observe(double damping, bool accepted, int16_t code) const;
  void Stop(Termination termination, int16_t code, std::string message);
  double RoundingFloor();  // also sets weighted_squares_
  double ChiSquareRounding() const;
  bool StepsOnExactDerivatives() const;
  std::string NonFiniteDerivative();
  bool ForwardDifferences() const;
  std::string FailureText() const;
  Engine& PolishEngine();
  SessionOutcome Outcome() const;

  const FitProblem& problem_;
  const FitOptions& options_;
  std::unique_ptr<ModelAdapter> adapter_;  // an expression's or callable's, else null
  const bool legacy_;  // the legacy driver
  // A formula's exact model, when its derivatives are exact and it has one: the
  // default driver's steps run on it, the polish and covariance of either driver.
  ExactFormula exact_formula_;
  std::optional<Engine> polish_engine_;  // on the exact model, for the legacy driver
  DefaultDriver driver_;
  Engine engine_;
  std::vector<double> unit_sigmas_;
  FitData data_;
  ParameterVector p_;
  SquareMatrix covariance_{};
  SquareMatrix curvature_{};
  double chi_square_ = 0.0;       // MRQMIN's chi-square argument
  double best_chi_square_ = 0.0;  // at the best point so far
  double lambda_ = -1.0;          // the damping factor
  double floor_ = 0.0;            // gains below it are rounding noise
  double weighted_squares_ = 0.0;  // sum of (y / sigma)^2
  double tolerance_ = 0.0;        // of the convergence rule
  bool has_covariance_ = false;
  Derivatives derivatives_ = Derivatives::kLibrary;
  bool polished_ = false;
  // The default driver's pass failed for sums that are not finite (a built-in
  // model's derivative), not for a code of the model's: the latest one, and
  // the one the fit ended on.
  bool last_failure_not_finite_ = false;
  bool not_finite_failure_ = false;
  Termination termination_ = Termination::kConverged;
  int16_t error_code_ = 0;
  int16_t last_model_code_ = 0;  // of the latest failed trial since the last accepted step
  std::string message_;
  std::vector<std::string> notes_;
  int iterations_ = 0;
  int model_errors_ = 0;
  bool p_moved_ = false;  // the latest call of MRQMIN moved p: it accepted its step
};

}  // namespace tarnex::api

#endif  // TARNEX_API_FIT_SESSION_H_
