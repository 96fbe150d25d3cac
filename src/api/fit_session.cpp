// FitSession: the loop of one fit over the core's routines (MRQMIN, or the
// default driver's steps), its stop predicates and the handling of each step.
// Keeps, for the length of one fit, what the header lists: the engine, p,
// MRQMIN's arrays, the damping factor, the best chi-square and the counts.
#include "api/fit_session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "api/accurate_covariance.h"
#include "api/damping_rule.h"
#include "api/formula_preparation.h"
#include "fit/mrqmin.h"
#include "ground/codes.h"
#include "ground/matrix.h"
#include "library/library_state.h"
#include "text/case.h"

namespace tarnex::api {
namespace {

// Forward differences settle no better than this (relative gain).
constexpr double kForwardDifferenceTolerance = 1e-10;
// Gains below this fraction of sum w y^2 are rounding noise.
constexpr double kRoundingFloor = 1e-28;
// MRQMIN's damping argument: negative to initialise, zero for the closing call.
constexpr double kInitialisingCall = -1.0;
constexpr double kClosingCall = 0.0;
// The damping factor of the first step, which MRQMIN sets as it starts a fit.
constexpr double kFirstDamping = 0.001f;
// A runaway leaves a gain at the rounding level when it is below this many
// units of rounding per point of chi-square (the gain is solved from sums that
// carry their own rounding, amplified by the curvature's condition).
constexpr double kRoundingPerPoint = 64.0 * std::numeric_limits<double>::epsilon();
constexpr int16_t kLd = kLeadingDimension;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Central differences of a callable without a gradient settle no better than this.
constexpr double kRichardsonTolerance = 1e-12;

Engine MakeEngine(const FitProblem& problem, ModelAdapter* adapter) {
  if (adapter != nullptr) return Engine(adapter->point_model());
  return Engine(static_cast<int16_t>(problem.model), MakeFormulaText(problem.formula));
}

// The exact model of a formula fit whose derivatives are to be exact.
ExactFormula MakeExact(const FitProblem& problem, const FitOptions& options) {
  if (problem.expression || problem.callable || problem.model != Model::kFormula ||
      options.derivatives != Derivatives::kExact) {
    return {};
  }
  return MakeExactFormula(
      KeptPreparation(problem.formula, static_cast<int16_t>(problem.start.size())), problem.x);
}

bool DifferencedCallable(const FitProblem& problem) {
  return !problem.expression && problem.callable && !problem.callable->value_and_gradient;
}

std::string FormatNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

// The sums of groups (exp, power: pairs; gauss, lorentz: triples), whose last
// group may reach p(n), the offset.
bool IsGroupSum(Model model) {
  return model == Model::kExponential || model == Model::kPowerLaw ||
         model == Model::kGaussian || model == Model::kLorentzian;
}

}  // namespace

FitSession::FitSession(const FitProblem& problem, const FitOptions& options)
    : problem_(problem),
      options_(options),
      adapter_(MakeModelAdapter(problem)),
      legacy_(options.driver == Driver::kLegacy),
      exact_formula_(MakeExact(problem, options)),
      driver_(kFirstDamping),
      // The legacy driver's steps stay the library's own, on model 8.
      engine_(MakeEngine(problem, adapter_ ? adapter_.get()
                                  : legacy_ ? nullptr
                                            : exact_formula_.adapter.get())) {
  if (!adapter_ && problem.model == Model::kFormula) CASE(engine_.formula().data());
  if (legacy_ && exact_formula_.adapter) {
    polish_engine_.emplace(exact_formula_.adapter->point_model());
  }
  if (problem.sigma.empty()) unit_sigmas_.assign(problem.x.size(), 1.0);
  data_.x = problem.x.data();
  data_.y = problem.y.data();
  data_.sigma = problem.sigma.empty() ? unit_sigmas_.data() : problem.sigma.data();
  data_.points = static_cast<int16_t>(problem.x.size());
  data_.n = static_cast<int16_t>(problem.start.size());
  std::vector<bool> fixed(static_cast<std::size_t>(data_.n) + 1, false);
  for (const int k : problem.fixed) fixed[static_cast<std::size_t>(k)] = true;
  for (int k = 1; k <= data_.n; ++k) {
    p_[k] = problem.start[static_cast<std::size_t>(k - 1)];
    if (!fixed[static_cast<std::size_t>(k)]) {
      data_.selection[static_cast<std::size_t>(data_.m++)] = static_cast<int16_t>(k);
    }
  }
  SetBounds(problem.bounds);
  // The kernels then take the last group's last parameter as the offset too,
  // with the offset's derivative; it keeps the group's name.
  if (!problem.expression && !problem.callable && IsGroupSum(problem.model)) {
    const std::string last = ParameterNames(problem).back();
    if (last != "offset") {
      notes_.push_back("the last parameter, " + last +
                       ", is also the offset, and the model's derivative in it is the "
                       "offset's alone: give one value more for an offset of its own");
    }
  }
  floor_ = RoundingFloor();
  tolerance_ = options.tolerance;
  if (adapter_) {
    derivatives_ = DifferencedCallable(problem) ? Derivatives::kRichardson : Derivatives::kExact;
    if (DifferencedCallable(problem)) {
      tolerance_ = std::max(options.tolerance, kRichardsonTolerance);
      notes_.push_back("the model has no gradient: the fit differentiates it by "
                       "Richardson-extrapolated central differences");
    }
  } else if (problem.model == Model::kFormula) {
    if (ForwardDifferences()) tolerance_ = std::max(options.tolerance, kForwardDifferenceTolerance);
    if (engine_.HasPointModel()) derivatives_ = Derivatives::kExact;
    if (options.derivatives == Derivatives::kExact && !exact_formula_.adapter) {
      notes_.push_back("the formula has no exact derivatives (" + exact_formula_.why +
                       "): Richardson-extrapolated central differences instead");
    }
  }
}

void FitSession::SetBounds(const std::vector<Bound>& bounds) {
  data_.lower.fill(-std::numeric_limits<double>::infinity());
  data_.upper.fill(std::numeric_limits<double>::infinity());
  data_.bounded = !bounds.empty();
  for (const Bound& bound : bounds) {
    data_.lower[static_cast<std::size_t>(bound.parameter - 1)] = bound.lower;
    data_.upper[static_cast<std::size_t>(bound.parameter - 1)] = bound.upper;
  }
}

double FitSession::RoundingFloor() {
  weighted_squares_ = 0.0;
  for (int16_t i = 0; i < data_.points; ++i) {
    weighted_squares_ += data_.y[i] * data_.y[i] / (data_.sigma[i] * data_.sigma[i]);
  }
  return kRoundingFloor * weighted_squares_;
}

// How far chi-square's own rounding reaches at the best point: each residual
// y - f carries the rounding of f, some units of |y|, so chi-square carries
// up to 2 sum w |y - f| |y| of them, at most 2 (chi-square sum w y^2)^1/2; and
// no less than the rounding of its sum. Residuals small beside the data
// (NIST Lanczos3: 1e-4 of y) make the first the larger by far.
double FitSession::ChiSquareRounding() const {
  return kRoundingPerPoint * std::max(data_.points * best_chi_square_,
                                      std::sqrt(best_chi_square_ * weighted_squares_));
}

void FitSession::Run(FitResult& result) {
  if (Initialise()) {
    Iterate();
    Close();
    if (WantsPolish()) Polish();
    if (termination_ == Termination::kConverged && !FiniteErrors()) {
      Stop(Termination::kNonFinite, 0, "a standard error is not finite");
    }
  }
  AssembleResult(Outcome(), data_, problem_, options_, result);
}

int16_t FitSession::CallMrqmin() {
  const double damping = lambda_;
  const ParameterVector before = p_;
  int16_t error = 0;
  const models::FitModel model = engine_.fit_model();
  MRQMIN(engine_.state().fit, model, data_.x, data_.y, data_.sigma, covariance_.data(),
         &data_.points, p_.data(), &data_.n, data_.selection.data(), &data_.m,
         curvature_.data(), &kLd, &chi_square_, &lambda_, &error);
  p_moved_ = false;
  for (int k = 1; k <= data_.n; ++k) p_moved_ |= p_[k] != before[k];
  if (damping != kClosingCall && options_.observer) Observe(damping, p_moved_, error);
  return error;
}

// Hands the call just made to the observer. A call of MRQMIN accepted its step
// exactly when it moved p: it keeps a trial point only for a strictly lower
// chi-square.
void FitSession::Observe(double damping, bool accepted, int16_t code) const {
  CallRecord record;
  record.call = iterations_ + 1;
  record.damping = damping;
  record.damping_after = lambda_;
  record.chi_square = chi_square_;
  record.code = code;
  record.accepted = accepted;
  options_.observer(record);
}

void FitSession::Stop(Termination termination, int16_t code, std::string message) {
  termination_ = termination;
  error_code_ = code;
  message_ = std::move(message);
}

// The initialising call, which also makes the first iteration.
bool FitSession::Initialise() {
  if (data_.bounded) return StartWithinBounds();
  lambda_ = kInitialisingCall;
  const int16_t code = CallMrqmin();
  iterations_ = 1;
  if (code == 0) {
    best_chi_square_ = chi_square_;
    if (!legacy_ && std::isfinite(best_chi_square_) &&
        !FiniteSums(curvature_, engine_.state().fit.gradient.data(), data_.m)) {
      // The default driver can solve no step from them (the legacy loop goes
      // on as a host's would).
      not_finite_failure_ = true;
      Stop(Termination::kModelError, static_cast<int16_t>(ErrorCode::kBadModel),
           NonFiniteDerivative());
      return false;
    }
    AfterFirstCall();
    return true;
  }
  best_chi_square_ = kNaN;  // no chi-square belongs to a start that fails
  if (!IsStepRejectable(code)) {
    Stop(Termination::kModelError, code, "at the starting values" + SingularCauses(code));
    return false;
  }
  return HandleFailedFirstCall();
}

// After a singular damped matrix at the start: why the curvature that the
// starting call summed is singular. A zero diagonal in a fitted parameter is
// said by its cause: the model does not change with it at any point (a start
// value more than a formula uses, a product with 0); the weights 1/sigma^2 are
// too small for the terms w d^2 (0 for sigmas whose squares overflow, above
// about 1.3e154); or its derivatives are too small for their squares (below
// about 1.5e-162). Without a zero diagonal, the pairs that SingularCurvature
// names; nothing where there are none.
std::string FitSession::SingularCauses(int16_t code) {
  if (code != static_cast<int16_t>(ErrorCode::kSingular)) return "";
  const std::vector<std::string> names = ParameterNames(problem_);
  bool weightless = true;
  for (int16_t i = 0; i < data_.points; ++i) {
    weightless = weightless && 1.0 / (data_.sigma[i] * data_.sigma[i]) == 0.0;
  }
  std::array<std::string, static_cast<std::size_t>(ZeroCurvature::kCount)> lists;
  for (int j = 1; j <= data_.m; ++j) {
    if (At(curvature_.data(), j, j) != 0.0) continue;
    const int k = data_.Selected(j - 1);
    const ZeroCurvature why = weightless ? ZeroCurvature::kWeights : WhyZeroCurvature(k);
    std::string& list = lists[static_cast<std::size_t>(why)];
    list += (list.empty() ? "" : ", ") + ParameterLabel(names, k);
  }
  const auto listed = [&](ZeroCurvature why) -> const std::string& {
    return lists[static_cast<std::size_t>(why)];
  };
  std::string text;
  if (!listed(ZeroCurvature::kUnused).empty()) {
    text += "; the model does not change with " + listed(ZeroCurvature::kUnused) +
            " at any point";
  }
  if (!listed(ZeroCurvature::kWeights).empty()) {
    text += "; the weights 1/sigma^2 are too small (0 for sigmas above about 1.3e154) for "
            "the curvature in " + listed(ZeroCurvature::kWeights) + ": rescale y and the sigmas";
  }
  if (!listed(ZeroCurvature::kUnderflow).empty()) {
    text += "; the curvature in " + listed(ZeroCurvature::kUnderflow) +
            " underflows to 0, its derivatives being too small for their squares (below about "
            "1.5e-162): rescale the data or the parameter";
  }
  if (!text.empty()) return text;
  const std::string dependent = SingularCurvature(code);
  return dependent.empty() ? "" : "; " + dependent;
}

// Why the curvature's diagonal in p(k) at the best point is 0, where some
// weight is not. The terms are (d w) d: a derivative d whose square is not 0
// leaves the weights to blame. A formula through FUNCS gives no derivatives
// here, so that only weights that are all 0 (decided before) can be told apart
// from a model that does not change.
FitSession::ZeroCurvature FitSession::WhyZeroCurvature(int k) {
  if (!engine_.HasPointModel() && problem_.model == Model::kFormula) {
    return ZeroCurvature::kUnused;
  }
  ParameterVector p = p_;
  bool changes = false;
  for (int16_t i = 0; i < data_.points; ++i) {
    double value = 0.0;
    if (engine_.Value(i, data_.x[i], p, data_.n, &value) != 0) continue;
    const double derivative = engine_.derivatives()[k - 1];
    if (derivative == 0.0 || !std::isfinite(derivative)) continue;
    changes = true;
    if (derivative * derivative != 0.0) return ZeroCurvature::kWeights;
  }
  return changes ? ZeroCurvature::kUnderflow : ZeroCurvature::kUnused;
}

// After a singular damped matrix: the pairs of fitted parameters whose
// derivative columns the curvature at the best point holds for parallel to
// working precision (1 - r^2 of the pair, r = H(j,k) / (H(j,j) H(k,k))^1/2,
// below kDependent), such as a line's slope and intercept with x far from 0;
// nothing where there are none.
std::string FitSession::SingularCurvature(int16_t code) const {
  if (code != static_cast<int16_t>(ErrorCode::kSingular)) return "";
  constexpr double kDependent = 1e-12;
  const std::vector<std::string> names = ParameterNames(problem_);
  std::string pairs;
  for (int j = 1; j <= data_.m; ++j) {
    for (int k = j + 1; k <= data_.m; ++k) {
      const double hjj = At(curvature_.data(), j, j);
      const double hkk = At(curvature_.data(), k, k);
      const double hjk = At(curvature_.data(), j, k);
      if (!(hjj > 0.0 && hkk > 0.0) || !(1.0 - hjk / hjj * (hjk / hkk) <= kDependent)) continue;
      pairs += (pairs.empty() ? "" : ", ") + ParameterLabel(names, data_.Selected(j - 1)) +
               " and " + ParameterLabel(names, data_.Selected(k - 1));
    }
  }
  if (pairs.empty()) return "";
  return "the fit cannot tell " + pairs +
         " apart (their derivatives are parallel to working precision): fix one or "
         "reparametrise (a line or polynomial far from x = 0: measure x from a point within "
         "the data)";
}

// A fit with bounds starts with a pass at the start, which takes no step; the
// selection list is completed as MRQMIN's starting call would (the parameters
// not fitted, in ascending order), for its closing call.
bool FitSession::StartWithinBounds() {
  int next = data_.m;
  std::vector<bool> fitted(static_cast<std::size_t>(data_.n) + 1, false);
  for (int j = 0; j < data_.m; ++j) fitted[static_cast<std::size_t>(data_.Selected(j))] = true;
  for (int k = 1; k <= data_.n; ++k) {
    if (!fitted[static_cast<std::size_t>(k)]) {
      data_.selection[static_cast<std::size_t>(next++)] = static_cast<int16_t>(k);
    }
  }
  const int16_t code = driver_.Start(engine_, data_, p_, curvature_, chi_square_);
  lambda_ = driver_.lambda();
  if (options_.observer) Observe(kInitialisingCall, false, code);
  iterations_ = 1;
  if (code == 0) {
    best_chi_square_ = chi_square_;
    return true;
  }
  best_chi_square_ = kNaN;
  if (!IsStepRejectable(code)) {
    Stop(Termination::kModelError, code, "at the starting values");
    return false;
  }
  if (!HandleFailedFirstCall()) return false;  // names the point where the start fails
  if (driver_.sums_not_finite()) {
    not_finite_failure_ = true;
    Stop(Termination::kModelError, code, NonFiniteDerivative());
    return false;
  }
  Stop(Termination::kModelError, code, "at the starting values");  // in a derivative
  return false;
}

// Where the sums at the best point are not finite: the first point and
// fitted parameter whose derivative is not, as the report names them.
std::string FitSession::NonFiniteDerivative() {
  const std::string where = p_moved_ ? "the model fails at the parameters of the first step"
                                     : "the model fails at the starting values";
  const std::vector<std::string> names = ParameterNames(problem_);
  ParameterVector p = p_;
  for (int16_t i = 0; i < data_.points; ++i) {
    double value = 0.0;
    if (engine_.Value(i, data_.x[i], p, data_.n, &value) != 0) continue;
    for (int j = 0; j < data_.m; ++j) {
      const int k = data_.Selected(j);
      if (std::isfinite(engine_.derivatives()[k - 1])) continue;
      return where + ", at point " + std::to_string(i + 1) + " (x = " +
             FormatNumber(data_.x[i]) + "): the derivative in " + ParameterLabel(names, k) +
             " is not finite";
    }
  }
  return where + ": a derivative is not finite";
}

// The model failed at the starting point or at the first trial point. If the
// start holds everywhere, the first trial step counts as rejected.
bool FitSession::HandleFailedFirstCall() {
  ParameterVector start = p_;
  for (int16_t i = 0; i < data_.points; ++i) {
    double value = 0.0;
    const int16_t at_start = engine_.Value(i, data_.x[i], start, data_.n, &value);
    if (at_start != 0) {
      Stop(Termination::kModelError, at_start,
           "the model fails at the starting values, at point " + std::to_string(i + 1) +
               " (x = " + FormatNumber(data_.x[i]) + ")" +
               FailureText());
      return false;
    }
  }
  best_chi_square_ = chi_square_ = ChiSquare(engine_, data_, start).value_or(kNaN);
  lambda_ = damping::AfterFailedTrial(lambda_);
  AfterFirstCall();
  ++model_errors_;
  return true;
}

// The default driver takes the steps after MRQMIN's first one, whose outcome
// it does not need: its first radius comes from the start.
void FitSession::AfterFirstCall() {
  if (legacy_) return;
  lambda_ = driver_.lambda();
}

void FitSession::Iterate() {
  if (!Finite()) {
    Stop(Termination::kNonFinite, 0, "at the starting values");
    return;
  }
  if (Settled()) {
    Stop(Termination::kConverged, 0, "");
    return;
  }
  while (!IterationLimitReached()) {
    if (HandleStep(TakeStep())) return;
  }
  Stop(Termination::kIterationLimit, 0, "");
}

FitSession::Step FitSession::TakeStep() {
  if (legacy_) {
    const double before = lambda_;
    const int16_t code = CallMrqmin();
    ++iterations_;
    return Step{code, damping::StepAccepted(before, lambda_)};
  }
  const DrivenCall call = driver_.Step(engine_, data_, p_, curvature_, chi_square_);
  lambda_ = driver_.lambda();
  if (call.code != 0) last_failure_not_finite_ = driver_.sums_not_finite();
  if (options_.observer) Observe(call.damping, call.accepted, call.code);
  ++iterations_;
  return Step{call.code, call.accepted};
}

// True when the fit stops.
bool FitSession::HandleStep(const Step& step) {
  if (step.code == 0) return step.accepted ? HandleAcceptedStep() : HandleRejectedStep();
  if (IsStepRejectable(step.code)) return HandleFailedTrial(step.code);
  // no other trial point cures it
  Stop(Termination::kModelError, step.code, SingularCurvature(step.code));
  return true;
}

bool FitSession::HandleAcceptedStep() {
  best_chi_square_ = chi_square_;
  last_model_code_ = 0;
  if (!Finite()) {
    Stop(Termination::kNonFinite, 0, "");
    return true;
  }
  if (!Settled()) return false;
  Stop(Termination::kConverged, 0, "");
  return true;
}

// A runaway with trial points that failed since the last accepted step ends
// the fit as the model's failure; one where the gain left is at the level of
// rounding is convergence.
bool FitSession::HandleRejectedStep() {
  if (!DampingRanAway()) return false;
  if (last_model_code_ != 0) {
    not_finite_failure_ = last_failure_not_finite_;
    Stop(Termination::kModelError, last_model_code_,
         "the model fails at every trial point near the best parameters");
    return true;
  }
  if (GainAtRoundingLevel()) {
    Stop(Termination::kConverged, 0, "");
    notes_.push_back("the damping factor ran away with the gain left at the level of rounding");
    return true;
  }
  Stop(Termination::kDampingRunaway, 0, "");
  return true;
}

// The trial point failed; the engine kept the best point. Reject the step.
bool FitSession::HandleFailedTrial(int16_t code) {
  chi_square_ = best_chi_square_;
  if (legacy_) lambda_ = damping::AfterFailedTrial(lambda_);
  ++model_errors_;
  last_model_code_ = code;
  if (!DampingRanAway()) return false;
  not_finite_failure_ = !legacy_ && last_failure_not_finite_;
  Stop(Termination::kModelError, code,
       "the model fails at every trial point near the best parameters");
  return true;
}

// What a full step over the parameters free to move could still gain.
double FitSession::Gain() const {
  const double* gradient = engine_.state().fit.gradient.data();
  if (data_.bounded) return FreeGain(data_, p_, curvature_, gradient);
  return GaussNewtonGain(curvature_.data(), data_.m, gradient);
}

bool FitSession::Settled() const {
  return Gain() <= tolerance_ * best_chi_square_ + floor_;
}

bool FitSession::DampingRanAway() const {
  return damping::RanAway(lambda_) || (!legacy_ && driver_.RanAway(data_, p_));
}

// What a full step could still gain is no more than chi-square's own rounding
// (or, for a formula fit, what forward differences can resolve).
bool FitSession::GainAtRoundingLevel() const {
  const double gain = Gain();
  const double level = std::max(kRoundingPerPoint * data_.points,
                                ForwardDifferences() ? kForwardDifferenceTolerance : 0.0);
  return gain <= level * best_chi_square_ + floor_;
}

bool FitSession::Finite() const {
  if (!std::isfinite(best_chi_square_)) return false;
  for (int k = 1; k <= data_.n; ++k) {
    if (!std::isfinite(p_[k])) return false;
  }
  return true;
}

// The variances of the fitted parameters are finite and not negative.
bool FitSession::FiniteErrors() const {
  if (!has_covariance_) return true;
  for (int j = 0; j < data_.m; ++j) {
    const int k = data_.Selected(j);
    const double variance = At(covariance_.data(), k, k);
    if (!std::isfinite(variance) || variance < 0.0) return false;
  }
  return true;
}

bool FitSession::IterationLimitReached() const {
  return iterations_ >= options_.max_iterations;
}

// The closing call: the covariance in natural parameter order.
void FitSession::Close() {
  const double saved_lambda = lambda_;
  lambda_ = kClosingCall;
  const int16_t code = CallMrqmin();
  lambda_ = saved_lambda;
  has_covariance_ = code == 0;
  if (code != 0 && termination_ == Termination::kConverged) {
    Stop(Termination::kModelError, code, "at the closing call, computing the covariance");
  }
}

// Not where a bound holds a parameter: the polish knows no bounds.
bool FitSession::WantsPolish() const {
  // A formula's exact or Richardson derivatives after steps on forward
  // differences, or the exact ones on which the steps ran: a point model's (an
  // expression's, or a formula's program differentiated) or, with the default
  // driver, a built-in model's analytic ones (the legacy driver's built-in fits
  // stay what a host's loop of MRQMIN gives).
  const bool accurate = adapter_ ? derivatives_ == Derivatives::kExact
                                 : ForwardDifferences() || StepsOnExactDerivatives();
  return accurate && options_.derivatives != Derivatives::kLibrary && !AtABound() &&
         (termination_ == Termination::kConverged ||
          termination_ == Termination::kDampingRunaway);
}

// Replaces the parameters and the covariance by the accurate ones. A polish that
// settles turns a runaway of the damping factor into convergence.
void FitSession::Polish() {
  // The fit's own steps ran on the polish's model: their sums at p are the
  // polish's first pass.
  const KnownSums known{curvature_, engine_.state().fit.gradient.data(), best_chi_square_};
  const bool steps_on_polish_model = !polish_engine_ && StepsOnExactDerivatives();
  const std::optional<AccurateFit> fit = PolishWithAccurateDerivatives(
      PolishEngine(), data_, p_, options_.tolerance, floor_, ChiSquareRounding(),
      steps_on_polish_model ? &known : nullptr);
  if (!fit) {
    notes_.push_back("the polish failed; the covariance is the closing call's");
    return;
  }
  if (!WithinBounds(fit->p)) {
    notes_.push_back("the polish would leave the bounds; the covariance is the "
                     "closing call's");
    return;
  }
  covariance_ = fit->covariance;
  has_covariance_ = true;
  p_ = fit->p;
  best_chi_square_ = fit->chi_square;
  if (!adapter_ && problem_.model == Model::kFormula) {
    derivatives_ = PolishEngine().HasPointModel() ? Derivatives::kExact : Derivatives::kRichardson;
  }
  polished_ = fit->moved;
  if (fit->settled && termination_ == Termination::kDampingRunaway) {
    Stop(Termination::kConverged, 0, "");
  }
}

// Why the point model failed, after ": "; nothing for a numbered model, or
// where the code says it all.
std::string FitSession::FailureText() const {
  const ModelAdapter* adapter =
      adapter_ ? adapter_.get() : engine_.HasPointModel() ? exact_formula_.adapter.get() : nullptr;
  if (adapter == nullptr || adapter->failure().empty()) return "";
  return ": " + adapter->failure();
}

// The steps ran on exact derivatives that the polish takes too: a point
// model's, or the default driver's on a built-in model's analytic ones.
bool FitSession::StepsOnExactDerivatives() const {
  return engine_.HasPointModel() || (!legacy_ && problem_.model != Model::kFormula);
}

// The steps run on forward differences: those of model 8 through FUNCS.
bool FitSession::ForwardDifferences() const {
  return !adapter_ && problem_.model == Model::kFormula && !engine_.HasPointModel();
}

// The engine of the polish: the fit's own, or the exact model of a formula
// whose steps the legacy driver took on model 8.
Engine& FitSession::PolishEngine() {
  return polish_engine_ ? *polish_engine_ : engine_;
}

bool FitSession::WithinBounds(const ParameterVector& p) const {
  for (int k = 1; k <= data_.n; ++k) {
    const auto index = static_cast<std::size_t>(k - 1);
    if (p[k] < data_.lower[index] || p[k] > data_.upper[index]) return false;
  }
  return true;
}

bool FitSession::AtABound() const {
  for (int j = 0; j < data_.m; ++j) {
    const int k = data_.Selected(j);
    const auto index = static_cast<std::size_t>(k - 1);
    if (p_[k] == data_.lower[index] || p_[k] == data_.upper[index]) return true;
  }
  return false;
}

SessionOutcome FitSession::Outcome() const {
  SessionOutcome outcome;
  outcome.termination = termination_;
  outcome.error_code = error_code_;
  outcome.message = message_;
  outcome.notes = notes_;
  outcome.formula = adapter_ || problem_.model != Model::kFormula ? ""
                    : engine_.HasPointModel()                  ? exact_formula_.normalised
                                                               : TrimmedText(engine_.formula());
  outcome.driver = options_.driver;
  outcome.iterations = iterations_;
  outcome.model_errors = model_errors_;
  outcome.p = p_;
  outcome.chi_square = best_chi_square_;
  outcome.has_covariance = has_covariance_;
  outcome.covariance = covariance_;
  outcome.derivatives = derivatives_;
  outcome.polished = polished_;
  outcome.not_finite_failure = not_finite_failure_;
  return outcome;
}

}  // namespace tarnex::api
